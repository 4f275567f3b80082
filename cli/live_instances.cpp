#include "cli/live_instances.h"

#include "os/linux/device_ids.h"
#include "os/linux/sysfs.h"
#include "wire/device_key.h"

namespace varnok::cli {

std::vector<LiveInstance> liveHostInstances(const std::string& sysRoot) {
    using namespace os::linuxdev;
    std::vector<LiveInstance> instances;
    for (const ScsiUnit& unit : readScsiUnits(sysRoot)) {
        if (!addressable(unit) || !(isDisk(unit) || isTape(unit))) continue;
        if (isAtaDisk(unit, hostBusType(sysRoot, unit.host))) {
            const std::string serial = unitSerialNumber(unit);
            if (serial.empty()) continue;  // nothing to pair it by
            const std::string model = ataModel(unit);
            instances.push_back(LiveInstance{"QRVSG_ATADevice", {{"serialNum", serial}, {"model", model}, {"Caption", model}}});
            continue;
        }
        const std::string deviceId = wire::deviceKey(unit.host, unit.target, unit.channel, unit.lun);
        const std::string caption = inquiryVendor(unit) + " " + inquiryProduct(unit);
        instances.push_back(LiveInstance{"QRVSG_SCSIDevice", {{"deviceId", deviceId}, {"Caption", caption}}});
    }
    return instances;
}

}  // namespace varnok::cli
