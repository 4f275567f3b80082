// The machine varnok --live reads: the drives of the computer it runs on, as
// the system it was built for shows them, made by os/ (makeLiveMachine) and
// handed out as the Windows front over that machine behind the read-only
// rule, with what varnok tells of the devices it cannot read: the block
// devices that may be drives, whether the driver of the command nodes is
// loaded, and which command nodes open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/machine.h"
#include "os/windows_front.h"

namespace varnok::os {

// A whole-disk block device that may be a drive, and what it is: a SCSI
// device by its address, a virtio disk, an NVMe namespace, or another device
// by its driver.
enum class BlockKind { Scsi, Virtio, Nvme, Other };

struct BlockDevice {
    std::string name;          // "sda", "vda", "nvme0n1"
    BlockKind kind = BlockKind::Other;
    std::string driver;        // the driver bound to its device ("sd", "virtio_blk"), empty when none is named
    std::string scsiAddress;   // a SCSI device's "h:c:t:l"
    std::uint8_t scsiType = 0x1F;  // and its peripheral device type
};

// The command node of a tape or disk and whether it could be opened.
struct NodeAccess {
    std::string path;  // "/dev/sg1"; empty when the unit has none
    std::string unit;  // "1:0:0:0"
    int error = 0;     // errno of the failed open, 0 when it opened
};

struct LiveOptions {
    std::string sysRoot = "/sys";  // where the kernel tells of its devices
    std::string devRoot = "/dev";  // where the device nodes are
    // Each forwarded and each refused command, and each entry of the
    // kernel's trees passed over as untrustworthy.
    std::function<void(int level, const std::string& text)> log;  // default: none
};

class LiveMachine {
public:
    virtual ~LiveMachine() = default;

    // What is installed as the operating system: the Windows front over the
    // machine behind the read-only rule.
    virtual WindowsFront& front() = 0;
    // The machine behind the read-only rule: what any other layer (the
    // recording layer of a capture) stands on, the front's own machine.
    virtual Machine& readOnlyMachine() = 0;
    // Tries each tape and disk command node once (opened and closed again).
    virtual std::vector<NodeAccess> probeNodes() const = 0;
    // The block devices that may be drives, in name order.
    virtual std::vector<BlockDevice> blockDevices() const = 0;
    // Whether the driver that gives SCSI devices their command nodes is
    // loaded: without it no SCSI device has one.
    virtual bool scsiGenericLoaded() const = 0;
};

// The live machine of the system varnok was built for.
std::unique_ptr<LiveMachine> makeLiveMachine(const LiveOptions& options);

// Makes a live machine from the options a session gives (tests hand one
// that reaches simulated devices).
using LiveMachineMaker = std::function<std::unique_ptr<LiveMachine>(const LiveOptions& options)>;

}  // namespace varnok::os
