// The host's own device instances, from a machine's topology: QRVSG_SCSIDevice
// for tapes, cartridge drives and disks that are not ATA disks, with the
// collector's address key "Port:p|Target:t|Bus:b|Lun:l"; QRVSG_ATADevice for
// ATA disks, keyed by the serial number the drive reports (none without one).
#pragma once

#include <map>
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

// The Linux device node each of those drives answers on, by the id health
// and metrics give the drive ("scsi:Port:..." or "ata:SERIAL"): the
// non-rewinding tape node of st ("nst0"), the block node of sd ("sdb"), else
// the SCSI generic node ("sg3"), under devRoot.
std::map<std::string, std::string> liveDeviceNodes(const std::string& sysRoot, const std::string& devRoot);

}  // namespace varnok::cli
