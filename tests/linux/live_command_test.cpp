// varnok --live on a fixture sysfs tree: the host's device instances taken
// from sysfs, the options, and the one line of a run without device access.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "cli/app.h"
#include "cli/live_instances.h"
#include "os/linux/linux_backend.h"
#include "tests/linux/linux_fixture.h"

namespace varnok::linuxtest {
namespace {

// The command is run inside the test process through cli::run with string streams, so a test can
// compare exit status, output and error text exactly. The LiveHostInstances tests go below the
// command and hand a fixture tree to the functions that list instances and device nodes. Where a
// command is to read devices, its roots point into the fixture, which keeps the machine's own
// devices out of the result.
struct CommandRun {
    int status;
    std::string out, err;
};

CommandRun varnok(std::vector<std::string> args) {
    // The program name has to go in before the pointers are taken: inserting moves the strings,
    // and argv points into their buffers.
    args.insert(args.begin(), "varnok");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    std::ostringstream out, err;
    const int status = cli::run(static_cast<int>(argv.size()), argv.data(), out, err);
    return CommandRun{status, out.str(), err.str()};
}

// Throws std::bad_variant_access if the value holds something other than a string, which fails the
// test.
std::string text(const host::StaticValue& value) { return std::get<std::string>(value); }

// Three of the five units are expected back. The disk whose vendor is ATA goes by its serial
// number, the tape and the other disk by their address; the tape is listed although no driver is
// bound to it. The ATA disk without a serial page and the DVD drive of type 0x05 give no instance.
TEST(LiveHostInstances, ScsiDevicesByAddressAtaDisksBySerial) {
    FixtureTree tree;
    tree.addHost(0, "ahci");
    tree.addHost(4, "scsi_debug");
    tree.addUnit("0:0:0:0", 0x00, "sd", "sg0", inquiry(0x00, "ATA", "QEMU HARDDISK", "2.5+"),
                 serialPage("QM00005             "));
    tree.addUnit("0:0:1:0", 0x00, "sd", "sg1", inquiry(0x00, "ATA", "NO SERIAL", "1.0"));  // no page 80h
    tree.addUnit("4:0:3:1", 0x01, "", "sg2", inquiry(0x01, "QRVTAPE", "Tape 4-SCSI", "H58S"));
    tree.addUnit("4:0:5:0", 0x00, "sd", "sg3", inquiry(0x00, "QRVDISK", "RDX-USB 3.0", "0100"));
    tree.addUnit("4:0:6:0", 0x05, "sr", "sg4", inquiry(0x05, "QEMU", "QEMU DVD-ROM", "2.5+"));

    std::vector<std::string> seen;
    os::linuxdev::LinuxOptions options;
    options.sysRoot = tree.sys();
    os::linuxdev::LinuxMachine machine(options);
    for (const cli::LiveInstance& instance : cli::liveHostInstances(*machine.topology(false))) {
        std::string line = instance.className;
        // Properties are joined in the order the instance holds them, so the expected lines fix
        // that order too.
        for (const auto& property : instance.properties) line += " " + property.first + "=" + text(property.second);
        seen.push_back(line);
    }
    // The serial number keeps the padding of its page, hence the run of spaces before model.
    EXPECT_EQ(seen, std::vector<std::string>({
                        "QRVSG_ATADevice serialNum=QM00005              model=QEMU HARDDISK Caption=QEMU HARDDISK",
                        "QRVSG_SCSIDevice deviceId=Port:4|Target:3|Bus:0|Lun:1 Caption=QRVTAPE Tape 4-SCSI",
                        "QRVSG_SCSIDevice deviceId=Port:4|Target:5|Bus:0|Lun:0 Caption=QRVDISK RDX-USB 3.0",
                    }));
}

TEST(LiveHostInstances, DeviceNodesAreTheOnesAdminsUse) {
    FixtureTree tree;
    tree.addHost(0, "ahci");
    tree.addHost(4, "scsi_debug");
    tree.addUnit("0:0:0:0", 0x00, "sd", "sg0", inquiry(0x00, "ATA", "QEMU HARDDISK", "2.5+"),
                 serialPage("QM00005             "));
    tree.addUnit("4:0:3:0", 0x01, "st", "sg1", inquiry(0x01, "QRVTAPE", "Tape 4-SCSI", "H58S"));
    tree.addUnit("4:0:4:0", 0x01, "", "sg2", inquiry(0x01, "QRVTAPE", "Tape 4-SCSI", "H58S"));
    tree.addUnit("4:0:5:0", 0x00, "sd", "sg3", inquiry(0x00, "QRVDISK", "RDX-USB 3.0", "0100"));
    tree.addUnit("4:0:6:0", 0x01, "st", "", inquiry(0x01, "QRVTAPE", "Tape 4-SCSI", "H58S"));  // no node at all
    const std::string devices = tree.sys() + "/bus/scsi/devices/";
    // st makes the rewinding and non-rewinding nodes of each mode; sd one block device.
    for (const char* name : {"st7", "st7a", "nst7", "nst7a", "st7l", "nst7l"})
        std::filesystem::create_directories(devices + "4:0:3:0/scsi_tape/" + name);
    std::filesystem::create_directories(devices + "0:0:0:0/block/sda");
    std::filesystem::create_directories(devices + "4:0:5:0/block/sdb");

    const std::map<std::string, std::string> expected = {
        {"ata:QM00005", tree.dev() + "/sda"},
        {"scsi:Port:4|Target:3|Bus:0|Lun:0", tree.dev() + "/nst7"},
        {"scsi:Port:4|Target:4|Bus:0|Lun:0", tree.dev() + "/sg2"},  // no tape driver: its generic node
        {"scsi:Port:4|Target:5|Bus:0|Lun:0", tree.dev() + "/sdb"},
    };
    os::linuxdev::LinuxOptions options;
    options.sysRoot = tree.sys();
    options.devRoot = tree.dev();
    os::linuxdev::LinuxMachine machine(options);
    EXPECT_EQ(cli::deviceNodes(machine, *machine.topology(true)), expected);
}

TEST(LiveCommand, WithoutAccessToAnyDeviceOneLineAndExit2) {
    FixtureTree tree;
    tree.addHost(1, "scsi_debug");
    tree.addUnit("1:0:0:0", 0x01, "st", "sg1", inquiry(0x01, "Linux", "scsi_debug", "0191"));
    tree.addUnit("1:0:1:0", 0x00, "sd", "sg2", inquiry(0x00, "Linux", "scsi_debug", "0191"));
    const std::string noNodes = tree.sys() + "/no-such-dev";
    const CommandRun run = varnok({"query", "QRVSG_SCSISenseRawData", "--live", "--sys-root", tree.sys(), "--dev-root", noNodes});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "varnok: --live cannot open " + noNodes + "/sg1, " + noNodes +
                           "/sg2: it needs read and write access to these SCSI generic nodes (as root, or as a user "
                           "whom their group or an ACL lets read and write them) and the sg module loaded\n");
}

TEST(LiveCommand, LiveAndMachineExcludeEachOtherAndRootsNeedLive) {
    // The first two cases give --live and --machine in opposite orders and expect the same
    // message. The last two give a root without --live, once for each root option.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"query", "QRVSG_SCSISenseRawData", "--live", "--machine", "m.json"}, "--machine excludes --live"},
        {{"classes", "--machine", "m.json", "--live"}, "--machine excludes --live"},
        {{"query", "QRVSG_SCSISenseRawData", "--sys-root", "/sys"}, "--sys-root requires --live"},
        {{"classes", "--dev-root", "/dev"}, "--dev-root requires --live"},
    };
    for (const auto& c : cases) {
        const CommandRun run = varnok(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        // The message is looked for anywhere in the error text, so the text around it may change.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(LiveCommand, QueryOnAMachineWithoutScsiDevicesFindsNothing) {
    FixtureTree tree;
    const CommandRun run = varnok({"query", "QRVSG_IDESMARTAttrib", "--live", "--format", "json", "--sys-root", tree.sys(),
                            "--dev-root", tree.dev()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{\"formatVersion\": 1, \"query\": \"QRVSG_IDESMARTAttrib\",\n \"instances\": []}\n");
}

}  // namespace
}  // namespace varnok::linuxtest
