// The kernel's block devices on a fixture sysfs tree: what each is, which
// are no drive, and the reasons health and metrics give for those the
// collector does not read; and varnok health and metrics --live on a
// machine whose only disks are a virtio and an NVMe disk.
#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/app.h"
#include "cli/live_instances.h"
#include "os/linux/block_devices.h"
#include "tests/linux/linux_fixture.h"

namespace varnok::linuxtest {
namespace {

using os::linuxdev::BlockDevice;
using os::linuxdev::BlockKind;

// A virtual machine's disks: a SCSI disk and a CD/DVD drive, a virtio and an
// NVMe disk, an SD card, and the devices that are no drive.
void addMachineDisks(FixtureTree& tree) {
    tree.addHost(0, "ahci");
    tree.addUnit("0:0:0:0", 0x00, "sd", "", inquiry(0x00, "ATA", "QEMU HARDDISK", "2.5+"));
    tree.addUnit("0:0:1:0", 0x05, "sr", "", inquiry(0x05, "QEMU", "QEMU DVD-ROM", "2.5+"));
    tree.addBlock("sda", "bus/scsi/devices/0:0:0:0");
    tree.addBlock("sr0", "bus/scsi/devices/0:0:1:0");
    tree.addBlock("vda", "devices/pci0000:00/0000:00:04.0/virtio1", "virtio_blk");
    tree.addBlock("nvme0n1", "devices/pci0000:00/0000:00:05.0/nvme/nvme0");
    tree.addBlock("mmcblk0", "devices/platform/mmc0/mmc0:0001", "mmcblk", "mmc");
    for (const char* name : {"loop0", "loop7", "zram0", "ram0", "dm-0", "md127"}) tree.addBlock(name, "");
}

TEST(BlockDevices, WhatEachIsAndNoneThatIsNoDrive) {
    FixtureTree tree;
    addMachineDisks(tree);
    std::vector<std::string> seen;
    for (const BlockDevice& device : os::linuxdev::readBlockDevices(tree.sys())) {
        const char* kind = device.kind == BlockKind::Scsi     ? "scsi"
                           : device.kind == BlockKind::Virtio ? "virtio"
                           : device.kind == BlockKind::Nvme   ? "nvme"
                                                              : "other";
        seen.push_back(device.name + " " + kind + " " + device.driver + " " + device.scsiAddress + " " +
                       std::to_string(device.scsiType));
    }
    EXPECT_EQ(seen, std::vector<std::string>({"mmcblk0 other mmcblk  31", "nvme0n1 nvme   31",
                                              "sda scsi sd 0:0:0:0 0", "sr0 scsi sr 0:0:1:0 5",
                                              "vda virtio virtio_blk  31"}));
    EXPECT_FALSE(os::linuxdev::scsiGenericLoaded(tree.sys()));
    tree.addModule("sg");
    EXPECT_TRUE(os::linuxdev::scsiGenericLoaded(tree.sys()));
}

TEST(BlockDevices, EachNotReadDeviceHasItsReason) {
    const auto scsi = [](const char* name, const char* address, std::uint8_t type = 0) {
        BlockDevice device;
        device.name = name;
        device.kind = BlockKind::Scsi;
        device.scsiAddress = address;
        device.scsiType = type;
        return device;
    };
    BlockDevice virtio, nvme, card;
    virtio.name = "vda";
    virtio.kind = BlockKind::Virtio;
    nvme.name = "nvme0n1";
    nvme.kind = BlockKind::Nvme;
    card.name = "mmcblk0";
    card.driver = "mmcblk";
    const std::vector<BlockDevice> devices = {virtio, nvme, card, scsi("sr0", "0:0:1:0", 5), scsi("sda", "0:0:0:0"),
                                              scsi("sdb", "0:0:2:0"), scsi("sdc", "0:0:3:0"), scsi("sdd", "0:0:4:0")};
    const std::vector<os::linuxdev::NodeAccess> access = {{"", "0:0:0:0", ENOENT},
                                                          {"/dev/sg2", "0:0:2:0", EACCES},
                                                          {"/dev/sg3", "0:0:3:0", EIO},
                                                          {"/dev/sg4", "0:0:4:0", 0}};
    const struct {
        bool sgLoaded;
        std::vector<std::string> codes;  // node, kind, code
    } cases[] = {
        {false,
         {"/dev/vda virtio virtio", "/dev/nvme0n1 nvme nvme", "/dev/mmcblk0 other not-scsi",
          "/dev/sr0 scsi other-device-type", "/dev/sda scsi sg-not-loaded", "/dev/sdb scsi no-permission",
          "/dev/sdc scsi cannot-open", "/dev/sdd scsi "}},
        {true,
         {"/dev/vda virtio virtio", "/dev/nvme0n1 nvme nvme", "/dev/mmcblk0 other not-scsi",
          "/dev/sr0 scsi other-device-type", "/dev/sda scsi no-generic-node", "/dev/sdb scsi no-permission",
          "/dev/sdc scsi cannot-open", "/dev/sdd scsi "}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> codes;
        std::string texts;
        for (const cli::UnreadDevice& device : cli::blockDeviceReasons(devices, c.sgLoaded, access, "/dev")) {
            codes.push_back(device.node + " " + device.kind + " " + device.code);
            EXPECT_EQ(device.text.empty(), device.code.empty()) << device.node;
            texts += device.text + "\n";
        }
        EXPECT_EQ(codes, c.codes) << texts;
        EXPECT_NE(texts.find("may not open /dev/sg2 for reading and writing (Permission denied)"), std::string::npos)
            << texts;
        EXPECT_EQ(texts.find("CAP_SYS_RAWIO"), std::string::npos);
    }
}

struct CommandRun {
    int status;
    std::string out, err;
};

CommandRun varnok(std::vector<std::string> args) {
    args.insert(args.begin(), "varnok");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    std::ostringstream out, err;
    const int status = cli::run(static_cast<int>(argv.size()), argv.data(), out, err);
    return CommandRun{status, out.str(), err.str()};
}

// The false all-clear of a virtual machine: no drive is read, and health and
// metrics say which disks are there, why none is read and what would be
// needed, and end with status 32.
TEST(LiveCommand, AMachineWithoutReadableDrivesNamesItsDisksAndEndsWith32) {
    FixtureTree tree;
    tree.addBlock("vda", "devices/virtio1", "virtio_blk");
    tree.addBlock("nvme0n1", "devices/nvme/nvme0");
    tree.addBlock("loop0", "");
    const std::vector<std::string> roots = {"--live", "--sys-root", tree.sys(), "--dev-root", tree.dev()};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), roots.begin(), roots.end());
        return args;
    };

    const CommandRun table = varnok(with({"health", "--log", "none"}));
    EXPECT_EQ(table.status, 32) << table.err;
    EXPECT_EQ(table.out.find("(no drives found)"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("virtio disk  " + tree.dev() + "/vda"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("NVMe disk    " + tree.dev() + "/nvme0n1"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("answers neither SCSI nor ATA commands"), std::string::npos) << table.out;
    EXPECT_EQ(table.out.find("loop0"), std::string::npos) << table.out;
    EXPECT_NE(table.err.find("varnok: no drive was read."), std::string::npos) << table.err;
    EXPECT_NE(table.err.find("read and write access to those nodes"), std::string::npos) << table.err;
    EXPECT_NE(table.err.find("no capability is needed"), std::string::npos) << table.err;

    const CommandRun json = varnok(with({"health", "--format", "json", "--log", "none"}));
    EXPECT_EQ(json.status, 32);
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_TRUE(report["devices"].empty());
    ASSERT_EQ(report["unread"].size(), 2u) << json.out;
    EXPECT_EQ(report["unread"][0]["node"], tree.dev() + "/nvme0n1");
    EXPECT_EQ(report["unread"][0]["kind"], "nvme");
    EXPECT_EQ(report["unread"][0]["code"], "nvme");
    EXPECT_EQ(report["unread"][1]["node"], tree.dev() + "/vda");
    EXPECT_EQ(report["unread"][1]["code"], "virtio");

    const CommandRun metrics = varnok(with({"metrics", "--log", "none"}));
    EXPECT_EQ(metrics.status, 32) << metrics.err;
    EXPECT_NE(metrics.out.find("varnok_device_unread{node=\"" + tree.dev() + "/vda\",kind=\"virtio\",reason=\"virtio\"} 1"),
              std::string::npos)
        << metrics.out;
    EXPECT_NE(metrics.out.find("varnok_device_unread{node=\"" + tree.dev() + "/nvme0n1\",kind=\"nvme\",reason=\"nvme\"} 1"),
              std::string::npos);
    EXPECT_NE(metrics.out.find("\nvarnok_drives_read 0\n"), std::string::npos);
    EXPECT_NE(metrics.err.find("varnok: no drive was read."), std::string::npos) << metrics.err;
}

}  // namespace
}  // namespace varnok::linuxtest
