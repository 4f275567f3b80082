#include "os/capture/capture_layer.h"

#include <map>
#include <mutex>

#include "wire/scsi.h"

namespace varnok::capture {
namespace {

constexpr DWORD kErrorSemTimeout = 121;  // ERROR_SEM_TIMEOUT
constexpr DWORD kErrorBusy = 170;        // ERROR_BUSY

bool transientError(DWORD error) { return error == kErrorSemTimeout || error == kErrorBusy; }

// One command to one unit, and each answer; settled once the unit gave an
// answer the collector does not ask again after.
template <typename Request, typename Outcome>
struct Command {
    std::string unit;
    os::Bytes key;  // the command block or registers, and the data length
    Request request;
    std::vector<Outcome> answers;
    bool settled = false;
};

os::Bytes scsiKey(const os::ScsiRequest& request) {
    // At most 16 bytes of the command block are read, whatever length the request states.
    os::Bytes key(request.cdb, request.cdb + std::min(request.cdbLength, 16u));
    // The length goes in low byte first: 512 adds 00 02 00 00. The same command with another
    // length is therefore a separate entry with its own answers.
    for (unsigned shift : {0u, 8u, 16u, 24u}) key.push_back(static_cast<std::uint8_t>(request.dataLength >> shift));
    key.push_back(request.dataIn);
    return key;
}

os::Bytes ataKey(const os::AtaRegisters& r, std::uint32_t dataLength) {
    os::Bytes key = {r.features, r.sectorCount, r.sectorNumber, r.cylinderLow, r.cylinderHigh, r.driveHead, r.command};
    for (unsigned shift : {0u, 8u, 16u, 24u}) key.push_back(static_cast<std::uint8_t>(dataLength >> shift));
    return key;
}

// The commands sent, in the order first sent, each found by its unit and key.
template <typename Request, typename Outcome>
struct Commands {
    std::vector<Command<Request, Outcome> > sent;
    std::map<std::pair<std::string, os::Bytes>, std::size_t> indexOf;

    Command<Request, Outcome>& find(const std::string& unit, const os::Bytes& key, const Request& request) {
        const auto [found, made] = indexOf.try_emplace(std::make_pair(unit, key), sent.size());
        if (made) sent.push_back(Command<Request, Outcome>{unit, key, request, {}, false});
        return sent[found->second];
    }
};

typedef Command<os::ScsiRequest, os::ScsiOutcome> ScsiCommand;
typedef Command<os::AtaRegisters, os::AtaOutcome> AtaCommand;

}  // namespace

std::string unitId(const os::Topology& topology, std::size_t unit) { return os::unitAddress(topology, unit); }

bool worthAskingAgain(const os::ScsiOutcome& outcome) {
    const wire::scsi::Answer answer = outcome.classified();
    switch (answer.kind) {
    case wire::scsi::AnswerKind::NotCompleted: return transientError(outcome.error);
    case wire::scsi::AnswerKind::CheckCondition: return wire::scsi::passingCondition(answer.sense);
    case wire::scsi::AnswerKind::Good:
    case wire::scsi::AnswerKind::OtherStatus: break;
    }
    return false;
}

// A command the drive aborted is a final answer; only the two transient errors lead to another
// send.
bool worthAskingAgain(const os::AtaOutcome& outcome) { return transientError(outcome.error); }

struct CaptureLayer::State {
    mutable std::mutex mutex;
    std::shared_ptr<const os::Topology> first;
    Commands<os::ScsiRequest, os::ScsiOutcome> scsi;
    Commands<os::AtaRegisters, os::AtaOutcome> ata;
    std::vector<NodeOpens> opens;  // in the order first opened
    std::map<std::string, std::size_t> opensIndex;

    NodeOpens& opensOf(const std::string& unit) {
        const auto [found, made] = opensIndex.try_emplace(unit, opens.size());
        if (made) opens.push_back(NodeOpens{unit, 0, {}});
        return opens[found->second];
    }
};

CaptureLayer::CaptureLayer(os::Machine& inner) : MachineLayer(inner), m_state(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State.
CaptureLayer::~CaptureLayer() = default;

std::shared_ptr<const os::Topology> CaptureLayer::topology(bool fresh) {
    std::shared_ptr<const os::Topology> reading = MachineLayer::topology(fresh);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Only the first reading is kept for the recording, while the caller gets the current one,
    // fresh or not.
    if (!m_state->first) m_state->first = reading;
    return reading;
}

DWORD CaptureLayer::openUnit(const os::Topology& topology, std::size_t node, std::shared_ptr<os::UnitChannel>& channel) {
    const DWORD error = MachineLayer::openUnit(topology, node, channel);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // "node" indexes the setup class nodes, so the unit is looked up through it; nodes of the same
    // unit share one tally.
    NodeOpens& opens = m_state->opensOf(unitId(topology, topology.nodes[node].unit));
    if (error) opens.failures.push_back(error);
    else ++opens.opened;
    return error;
}

os::ScsiOutcome CaptureLayer::scsi(const os::UnitTarget& unit, const os::ScsiRequest& request) {
    const std::string id = unitId(unit.topology, unit.unit);
    const os::Bytes key = scsiKey(request);
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const ScsiCommand& command = m_state->scsi.find(id, key, request);
        if (command.settled) return command.answers.back();
    }
    const os::ScsiOutcome outcome = MachineLayer::scsi(unit, request);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    ScsiCommand& command = m_state->scsi.find(id, key, request);
    command.answers.push_back(outcome);
    command.settled = command.answers.size() >= kMostSends || !worthAskingAgain(outcome);
    return outcome;
}

os::AtaOutcome CaptureLayer::ata(const os::UnitTarget& unit, const os::AtaRegisters& registers, std::uint32_t dataLength) {
    const std::string id = unitId(unit.topology, unit.unit);
    const os::Bytes key = ataKey(registers, dataLength);
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const AtaCommand& command = m_state->ata.find(id, key, registers);
        if (command.settled) return command.answers.back();
    }
    const os::AtaOutcome outcome = MachineLayer::ata(unit, registers, dataLength);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    AtaCommand& command = m_state->ata.find(id, key, registers);
    command.answers.push_back(outcome);
    command.settled = command.answers.size() >= kMostSends || !worthAskingAgain(outcome);
    return outcome;
}

Recording CaptureLayer::recording() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    Recording recording;
    recording.topology = m_state->first;
    for (const ScsiCommand& command : m_state->scsi.sent)
        if (!command.answers.empty()) recording.scsi.push_back(ScsiExchange{command.unit, command.request, command.answers});
    for (const AtaCommand& command : m_state->ata.sent)
        if (!command.answers.empty()) recording.ata.push_back(AtaExchange{command.unit, command.request, command.answers});
    recording.opens = m_state->opens;
    return recording;
}

}  // namespace varnok::capture
