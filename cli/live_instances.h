// The host's own device instances on a live Linux machine, from sysfs:
// QRVSG_SCSIDevice for tapes, cartridge drives and disks that are not behind
// an ATA host, with the collector's address key "Port:p|Target:t|Bus:b|Lun:l";
// QRVSG_ATADevice for disks behind an ATA or SATA host, keyed by the serial
// number the drive reports (the unit serial number page as sysfs shows it).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

namespace varnok::cli {

struct LiveInstance {
    std::string className;
    std::vector<std::pair<std::string, host::StaticValue> > properties;
};

std::vector<LiveInstance> liveHostInstances(const std::string& sysRoot);

}  // namespace varnok::cli
