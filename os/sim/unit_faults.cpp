/*
 * Picks the injected fault for a command by scanning a borrowed list in order, with one use count
 * per index, so a spent fault gives way to later matches.
 */
#include "os/sim/unit_faults.h"

namespace varnok::sim {

// Only the list's address is kept, so the vector must outlive this counter and keep its order.
FaultCounter::FaultCounter(const std::vector<UnitFault>& faults) : m_faults(&faults), m_uses(faults.size(), 0) {}

const UnitFault* FaultCounter::strike(std::initializer_list<std::string_view> commands, int page) {
    if (!m_faults) return nullptr;
    for (std::size_t i = 0; i < m_faults->size(); ++i) {
        const UnitFault& fault = (*m_faults)[i];
        bool named = false;
        for (std::string_view command : commands) named = named || fault.command == command;
        if (!named) continue;
        if (fault.page && static_cast<int>(*fault.page) != page) continue;
        if (fault.times && m_uses[i] >= *fault.times) continue;
        ++m_uses[i];
        return &fault;
    }
    return nullptr;
}

}  // namespace varnok::sim
