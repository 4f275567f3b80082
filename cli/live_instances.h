// The host's own device instances, from a machine's topology: QRVSG_SCSIDevice
// for tapes, cartridge drives and disks that are not ATA disks, with the
// collector's address key "Port:p|Target:t|Bus:b|Lun:l"; QRVSG_ATADevice for
// ATA disks, keyed by the serial number the drive reports (none without one).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "os/machine.h"

namespace varnok::cli {

struct LiveInstance {
    std::string className;
    std::vector<std::pair<std::string, host::StaticValue> > properties;
};

std::vector<LiveInstance> liveHostInstances(const os::Topology& topology);

}  // namespace varnok::cli
