// Faults injected around a machine: calls of the front that fail with a
// given error, and device commands that fail or answer a given SCSI status,
// each for the first N times or always. Faults name what the topology says
// of a device (an adapter's port, a node's class and number, a unit's
// address), so a plan of faults means the same around any machine.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/machine_layer.h"

namespace varnok::os {

// One fault of a unit's commands. command is one of passThrough,
// passThroughDirect, inquiry, logSense (SCSI), identify, smartStatus,
// readData, readThresholds, readLog (ATA).
struct UnitFault {
    std::string command;
    std::optional<std::uint32_t> error;   // the call fails with this last error
    std::optional<std::uint8_t> status;   // or the command answers this SCSI status
    // or the unit answers and the reply reports this many data bytes moved,
    // whatever it wrote (capped at the request's data length)
    std::optional<std::uint32_t> transferred;
    std::array<std::uint8_t, 3> sense{};  // key, ASC, ASCQ (with status)
    std::optional<std::uint32_t> times;   // only the first N matches
    std::optional<std::uint8_t> page;     // LOG SENSE of this page only
};

// A call that fails with error: every time, or with times only the first N.
struct CallFault {
    std::uint32_t error = 0;
    std::optional<std::uint32_t> times;
};

struct FaultPlan {
    std::optional<std::uint32_t> deviceList;  // SetupDiGetClassDevs

    struct Adapter {
        std::uint8_t port = 0;
        std::optional<CallFault> open, inquiryData, queryProperty;
    };
    struct Node {
        SetupClass setupClass = SetupClass::TapeDrive;
        std::uint32_t number = 0;
        std::optional<std::uint32_t> open, address, deviceId;
    };
    struct Unit {
        std::uint8_t port = 0, bus = 0, target = 0, lun = 0;
        std::vector<UnitFault> faults;  // the first that applies strikes, in this order
    };
    std::vector<Adapter> adapters;
    std::vector<Node> nodes;
    std::vector<Unit> units;
};

class FaultLayer : public MachineLayer {
public:
    FaultLayer(Machine& inner, FaultPlan plan);
    ~FaultLayer() override;

    // How often the fault at this index of the unit at this index of the plan
    // has struck so far.
    std::uint32_t uses(std::size_t unit, std::size_t fault) const;

    DWORD refusal(FrontStep step, std::size_t index) override;
    ScsiOutcome scsi(const UnitTarget& unit, const ScsiRequest& request) override;
    AtaOutcome ata(const UnitTarget& unit, const AtaRegisters& registers, std::uint32_t dataLength) override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace varnok::os
