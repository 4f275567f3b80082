// The injected faults of one unit, with the number of times each has struck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "os/sim/machine_description.h"

namespace varnok::sim {

class FaultCounter {
public:
    FaultCounter() = default;
    explicit FaultCounter(const std::vector<UnitFault>& faults);

    // The first fault, in the order written, whose command is one of commands
    // and whose "times" are not used up; its use is counted. For a fault with
    // a page, page must equal it (pass the LOG SENSE page code, or -1 when the
    // command is not LOG SENSE). Null when none applies.
    const UnitFault* strike(std::initializer_list<std::string_view> commands, int page = -1);
    const UnitFault* strike(std::string_view command, int page = -1) { return strike({command}, page); }

    // How often the fault at this index has struck so far.
    std::uint32_t uses(std::size_t index) const { return index < m_uses.size() ? m_uses[index] : 0; }

private:
    const std::vector<UnitFault>* m_faults = nullptr;
    std::vector<std::uint32_t> m_uses;
};

}  // namespace varnok::sim
