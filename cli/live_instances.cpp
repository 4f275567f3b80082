#include "cli/live_instances.h"

#include "os/linux/device_ids.h"
#include "os/linux/sysfs.h"

namespace varnok::cli {
namespace {

constexpr std::uint8_t kDirectAccess = 0x00;
constexpr std::uint8_t kSequentialAccess = 0x01;
constexpr std::uint8_t kAtaBus = 3;
constexpr std::uint8_t kSataBus = 11;

std::string inquiryText(const os::linuxdev::Bytes& inquiry, std::size_t offset, std::size_t width) {
    std::string text;
    for (std::size_t i = offset; i < offset + width && i < inquiry.size() && inquiry[i] != 0; ++i)
        text += static_cast<char>(inquiry[i]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

std::vector<LiveInstance> liveHostInstances(const std::string& sysRoot) {
    using namespace os::linuxdev;
    std::vector<LiveInstance> instances;
    for (const ScsiUnit& unit : readScsiUnits(sysRoot)) {
        if (!addressable(unit) || (unit.type != kDirectAccess && unit.type != kSequentialAccess)) continue;
        const std::uint8_t busType = hostBusType(sysRoot, unit.host);
        if (unit.type == kDirectAccess && (busType == kAtaBus || busType == kSataBus)) {
            const std::string serial = unitSerialNumber(unit);
            if (serial.empty()) continue;  // nothing to pair it by
            const std::string model = ataModel(unit);
            instances.push_back(LiveInstance{"QRVSG_ATADevice", {{"serialNum", serial}, {"model", model}, {"Caption", model}}});
            continue;
        }
        const std::string deviceId = "Port:" + std::to_string(unit.host) + "|Target:" + std::to_string(unit.target) +
                                     "|Bus:" + std::to_string(unit.channel) + "|Lun:" + std::to_string(unit.lun);
        const std::string caption = inquiryText(unit.inquiry, 8, 8) + " " + inquiryText(unit.inquiry, 16, 16);
        instances.push_back(LiveInstance{"QRVSG_SCSIDevice", {{"deviceId", deviceId}, {"Caption", caption}}});
    }
    return instances;
}

}  // namespace varnok::cli
