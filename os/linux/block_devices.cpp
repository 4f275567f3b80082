#include "os/linux/block_devices.h"

namespace varnok::os::linuxdev {
namespace {

constexpr std::size_t kTextAttributeCap = 256;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Devices the kernel makes of memory, files or other block devices.
bool isNoDrive(const std::string& name) {
    for (const char* prefix : {"loop", "zram", "ram", "dm-", "md"})
        if (startsWith(name, prefix)) return true;
    return false;
}

// "2:0:5:0": four decimal numbers, each at most three digits.
bool isScsiAddress(const std::string& name) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = name.find(':', start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) return false;
        ++parts;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts == 4;
}

std::uint8_t peripheralType(const RootedTree& tree, const std::string& device) {
    const std::optional<Bytes> bytes = tree.read(device + "/type", kTextAttributeCap);
    if (!bytes) return 0x1F;
    unsigned value = 0;
    std::size_t digits = 0;
    for (std::uint8_t c : *bytes) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (++digits > 2) return 0x1F;
    }
    return digits && value <= 0x1F ? static_cast<std::uint8_t>(value) : 0x1F;
}

}  // namespace

std::vector<BlockDevice> readBlockDevices(const std::string& sysRoot, const Notice& notice) {
    const RootedTree tree(sysRoot, notice);
    std::vector<BlockDevice> devices;
    for (const std::string& name : tree.names(sysRoot + "/block")) {
        if (isNoDrive(name)) continue;
        BlockDevice device;
        device.name = name;
        const std::string link = sysRoot + "/block/" + name + "/device";
        device.driver = tree.linkName(link + "/driver").value_or("");
        const std::optional<std::string> resolved = tree.resolve(link);
        const std::string target = resolved ? resolved->substr(resolved->find_last_of('/') + 1) : std::string();
        if (!target.empty() && isScsiAddress(target)) {
            device.kind = BlockKind::Scsi;
            device.scsiAddress = target;
            device.scsiType = peripheralType(tree, *resolved);
        } else if (startsWith(name, "nvme")) {
            device.kind = BlockKind::Nvme;
        } else if (device.driver == "virtio_blk" || startsWith(target, "virtio")) {
            device.kind = BlockKind::Virtio;
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

bool scsiGenericLoaded(const std::string& sysRoot, const Notice& notice) {
    return RootedTree(sysRoot, notice).isDirectory(sysRoot + "/module/sg");
}

}  // namespace varnok::os::linuxdev
