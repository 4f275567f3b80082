// A layer around a machine: every call goes on to the machine inside, and a
// layer overrides the calls it has something to do with (fault injection,
// recording the answers of a capture).
#pragma once

#include "os/machine.h"

namespace varnok::os {

class MachineLayer : public Machine {
public:
    // The inner machine must outlive the layer.
    explicit MachineLayer(Machine& inner) : m_inner(inner) {}
    // Gives the wrapped machine with its own overrides in effect, bypassing this layer. A const
    // layer still gives a non-const machine, because the reference does not take on the layer's
    // constness.
    Machine& inner() const { return m_inner; }

    std::shared_ptr<const Topology> topology(bool fresh) override { return m_inner.topology(fresh); }
    DWORD openUnit(const Topology& topology, std::size_t node, std::shared_ptr<UnitChannel>& channel) override {
        return m_inner.openUnit(topology, node, channel);
    }
    ScsiOutcome scsi(const UnitTarget& unit, const ScsiRequest& request) override {
        return m_inner.scsi(unit, request);
    }
    AtaOutcome ata(const UnitTarget& unit, const AtaRegisters& registers, std::uint32_t dataLength) override {
        return m_inner.ata(unit, registers, dataLength);
    }
    DWORD refusal(FrontStep step, std::size_t index) override { return m_inner.refusal(step, index); }
    std::string unitName(const Topology& topology, std::size_t unit) override {
        return m_inner.unitName(topology, unit);
    }
    std::optional<FileFacts> fileFacts(const std::string& path, bool redirected) override {
        return m_inner.fileFacts(path, redirected);
    }
    std::optional<std::string> systemDirectory() override { return m_inner.systemDirectory(); }
    std::optional<std::string> windowsDirectory() override { return m_inner.windowsDirectory(); }
    std::optional<std::string> environmentVariable(const std::string& name) override {
        return m_inner.environmentVariable(name);
    }
    ServiceManagerFacts serviceManager() override { return m_inner.serviceManager(); }
    std::optional<KernelModuleFacts> kernelModule() override { return m_inner.kernelModule(); }
    DWORD memoryRefusal() override { return m_inner.memoryRefusal(); }
    bool registryKey(const std::string& path) override { return m_inner.registryKey(path); }
    std::optional<std::string> registryValue(const std::string& keyPath, const std::string& name) override {
        return m_inner.registryValue(keyPath, name);
    }
    std::string deviceNode(const Topology& topology, std::size_t unit) override {
        return m_inner.deviceNode(topology, unit);
    }

    void sleep(DWORD milliseconds) override { m_inner.sleep(milliseconds); }

private:
    // Not owned, and fixed for the layer's lifetime: a reference cannot be bound to another
    // machine.
    Machine& m_inner;
};

}  // namespace varnok::os
