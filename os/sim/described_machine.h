// The machine a description tells of: its storage as a topology, its SCSI
// units and ATA disks answering commands, the facts of its driver services,
// registry, files, kernel32 module and memory.
// Faults, handles of devices and the clock are not its business: they are
// the layers around it (os/fault_layer.h, os/windows_front.h, SimMachine).
#pragma once

#include <memory>
#include <vector>

#include "os/machine.h"
#include "os/sim/machine_state.h"

namespace varnok::sim {

class DescribedMachine : public os::Machine {
public:
    explicit DescribedMachine(MachineState& state);

    // The faults the description gives, for the layer around this machine.
    os::FaultPlan faultPlan() const;

    std::shared_ptr<const os::Topology> topology(bool fresh) override;
    os::ScsiOutcome scsi(const os::UnitTarget& unit, const os::ScsiRequest& request) override;
    os::AtaOutcome ata(const os::UnitTarget& unit, const os::AtaRegisters& registers, std::uint32_t dataLength) override;

    DWORD memoryRefusal() override;
    std::optional<os::KernelModuleFacts> kernelModule() override;
    std::optional<std::string> systemDirectory() override;
    std::optional<std::string> windowsDirectory() override;
    std::optional<std::string> environmentVariable(const std::string& name) override;
    std::optional<os::FileFacts> fileFacts(const std::string& path, bool redirected) override;
    os::ServiceManagerFacts serviceManager() override;
    bool registryKey(const std::string& path) override;
    std::optional<std::string> registryValue(const std::string& keyPath, const std::string& name) override;

private:
    MachineState* m_state;
    std::shared_ptr<const os::Topology> m_topology;
    std::vector<const UnitDescription*> m_units;  // by topology unit index
};

}  // namespace varnok::sim
