// The recording layer of a capture: around a machine, it passes every call
// on and keeps what the machine showed and answered: its first topology, each
// open of a unit, each command a unit was sent with every answer it gave.
// Each command reaches the machine once: when it comes again (another query,
// the other pass-through form) the answer is given again from the recording.
// Only an answer after which the collector itself asks again (a unit
// attention, "becoming ready", a time-out, a busy unit) lets the next
// identical command through, at most six times in all, so that a unit that
// recovers is seen recovering. Nothing is sent that the front did not ask for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os/machine_layer.h"

namespace varnok::capture {

// One SCSI command as the front sent it to a unit, and each answer, in order.
struct ScsiExchange {
    std::string unit;  // unitId()
    os::ScsiRequest request;
    std::vector<os::ScsiOutcome> answers;
};

// One ATA command and each answer.
struct AtaExchange {
    std::string unit;
    os::AtaRegisters registers;
    std::vector<os::AtaOutcome> answers;
};

// Every open of one setup class member: how many succeeded, and the error of
// each that failed.
struct NodeOpens {
    std::string unit;
    unsigned opened = 0;
    std::vector<DWORD> failures;
};

struct Recording {
    std::shared_ptr<const os::Topology> topology;  // the first reading
    std::vector<ScsiExchange> scsi;                // in the order first sent
    std::vector<AtaExchange> ata;
    std::vector<NodeOpens> opens;
};

// "port:bus:target:lun" of a unit of a reading: the same device in every reading.
std::string unitId(const os::Topology& topology, std::size_t unit);

// The answers after which the collector asks again: the unit may answer
// otherwise the next time.
bool worthAskingAgain(const os::ScsiOutcome& outcome);
bool worthAskingAgain(const os::AtaOutcome& outcome);

// Sends of one command at most: the first and the collector's five retries.
constexpr unsigned kMostSends = 6;

class CaptureLayer : public os::MachineLayer {
public:
    explicit CaptureLayer(os::Machine& inner);
    ~CaptureLayer() override;

    std::shared_ptr<const os::Topology> topology(bool fresh) override;
    DWORD openUnit(const os::Topology& topology, std::size_t node, std::shared_ptr<os::UnitChannel>& channel) override;
    os::ScsiOutcome scsi(const os::UnitTarget& unit, const os::ScsiRequest& request) override;
    os::AtaOutcome ata(const os::UnitTarget& unit, const os::AtaRegisters& registers, std::uint32_t dataLength) override;

    Recording recording() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace varnok::capture
