#include "cli/live_instances.h"

#include <filesystem>
#include <system_error>

#include "cli/drive_survey.h"
#include "os/linux/device_ids.h"
#include "os/linux/sysfs.h"
#include "wire/device_key.h"
#include "wire/drive_id.h"
#include "wire/scsi.h"

namespace varnok::cli {

namespace {

// The first entry of directory whose name is prefix and a number.
std::string numberedEntry(const std::string& directory, const std::string& prefix) {
    std::error_code error;
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.find_first_not_of("0123456789", prefix.size()) == std::string::npos && (found.empty() || name < found))
            found = name;
    }
    return found;
}

// The first entry of a directory by name; empty for none.
std::string firstEntry(const std::string& directory) {
    std::error_code error;
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (found.empty() || name < found)
            found = name;
    }
    return found;
}

}  // namespace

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

std::map<std::string, std::string> liveDeviceNodes(const std::string& sysRoot, const std::string& devRoot) {
    using namespace os::linuxdev;
    std::map<std::string, std::string> nodes;
    for (const ScsiUnit& unit : readScsiUnits(sysRoot)) {
        if (!addressable(unit) || !(isDisk(unit) || isTape(unit))) continue;
        const std::string directory = sysRoot + "/bus/scsi/devices/" + unit.address();
        std::string node;
        if (isTape(unit) && unit.driver == "st") node = numberedEntry(directory + "/scsi_tape", "nst");
        if (isDisk(unit) && unit.driver == "sd") node = firstEntry(directory + "/block");
        if (node.empty()) node = unit.sgNode;
        if (node.empty()) continue;
        const bool ata = isAtaDisk(unit, hostBusType(sysRoot, unit.host));
        const std::string id =
            ata ? wire::driveId(wire::DriveKind::Ata, trimmedField(unitSerialNumber(unit)))
                : wire::driveId(wire::DriveKind::Scsi, wire::deviceKey(unit.host, unit.target, unit.channel, unit.lun));
        if (ata && unitSerialNumber(unit).empty()) continue;
        nodes[id] = devRoot + "/" + node;
    }
    return nodes;
}

}  // namespace varnok::cli
