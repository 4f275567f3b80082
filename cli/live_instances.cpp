#include "cli/live_instances.h"

#include "wire/device_key.h"
#include "wire/scsi.h"

namespace varnok::cli {

std::vector<LiveInstance> liveHostInstances(const os::Topology& topology) {
    std::vector<LiveInstance> instances;
    for (const os::MachineUnit& unit : topology.units) {
        if (unit.deviceType != wire::scsi::kDirectAccess && unit.deviceType != wire::scsi::kSequentialAccess) continue;
        if (unit.ataDisk) {
            if (unit.serialNumber.empty()) continue;  // nothing to pair it by
            instances.push_back(LiveInstance{
                "QRVSG_ATADevice", {{"serialNum", unit.serialNumber}, {"model", unit.model}, {"Caption", unit.model}}});
            continue;
        }
        const std::string deviceId =
            wire::deviceKey(topology.adapters[unit.adapter].port, unit.target, unit.bus, unit.lun);
        instances.push_back(
            LiveInstance{"QRVSG_SCSIDevice", {{"deviceId", deviceId}, {"Caption", unit.vendor + " " + unit.model}}});
    }
    return instances;
}

}  // namespace varnok::cli
