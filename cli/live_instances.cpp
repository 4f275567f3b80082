#include "cli/live_instances.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "cli/drive_survey.h"
#include "wire/device_key.h"
#include "wire/drive_id.h"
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
        // unit.adapter must be a valid index into topology.adapters. The key takes the target
        // before the bus.
        const std::string deviceId =
            wire::deviceKey(topology.adapters[unit.adapter].port, unit.target, unit.bus, unit.lun);
        instances.push_back(
            LiveInstance{"QRVSG_SCSIDevice", {{"deviceId", deviceId}, {"Caption", unit.vendor + " " + unit.model}}});
    }
    return instances;
}

std::map<std::string, std::string> deviceNodes(os::Machine& machine, const os::Topology& topology) {
    std::map<std::string, std::string> nodes;
    for (std::size_t u = 0; u < topology.units.size(); ++u) {
        const os::MachineUnit& unit = topology.units[u];
        if (unit.ataDisk && unit.serialNumber.empty()) continue;  // nothing to name it by
        const std::string node = machine.deviceNode(topology, u);
        if (node.empty()) continue;
        const std::string id =
            unit.ataDisk ? wire::driveId(wire::DriveKind::Ata, trimmedField(unit.serialNumber))
                         : wire::driveId(wire::DriveKind::Scsi, wire::deviceKey(topology.adapters[unit.adapter].port,
                                                                               unit.target, unit.bus, unit.lun));
        nodes[id] = node;
    }
    return nodes;
}

std::map<std::string, std::string> unitSerials(const os::Topology& topology) {
    std::map<std::string, std::string> serials;
    for (const os::MachineUnit& unit : topology.units) {
        if (unit.ataDisk || unit.serialNumber.empty()) continue;
        serials[wire::driveId(wire::DriveKind::Scsi,
                              wire::deviceKey(topology.adapters[unit.adapter].port, unit.target, unit.bus, unit.lun))] =
            unit.serialNumber;
    }
    return serials;
}

std::vector<UnreadDevice> blockDeviceReasons(const std::vector<os::BlockDevice>& devices, bool sgLoaded,
                                             const std::vector<os::NodeAccess>& access,
                                             const std::string& devRoot) {
    using os::BlockKind;
    // The probed nodes by unit address, the first of each.
    std::unordered_map<std::string_view, const os::NodeAccess*> probedUnits;
    for (const os::NodeAccess& node : access)
        probedUnits.try_emplace(node.unit, &node);
    std::vector<UnreadDevice> named;
    for (const os::BlockDevice& device : devices) {
        UnreadDevice entry;
        entry.node = devRoot + "/" + device.name;
        switch (device.kind) {
        case BlockKind::Virtio:
            entry.kind = entry.code = "virtio";
            entry.text = "A virtio disk answers neither SCSI nor ATA commands, so the collector cannot read its "
                         "health. Watch the drives behind it on the virtual machine's host.";
            break;
        case BlockKind::Nvme:
            entry.kind = entry.code = "nvme";
            entry.text = "An NVMe disk: the collector sends SCSI and ATA commands only and cannot read its health. "
                         "Watch it with the NVMe tools (its SMART / health information log page).";
            break;
        case BlockKind::Other:
            entry.kind = "other";
            entry.code = "not-scsi";
            entry.text = "A block device" + (device.driver.empty() ? std::string() : " of " + device.driver) +
                         " that is no SCSI device: the collector reads tape drives, cartridge drives and disks "
                         "through their SCSI generic nodes only.";
            break;
        case BlockKind::Scsi: {
            entry.kind = "scsi";
            if (device.scsiType != wire::scsi::kDirectAccess && device.scsiType != wire::scsi::kSequentialAccess) {
                entry.code = "other-device-type";
                entry.text = "A SCSI device of peripheral type " + std::to_string(device.scsiType) +
                             " (not a disk or tape): the collector reads tape drives, cartridge drives and disks only.";
                break;
            }
            const auto found = probedUnits.find(device.scsiAddress);
            const os::NodeAccess* probed = found == probedUnits.end() ? nullptr : found->second;
            if (!probed || probed->path.empty()) {
                if (!sgLoaded) {
                    entry.code = "sg-not-loaded";
                    entry.text = "The disk has no SCSI generic node: the sg module is not loaded. Load it (modprobe "
                                 "sg) to have the disk read.";
                } else {
                    entry.code = "no-generic-node";
                    entry.text = "The disk has no SCSI generic node (/dev/sg*), which the collector's commands need.";
                }
            } else if (probed->error == EACCES || probed->error == EPERM) {
                entry.code = "no-permission";
                entry.text = "varnok may not open " + probed->path + " for reading and writing (" +
                             std::strerror(probed->error) +
                             "), which the collector's commands need: run it as root, or as a user whom the node's "
                             "group or an ACL lets read and write it.";
            } else if (probed->error != 0) {
                entry.code = "cannot-open";
                entry.text = probed->path + " cannot be opened for reading and writing (" +
                             std::strerror(probed->error) + ").";
            }
            break;
        }
        }
        named.push_back(std::move(entry));
    }
    return named;
}

}  // namespace varnok::cli
