// The Linux device backend: the collector's Windows calls answered from the
// running kernel, by the Windows front over a machine of the kernel's
// devices. Setup classes, devices and adapters come from sysfs under a root
// it is given; device nodes are opened under a root it is given; the
// commands go out through an SG_IO function it is given. Only read commands
// are forwarded (the read-only rule of os/read_only_layer.h, in front of the
// kernel's machine); every other command is refused
// with ERROR_ACCESS_DENIED before it reaches the kernel. Each forwarded and
// each refused command is logged through the log function:
//   level 3  "linux backend: forwarded SCSI 12 00 00 00 24 00 to 1:0:0:0 (sg1)"
//   level 1  "linux backend: refused SCSI 2a ... to 1:0:0:0: not INQUIRY or LOG SENSE"
// and so is, once, each entry of the trees passed over as untrustworthy:
//   level 1  "linux backend: /sys/.../inquiry is a FIFO, not an attribute file; taken as absent"
// There are no driver services, registry keys or files; VirtualAlloc hands
// out page-aligned memory and Sleep sleeps. Safe for calls from several threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/live_machine.h"
#include "os/machine.h"
#include "os/read_only_layer.h"
#include "os/windows_front.h"
#include "os/linux/block_devices.h"
#include "os/linux/rooted_files.h"
#include "os/linux/sg_commands.h"

namespace varnok::os::linuxdev {

// Where the devices are and the log (os/live_machine.h), and how commands
// reach them.
struct LinuxOptions : LiveOptions {
    SgIoFunction sgIo = kernelSgIo;
    // Opens a device node for SG_IO: a descriptor, or -1 with errno set.
    // default: read/write, non-blocking, a SCSI generic node inside devRoot only
    std::function<int(const std::string& path)> openNode;
};

// The node opener of a backend given none: a SCSI generic node inside
// devRoot only (os/linux/rooted_files.h), read/write and non-blocking; each
// node it passes over is logged once at level 1.
std::function<int(const std::string& path)> scsiGenericOpener(
    const std::string& devRoot, const std::function<void(int level, const std::string& text)>& log);

using os::NodeAccess;

// The kernel's SCSI devices as a machine: the topology from sysfs (hosts as
// adapters, the units of each, tapes bound to st and disks bound to sd as
// the setup classes), commands through SG_IO on each unit's SCSI generic
// node, real sleeps, and the front's page-aligned memory.
class LinuxMachine : public Machine {
public:
    explicit LinuxMachine(LinuxOptions options);
    ~LinuxMachine() override;
    LinuxMachine(const LinuxMachine&) = delete;
    LinuxMachine& operator=(const LinuxMachine&) = delete;

    const LinuxOptions& options() const { return m_options; }
    // Tells each entry of the sysfs tree passed over once, at level 1.
    const Notice& notice() const;

    std::shared_ptr<const Topology> topology(bool fresh) override;
    DWORD openUnit(const Topology& topology, std::size_t node, std::shared_ptr<UnitChannel>& channel) override;
    // Commands go to the kernel as they come: the read-only rule is the
    // layer in front (os/read_only_layer.h), as LinuxBackend puts it.
    ScsiOutcome scsi(const UnitTarget& unit, const ScsiRequest& request) override;
    AtaOutcome ata(const UnitTarget& unit, const AtaRegisters& registers, std::uint32_t dataLength) override;
    // "h:c:t:l", the unit's name in sysfs.
    std::string unitName(const Topology& topology, std::size_t unit) override;
    // Under devRoot: the non-rewinding tape node of st ("nst0"), the block
    // node of sd ("sdb"), else the SCSI generic node ("sg3").
    std::string deviceNode(const Topology& topology, std::size_t unit) override;

    void sleep(DWORD milliseconds) override;
    // The front hands out the memory blocks.
    DWORD memoryRefusal() override;

private:
    struct State;
    LinuxOptions m_options;
    std::unique_ptr<State> m_state;
};

namespace detail {
// Holds the machine and the read-only rule in front of it, so that they are
// made before the front that uses them.
struct LinuxMachineHolder {
    explicit LinuxMachineHolder(LinuxOptions options);
    LinuxMachine kernel;
    ReadOnlyLayer readOnly;  // refusals logged as the kernel's machine logs its commands
};
}  // namespace detail

// The Windows front over the kernel's devices: what varnok --live installs.
class LinuxBackend : private detail::LinuxMachineHolder, public WindowsFront {
public:
    explicit LinuxBackend(LinuxOptions options = LinuxOptions());
    ~LinuxBackend() override;

    const LinuxOptions& options() const { return kernel.options(); }
    LinuxMachine& linuxMachine() { return kernel; }
    // The kernel's machine behind the read-only rule: what any other layer
    // (the recording layer of a capture) stands on.
    Machine& readOnlyMachine() { return readOnly; }
    // Tries each tape and disk node once (opened and closed again).
    std::vector<NodeAccess> probeNodes() const;
    // The kernel's block devices that may be drives (os/linux/block_devices.h),
    // and whether the SCSI generic driver is loaded.
    std::vector<BlockDevice> blockDevices() const;
    bool scsiGenericLoaded() const;
};

// The live machine (os/live_machine.h) of a backend with these options:
// what os::makeLiveMachine makes with the kernel's defaults.
std::unique_ptr<LiveMachine> makeLiveMachine(LinuxOptions options);

}  // namespace varnok::os::linuxdev
