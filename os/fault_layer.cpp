/*
 * Stands between a front and the machine it wraps and makes chosen calls fail, or chosen device
 * commands answer otherwise, as a plan says. The constructor takes the plan and indexes its units,
 * nodes and adapters by what the topology says of them. refusal() looks up calls of the front in
 * those indexes, scsi() and ata() look up commands through State::strike(), and what no fault
 * takes goes on to MachineLayer. The counts behind "the first N times" are guarded by the mutex in
 * State; the plan and its indexes stay as the constructor left them and are read without it.
 */
#include "os/fault_layer.h"

#include <initializer_list>
#include <map>
#include <mutex>
#include <string_view>

#include "wire/ata.h"
#include "wire/scsi.h"

namespace varnok::os {

// The plan must stay in place once calls begin: callUses is keyed by the addresses of the
// CallFaults inside it, and strike() hands out pointers to its UnitFaults. uses runs parallel to
// the plan, so uses[1][0] counts the first fault of the second unit.
struct FaultLayer::State {
    FaultPlan plan;
    std::mutex mutex;
    std::vector<std::vector<std::uint32_t> > uses;  // [plan unit][fault]
    std::map<const CallFault*, std::uint32_t> callUses;
    // The plan's entries by what they name.
    std::map<std::uint32_t, std::size_t> unitOfAddress;  // port, bus, target, lun
    // The key is the setup class as a number, then the node number, so tape 0 and disk 0 are
    // separate entries.
    std::map<std::pair<int, std::uint32_t>, std::size_t> nodeOf;
    std::map<std::uint8_t, std::size_t> adapterOf;

    static std::uint32_t address(std::uint8_t port, std::uint8_t bus, std::uint8_t target, std::uint8_t lun) {
        // One byte for each part, so two addresses cannot share a key: port 2, bus 0, target 5,
        // lun 1 gives 0x02000501.
        return std::uint32_t(port) << 24 | std::uint32_t(bus) << 16 | std::uint32_t(target) << 8 | lun;
    }

    // The error of a call fault that strikes this call (its use counted).
    std::optional<std::uint32_t> strike(const std::optional<CallFault>& fault) {
        if (!fault) return std::nullopt;
        std::lock_guard<std::mutex> lock(mutex);
        // A count starts at 0 when first looked up. The test and the increment share one lock, so
        // two threads cannot both take the last use. With times 2, the first two calls fail and
        // the third gets nullopt; with times 0 the fault never strikes.
        std::uint32_t& used = callUses[&*fault];
        if (fault->times && used >= *fault->times) return std::nullopt;
        ++used;
        return fault->error;
    }

    // The plan's entry for the unit, or null.
    const FaultPlan::Unit* unitOf(const Topology& topology, std::size_t index, std::size_t& at) const {
        const MachineUnit& unit = topology.units[index];
        // The key takes the adapter's port, not its index, so a plan does not depend on the order
        // in which a machine lists its adapters. at is written only when an entry is found.
        const auto found =
            unitOfAddress.find(address(topology.adapters[unit.adapter].port, unit.bus, unit.target, unit.lun));
        if (found == unitOfAddress.end()) return nullptr;
        at = found->second;
        return &plan.units[at];
    }

    // The first fault of the unit, in the order given, whose command is one
    // of commands, whose page (if any) is this one and whose times are not
    // used up; its use is counted.
    const UnitFault* strike(const UnitTarget& target, std::initializer_list<std::string_view> commands, int page) {
        std::size_t at = 0;
        const FaultPlan::Unit* unit = unitOf(target.topology, target.unit, at);
        if (!unit) return nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t i = 0; i < unit->faults.size(); ++i) {
            const UnitFault& fault = unit->faults[i];
            bool named = false;
            for (std::string_view command : commands) named = named || fault.command == command;
            if (!named) continue;
            // A fault without a page takes any page. ata() passes -1, which no one-byte page
            // equals, so a fault that names a page cannot strike an ATA command.
            if (fault.page && static_cast<int>(*fault.page) != page) continue;
            // A used-up fault makes way for a later one: if the first has times 2 and the second
            // has no limit, commands 1 and 2 get the first fault and all later ones get the
            // second.
            if (fault.times && uses[at][i] >= *fault.times) continue;
            ++uses[at][i];
            return &fault;
        }
        return nullptr;
    }
};

FaultLayer::FaultLayer(Machine& inner, FaultPlan plan) : MachineLayer(inner), m_state(std::make_unique<State>()) {
    m_state->plan = std::move(plan);
    State& state = *m_state;
    for (std::size_t u = 0; u < state.plan.units.size(); ++u) {
        const FaultPlan::Unit& unit = state.plan.units[u];
        // Each plan unit gets its row of zeros, even one whose address repeats an earlier one, so
        // the indexes of uses() match the plan's. The maps keep the first entry for a key, as
        // emplace does not replace.
        state.uses.emplace_back(unit.faults.size(), 0);
        state.unitOfAddress.emplace(State::address(unit.port, unit.bus, unit.target, unit.lun), u);
    }
    for (std::size_t n = 0; n < state.plan.nodes.size(); ++n)
        state.nodeOf.emplace(std::make_pair(static_cast<int>(state.plan.nodes[n].setupClass), state.plan.nodes[n].number),
                             n);
    for (std::size_t a = 0; a < state.plan.adapters.size(); ++a) state.adapterOf.emplace(state.plan.adapters[a].port, a);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
FaultLayer::~FaultLayer() = default;

std::uint32_t FaultLayer::uses(std::size_t unit, std::size_t fault) const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (unit >= m_state->uses.size() || fault >= m_state->uses[unit].size()) return 0;
    return m_state->uses[unit][fault];
}

DWORD FaultLayer::refusal(FrontStep step, std::size_t index) {
    const FaultPlan& plan = m_state->plan;
    std::optional<std::uint32_t> error;
    // The errors for the device list and for nodes are plain values that hold at every call; only
    // the adapter faults below are counted through strike().
    if (step == FrontStep::DeviceList) {
        error = plan.deviceList;
    } else if (step == FrontStep::OpenAdapter || step == FrontStep::AdapterInquiry ||
               step == FrontStep::AdapterProperty) {
        const std::shared_ptr<const Topology> topology = inner().topology(false);
        // An index beyond the topology's adapters is treated like an adapter the plan does not
        // name, and the call goes on to MachineLayer.
        const auto found =
            index < topology->adapters.size() ? m_state->adapterOf.find(topology->adapters[index].port)
                                              : m_state->adapterOf.end();
        if (found != m_state->adapterOf.end()) {
            const FaultPlan::Adapter& adapter = plan.adapters[found->second];
            error = m_state->strike(step == FrontStep::OpenAdapter      ? adapter.open
                                    : step == FrontStep::AdapterInquiry ? adapter.inquiryData
                                                                        : adapter.queryProperty);
        }
    } else {
        const std::shared_ptr<const Topology> topology = inner().topology(false);
        if (index < topology->nodes.size()) {
            const MachineNode& node = topology->nodes[index];
            const auto found = m_state->nodeOf.find(std::make_pair(static_cast<int>(node.setupClass), node.number));
            if (found != m_state->nodeOf.end()) {
                const FaultPlan::Node& entry = plan.nodes[found->second];
                error = step == FrontStep::OpenNode      ? entry.open
                        : step == FrontStep::NodeAddress ? entry.address
                                                         : entry.deviceId;
            }
        }
    }
    if (error) return *error;
    return MachineLayer::refusal(step, index);
}

ScsiOutcome FaultLayer::scsi(const UnitTarget& unit, const ScsiRequest& request) {
    const char* form = request.direct ? "passThroughDirect" : "passThrough";
    const std::uint8_t opcode = request.cdb[0];
    // A command goes by two names. An INQUIRY sent direct matches faults for "passThroughDirect"
    // and for "inquiry"; an opcode other than these two has just the name of its form.
    const char* operation = opcode == wire::scsi::kInquiry    ? "inquiry"
                            : opcode == wire::scsi::kLogSense ? "logSense"
                                                              : form;
    const UnitFault* fault =
        m_state->strike(unit, {form, operation}, wire::scsi::logSensePage(request.cdb, request.cdbLength));
    if (!fault) return MachineLayer::scsi(unit, request);
    ScsiOutcome outcome;
    // error wins over status, and status over transferred. With either of the first two the device
    // is not sent the command.
    if (fault->error) {
        outcome.error = *fault->error;
    } else if (fault->status) {
        outcome.answer.status = *fault->status;
        // Sense bytes go only with CHECK CONDITION; another status, such as BUSY, leaves the
        // plan's sense unused.
        if (outcome.answer.status == wire::scsi::kCheckCondition)
            outcome.answer.sense = wire::scsi::fixedSense(fault->sense[0], fault->sense[1], fault->sense[2]);
    } else {
        // Here the device does run the command, and just the reported byte count is replaced. A
        // call that failed by itself keeps its own outcome.
        outcome = MachineLayer::scsi(unit, request);
        if (!outcome.error) outcome.reportedData = fault->transferred;
    }
    return outcome;
}

namespace {

// The fault command name of an ATA command, empty for one no fault names.
const char* ataCommandName(const AtaRegisters& r) {
    namespace ata = wire::ata;
    // SMART is one command with many operations, told apart by the features register, so both
    // registers are needed to find a name.
    if (r.command == ata::kIdentifyDevice) return "identify";
    if (r.command != ata::kSmart) return "";
    switch (r.features) {
    case ata::kSmartReturnStatus: return "smartStatus";
    case ata::kSmartReadData: return "readData";
    case ata::kSmartReadThresholds: return "readThresholds";
    case ata::kSmartReadLog: return "readLog";
    default: return "";
    }
}

}  // namespace

AtaOutcome FaultLayer::ata(const UnitTarget& unit, const AtaRegisters& registers, std::uint32_t dataLength) {
    const std::string_view name = ataCommandName(registers);
    // An ATA fault only fails the call; one without an error is used up all the same.
    if (!name.empty())
        if (const UnitFault* fault = m_state->strike(unit, {name}, -1); fault && fault->error) {
            AtaOutcome outcome;
            outcome.error = *fault->error;
            return outcome;
        }
    return MachineLayer::ata(unit, registers, dataLength);
}

}  // namespace varnok::os
