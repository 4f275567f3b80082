#include "os/hiding_layer.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "wire/log_page.h"
#include "wire/scsi.h"

namespace varnok::os {
namespace {

// The inner machine's topology without the hidden units, and where each of
// its units and nodes is in the inner one.
struct HiddenTopology : Topology {
    std::shared_ptr<const Topology> inner;
    std::vector<std::size_t> innerUnit;
    std::vector<std::size_t> innerNode;
};

UnitAddress addressOf(const Topology& topology, std::size_t unit) {
    const MachineUnit& at = topology.units[unit];
    const std::uint8_t port = at.adapter < topology.adapters.size() ? topology.adapters[at.adapter].port : 0;
    return UnitAddress{port, at.bus, at.target, at.lun};
}

const HiddenTopology* ours(const Topology& topology) { return dynamic_cast<const HiddenTopology*>(&topology); }

}  // namespace

struct HidingLayer::State {
    std::vector<UnitAddress> hidden;
    mutable std::mutex mutex;
    std::shared_ptr<const Topology> innerSeen;  // the reading shown was made from
    std::shared_ptr<const HiddenTopology> shown;
    std::unordered_map<std::uint32_t, AnsweredPage> pages;  // by key()

    static std::uint32_t key(const UnitAddress& unit) {
        return std::uint32_t(unit.port) << 24 | std::uint32_t(unit.bus) << 16 | std::uint32_t(unit.target) << 8 |
               unit.lun;
    }

    bool isHidden(const UnitAddress& unit) const {
        return std::find(hidden.begin(), hidden.end(), unit) != hidden.end();
    }
};

HidingLayer::HidingLayer(Machine& inner, std::vector<UnitAddress> hidden)
    : MachineLayer(inner), m_state(std::make_unique<State>()) {
    m_state->hidden = std::move(hidden);
}

HidingLayer::~HidingLayer() = default;

std::optional<AnsweredPage> HidingLayer::lastPage(const UnitAddress& unit) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    const auto found = m_state->pages.find(State::key(unit));
    if (found == m_state->pages.end()) return std::nullopt;
    return found->second;
}

std::shared_ptr<const Topology> HidingLayer::topology(bool fresh) {
    std::shared_ptr<const Topology> inner = MachineLayer::topology(fresh);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->shown && m_state->innerSeen == inner) return m_state->shown;

    auto shown = std::make_shared<HiddenTopology>();
    shown->inner = inner;
    shown->adapters = inner->adapters;
    std::vector<std::optional<std::size_t> > unitHere(inner->units.size());
    for (std::size_t u = 0; u < inner->units.size(); ++u) {
        if (m_state->isHidden(addressOf(*inner, u))) continue;
        unitHere[u] = shown->units.size();
        shown->units.push_back(inner->units[u]);
        shown->innerUnit.push_back(u);
    }
    // The nodes of the hidden units go; the others of their class are
    // numbered as the class driver numbers the devices that are there (the
    // product opens \\.\TapeN by its place in the list).
    std::vector<const MachineNode*> gone;
    for (const MachineNode& node : inner->nodes)
        if (node.unit < unitHere.size() && !unitHere[node.unit]) gone.push_back(&node);
    for (std::size_t n = 0; n < inner->nodes.size(); ++n) {
        const MachineNode& node = inner->nodes[n];
        if (node.unit < unitHere.size() && !unitHere[node.unit]) continue;
        MachineNode shownNode = node;
        // A node of a unit that is not there stays as the machine has it.
        if (node.unit < unitHere.size()) shownNode.unit = *unitHere[node.unit];
        shownNode.number -= static_cast<std::uint32_t>(std::count_if(gone.begin(), gone.end(), [&](const MachineNode* hidden) {
            return hidden->setupClass == node.setupClass && hidden->number < node.number;
        }));
        shown->nodes.push_back(shownNode);
        shown->innerNode.push_back(n);
    }
    m_state->innerSeen = inner;
    m_state->shown = shown;
    return shown;
}

DWORD HidingLayer::openUnit(const Topology& topology, std::size_t node, std::shared_ptr<UnitChannel>& channel) {
    const HiddenTopology* hidden = ours(topology);
    if (!hidden || node >= hidden->innerNode.size()) return MachineLayer::openUnit(topology, node, channel);
    return MachineLayer::openUnit(*hidden->inner, hidden->innerNode[node], channel);
}

ScsiOutcome HidingLayer::scsi(const UnitTarget& unit, const ScsiRequest& request) {
    const HiddenTopology* hidden = ours(unit.topology);
    if (!hidden || unit.unit >= hidden->innerUnit.size()) return MachineLayer::scsi(unit, request);
    const UnitTarget inner{*hidden->inner, hidden->innerUnit[unit.unit], unit.channel};
    ScsiOutcome outcome = MachineLayer::scsi(inner, request);
    const Bytes& data = outcome.answer.data;
    if (outcome.error == 0 && outcome.answer.status == wire::scsi::kGood &&
        wire::scsi::logSensePage(request.cdb, request.cdbLength) >= 0 && data.size() >= wire::log::kHeaderLength) {
        const AnsweredPage page{static_cast<std::uint8_t>(data[0] & wire::log::kPageCodeMask), data[1],
                                wire::log::statedLength(data.data()), data.size()};
        const UnitAddress address = addressOf(*hidden->inner, inner.unit);
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->pages[State::key(address)] = page;
    }
    return outcome;
}

AtaOutcome HidingLayer::ata(const UnitTarget& unit, const AtaRegisters& registers, std::uint32_t dataLength) {
    const HiddenTopology* hidden = ours(unit.topology);
    if (!hidden || unit.unit >= hidden->innerUnit.size()) return MachineLayer::ata(unit, registers, dataLength);
    return MachineLayer::ata(UnitTarget{*hidden->inner, hidden->innerUnit[unit.unit], unit.channel}, registers,
                             dataLength);
}

DWORD HidingLayer::refusal(FrontStep step, std::size_t index) {
    if (step == FrontStep::OpenNode || step == FrontStep::NodeAddress || step == FrontStep::NodeDeviceId) {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->shown && index < m_state->shown->innerNode.size()) index = m_state->shown->innerNode[index];
    }
    return MachineLayer::refusal(step, index);
}

}  // namespace varnok::os
