// The host's own device instances, from a machine's topology: QRVSG_SCSIDevice
// for tapes, cartridge drives and disks that are not ATA disks, with the
// collector's address key "Port:p|Target:t|Bus:b|Lun:l"; QRVSG_ATADevice for
// ATA disks, keyed by the serial number the drive reports (none without one).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/drive_survey.h"
#include "host/host.h"
#include "os/live_machine.h"
#include "os/machine.h"

namespace varnok::cli {

struct LiveInstance {
    std::string className;
    std::vector<std::pair<std::string, host::StaticValue> > properties;
};

std::vector<LiveInstance> liveHostInstances(const os::Topology& topology);

// The device node each of those drives answers on as the machine names it
// (os::Machine::deviceNode), by the id health and metrics give the drive
// ("scsi:Port:..." or "ata:SERIAL").
std::map<std::string, std::string> deviceNodes(os::Machine& machine, const os::Topology& topology);

// The unit serial number (VPD page 80h) of each SCSI drive that has one (a
// tape, cartridge drive or disk that is not an ATA disk), by its health id.
std::map<std::string, std::string> unitSerials(const os::Topology& topology);

// The kernel's block devices as health and metrics name them, each with the
// reason the collector cannot read it when what the machine tells is enough:
// a virtio or NVMe disk, a device that is no SCSI device or of another
// peripheral type, a SCSI tape or disk without a generic node (the sg module
// not loaded, say) or whose node cannot be opened (access: probeNodes). A
// SCSI tape or disk whose node opens gets no reason (code empty).
std::vector<UnreadDevice> blockDeviceReasons(const std::vector<os::BlockDevice>& devices, bool sgLoaded,
                                             const std::vector<os::NodeAccess>& access,
                                             const std::string& devRoot);

}  // namespace varnok::cli
