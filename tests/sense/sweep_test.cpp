// The device sweep as the raw page instances show it: which devices are read,
// in which order, with which pages.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "os/win32.h"
#include "tests/sense/sense_fixtures.h"
#include "tests/support/world.h"

using namespace sensetest;
using varnok::test::World;

namespace {

const char kRaw[] = "QRVSG_SCSISenseRawData";

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0)
            found.push_back(line);
    return found;
}

// Port 0: an ATA adapter with an unclaimed device (passed over). Port 2: a
// tape with a driver, and an unclaimed one on another bus at the same target
// (not read). Port 4: two unclaimed tapes, read whatever their product says.
// Port 3: a cartridge drive and a plain disk in the disk class.
std::string mixedMachine() {
    machine m;
    m.adapter(0, 3, {unitEntry("ataTape", "QRV", "LTO Gen 4", 1, {page(0x2e, {{1, "00"}})}).unclaimed()});
    m.adapter(2, 1, {unitEntry("lto", "QRVTAPE", "LTO Gen 4 SCSI", 3,
                              {page(0x2e, {{1, "00"}}), page(0x31, {{1, "00 00 10 00"}})}),
                     unitEntry("shadow", "QRVTAPE", "DAT160", 3, {page(0x02)}).onBus(1).unclaimed()});
    m.adapter(4, 1, {unitEntry("loose1", "OTHER", "Tape 4-SCSI", 1, {page(0x03, {{0, "00 00 00 05"}})}).unclaimed(),
                     unitEntry("loose2", "OTHER", "Streamer", 2, {page(0x0c), page(0x2e)}).atLun(1).unclaimed()});
    m.adapter(3, 7, {unitEntry("rdx", "QRVDISK", "RDX-USB 3.0", 0, {page(0x0d, {{0, "00 21"}})}).disk(),
                     unitEntry("disk", "QRV", "Disk 500GB", 1, {page(0x0d)}).disk()});
    m.tapeNode("lto").diskNode("disk").diskNode("rdx");
    return m.text();
}

TEST(SenseSweep, ReadsDriverTapesThenUnclaimedTapesThenDisks) {
    World world(mixedMachine());
    const auto outcome = world.query(kRaw);
    ASSERT_FALSE(outcome.failed) << outcome.error;

    // Every device lists page 00h first. The cartridge drive has no pages
    // 20h and 21h: both fail and are left out.
    const std::vector<std::string> expected = {
        "Port:2|Target:3|Bus:0|Lun:0|Page:0", "Port:2|Target:3|Bus:0|Lun:0|Page:2e",
        "Port:2|Target:3|Bus:0|Lun:0|Page:31", "Port:4|Target:1|Bus:0|Lun:0|Page:0",
        "Port:4|Target:1|Bus:0|Lun:0|Page:3", "Port:4|Target:2|Bus:0|Lun:1|Page:0",
        "Port:4|Target:2|Bus:0|Lun:1|Page:c", "Port:4|Target:2|Bus:0|Lun:1|Page:2e",
        "Port:3|Target:0|Bus:0|Lun:0|Page:0", "Port:3|Target:0|Bus:0|Lun:0|Page:d",
    };
    ASSERT_EQ(instanceIds(outcome), expected);
    EXPECT_EQ(rawBytes(*outcome.instances[0]), (std::vector<std::uint8_t>{0x00, 0, 0, 3, 0x00, 0x2e, 0x31}));
    EXPECT_EQ(rawBytes(*outcome.instances[2]), (std::vector<std::uint8_t>{0x31, 0, 0, 8, 0, 1, 0, 4, 0, 0, 0x10, 0}));
    EXPECT_EQ(rawBytes(*outcome.instances[4]), (std::vector<std::uint8_t>{0x03, 0, 0, 8, 0, 0, 0, 4, 0, 0, 0, 5}));

    EXPECT_TRUE(world.logged("Finished Initializing tapedrive 0"));
    EXPECT_TRUE(world.logged("Skipping device..."));
    EXPECT_TRUE(world.logged("Skipping log sense data here in Varnok for other scsi devices."));
    // The ATA adapter's device and the two loose tapes.
    EXPECT_EQ(linesStartingWith(world.log(3), "Found Device without Driver...").size(), 3u);
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

TEST(SenseSweep, PortScanOpensEachAdapterAndReadsItsInquiryDataOncePerSweep) {
    World world(mixedMachine());
    world.machine->clearCalls();
    ASSERT_FALSE(world.query(kRaw).failed);
    std::map<std::string, std::size_t> opens, inquiryReads;
    for (const varnok::sim::SimCall& call : world.machine->calls()) {
        if (call.target.rfind("\\\\.\\Scsi", 0) != 0)
            continue;
        if (call.api == "CreateFileA")
            ++opens[call.target];
        if (call.api == "DeviceIoControl" && call.code == IOCTL_SCSI_GET_INQUIRY_DATA)
            ++inquiryReads[call.target];
    }
    // An adapter that opens is opened once by the scan; port 4 is opened
    // again by the bus type query after each of its two unclaimed tapes, and
    // port 0 after its unclaimed device on the ATA adapter. A port with no
    // adapter is tried once: its name is not there.
    for (unsigned port = 0; port < 16; ++port) {
        const std::string path = "\\\\.\\Scsi" + std::to_string(port) + ":";
        const bool present = port == 0 || port == 2 || port == 3 || port == 4;
        const std::size_t expected = port == 4 ? 3 : port == 0 ? 2 : 1;
        EXPECT_EQ(opens[path], expected) << path;
        EXPECT_EQ(inquiryReads[path], present ? 1u : 0u) << path;
        // Each port passed over is named once in the log.
        const std::string passedOver = "Passing over SCSI port " + std::to_string(port)
                                       + " for this sweep: " + path + " answers no such device (Error Code: 2)";
        EXPECT_EQ(linesStartingWith(world.log(3), passedOver).size(), present ? 0u : 1u) << path;
    }
    EXPECT_EQ(linesStartingWith(world.log(3), "Passing over SCSI port ").size(), 12u);
}

// A passing adapter fault costs the port scan no more than the target id and
// lun it struck: the adapter is opened and asked again at the next one. The
// expected lines are those of a scan that opens the adapter and reads its
// inquiry data anew at every target id and lun.
TEST(SenseSweep, PassingAdapterFaultCostsOnlyTheAddressItStruck) {
    struct row {
        const char* name;
        int port;          // the adapter with the fault
        json faults;
        std::vector<std::string> tapes;  // "port bus target lun" of the tapes read, in order
    };
    auto once = [](int times) { return json{{"error", 31}, {"times", times}}; };
    // Port 2: tapes at target 1 lun 0 and target 3 lun 2. Port 5, two buses:
    // tapes at bus 1 target 1 lun 1 and bus 0 target 2 lun 0. The first
    // address of a port is target 0 lun 0; 32 faults strike every lun of
    // target 0, 33 the first tape of port 2 as well, 34 the first of port 5.
    const std::vector<std::string> all = {"2 0 1 0", "2 0 3 2", "5 1 1 1", "5 0 2 0"};
    const row rows[] = {
        {"NoFault", 2, nullptr, all},
        {"OpenFailsAtTheFirstAddress", 2, {{"openError", once(1)}}, all},
        {"InquiryFailsAtTheFirstAddress", 2, {{"inquiryDataError", once(1)}}, all},
        {"OpenFailsUpToALaterAddress", 2, {{"openError", once(32)}}, all},
        {"InquiryFailsUpToALaterAddress", 2, {{"inquiryDataError", once(32)}}, all},
        {"OpenFailsAtATapesAddress", 2, {{"openError", once(33)}}, {"2 0 3 2", "5 1 1 1", "5 0 2 0"}},
        {"InquiryFailsAtATapesAddress", 2, {{"inquiryDataError", once(33)}}, {"2 0 3 2", "5 1 1 1", "5 0 2 0"}},
        {"TwoBusesOpenFailsAtTheFirstAddress", 5, {{"openError", once(1)}}, all},
        {"TwoBusesInquiryFailsUpToALaterAddress", 5, {{"inquiryDataError", once(33)}}, all},
        {"TwoBusesInquiryFailsAtATapesAddress", 5, {{"inquiryDataError", once(34)}}, {"2 0 1 0", "2 0 3 2", "5 0 2 0"}},
        {"OpenFailsAlways", 2, {{"openError", 31}}, {"5 1 1 1", "5 0 2 0"}},
        // "No such device" is the answer of a port number with no adapter,
        // not a fault: the port is not asked again in this sweep.
        {"OpenSaysNoSuchAdapter", 2, {{"openError", json{{"error", 2}, {"times", 1}}}}, {"5 1 1 1", "5 0 2 0"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        machine m;
        m.adapter(2, 1,
                  {unitEntry("a", "OTHER", "Streamer", 1, {page(0x2e)}).unclaimed(),
                   unitEntry("b", "OTHER", "Streamer", 3, {page(0x0c), page(0x2e)}).atLun(2).unclaimed()},
                  r.port == 2 ? r.faults : json(nullptr));
        m.adapter(5, 1,
                  {unitEntry("c", "OTHER", "Streamer", 1, {page(0x2e)}).onBus(1).atLun(1).unclaimed(),
                   unitEntry("d", "OTHER", "Streamer", 2, {page(0x2e)}).unclaimed()},
                  r.port == 5 ? r.faults : json(nullptr));
        World world(m.text());
        world.machine->clearCalls();
        const auto outcome = world.query(kRaw);
        ASSERT_FALSE(outcome.failed) << outcome.error;

        // What the scan shows of each tape read: its address line, then its pages.
        std::vector<std::string> expectedIds, expectedLines, expectedCommands;
        const std::map<std::string, std::vector<std::string> > pagesOf = {
            {"2 0 1 0", {"0", "2e"}}, {"2 0 3 2", {"0", "c", "2e"}}, {"5 1 1 1", {"0", "2e"}}, {"5 0 2 0", {"0", "2e"}}};
        for (const std::string& tape : r.tapes) {
            int port, bus, target, lun;
            std::sscanf(tape.c_str(), "%d %d %d %d", &port, &bus, &target, &lun);
            expectedLines.push_back("SCSI Host Adapter: " + std::to_string(port) + "\nSCSI Bus: " + std::to_string(bus)
                                    + " Scsi ID: " + std::to_string(target) + " LUN: " + std::to_string(lun));
            expectedLines.push_back("Found Device without Driver...");
            for (const std::string& code : pagesOf.at(tape)) {
                expectedLines.push_back("Requesting Log Sense Page: " + code);
                expectedIds.push_back("Port:" + std::to_string(port) + "|Target:" + std::to_string(target)
                                      + "|Bus:" + std::to_string(bus) + "|Lun:" + std::to_string(lun)
                                      + "|Page:" + code);
            }
            // The supported list, then each page, each sent once in the buffered form.
            expectedCommands.push_back("Scsi" + std::to_string(port) + ": " + tape.substr(2) + " page 0");
            for (const std::string& code : pagesOf.at(tape))
                expectedCommands.push_back("Scsi" + std::to_string(port) + ": " + tape.substr(2) + " page " + code);
        }
        EXPECT_EQ(instanceIds(outcome), expectedIds);

        std::vector<std::string> lines, passedOver;
        for (const std::string& line : world.log(3)) {
            const std::size_t adapterLine = line.find("SCSI Host Adapter: ");
            const std::string passing = "Passing over SCSI port ";
            if (line.rfind(passing, 0) == 0)
                passedOver.push_back(line.substr(passing.size(), line.find(' ', passing.size()) - passing.size()));
            else if (adapterLine != std::string::npos)
                lines.push_back(line.substr(adapterLine));
            else if (line == "Found Device without Driver..." || line.rfind("Requesting Log Sense Page: ", 0) == 0)
                lines.push_back(line);
        }
        EXPECT_EQ(lines, expectedLines);
        // The ports with no adapter, and one whose open said so; a passing
        // fault passes over nothing.
        std::vector<std::string> expectedPassedOver;
        for (int port = 0; port < 16; ++port)
            if ((port != 2 && port != 5) || (port == 2 && std::string(r.name) == "OpenSaysNoSuchAdapter"))
                expectedPassedOver.push_back(std::to_string(port));
        EXPECT_EQ(passedOver, expectedPassedOver);
        EXPECT_EQ(linesStartingWith(world.log(3), "Checking tapes with no device driver...").size(), 16u);
        EXPECT_TRUE(world.log(0).empty());

        std::vector<std::string> commands;
        for (const varnok::sim::SimCall& call : world.machine->calls())
            if (call.api == "DeviceIoControl" && (call.code == IOCTL_SCSI_PASS_THROUGH
                                                  || call.code == IOCTL_SCSI_PASS_THROUGH_DIRECT)) {
                char text[64];
                // PathId, TargetId, Lun, and the page code of the LOG SENSE CDB.
                std::snprintf(text, sizeof text, "%d %d %d page %x", call.input.at(3), call.input.at(4),
                              call.input.at(5), call.input.at(36 + 2) & 0x3F);
                commands.push_back(call.target.substr(4) + " " + text);
            }
        EXPECT_EQ(commands, expectedCommands);
        EXPECT_EQ(world.machine->openHandleCount(), 0u);
    }
}

TEST(SenseSweep, CartridgeDriveGetsItsExtraPagesAfterItsOwnList) {
    machine m;
    m.adapter(3, 7, {unitEntry("rdx", "QRVDISK", "RDX-USB 3.0", 0,
                              {hexPage("00 00 00 02 00 20"), page(0x20, {{1, "07"}}), page(0x21, {{1, "f4"}})})
                         .disk()});
    m.diskNode("rdx");
    World world(m.text());
    const auto outcome = world.query(kRaw);
    ASSERT_FALSE(outcome.failed) << outcome.error;

    const std::string id = "Port:3|Target:0|Bus:0|Lun:0|Page:";
    EXPECT_EQ(instanceIds(outcome), (std::vector<std::string>{id + "0", id + "20", id + "20", id + "21"}));
    EXPECT_EQ(linesStartingWith(world.log(3), "Requesting Log Sense Page: "),
              (std::vector<std::string>{"Requesting Log Sense Page: 0", "Requesting Log Sense Page: 20",
                                        "Requesting Log Sense Page: 20", "Requesting Log Sense Page: 21"}));
}

// Which product texts the sweep reads; the vendor is never looked at.
TEST(SenseSweep, ReadsOnlyDevicesWhoseProductNamesATapeFamily) {
    struct row {
        const char* vendor;
        const char* product;
        bool tape;
        bool read;
    };
    const row rows[] = {
        {"QRVTAPE", "LTO Gen 4 SCSI", true, true}, {"QRVTAPE", "DAT72", true, true},
        {"QRVTAPE", "DDS Gen6", true, true},       {"QRVTAPE", "Gen5 Drive", true, true},
        {"QRVTAPE", "vs160", true, true},          {"QRVTAPE", "Quantum Tape", true, true},
        {"QUANTUM", "ST600", true, false},       {"QRVTAPE", "Tape 4", true, false},
        {"QRVDISK", "GoVault", false, true},       {"QRVDISK", "Datastore 1TB", false, true},
        {"QRVDISK", "Disk 500GB", false, false},   {"RDX", "Cartridge", false, false},
    };
    machine m;
    std::vector<unitEntry> units;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        units.emplace_back("u" + std::to_string(i), rows[i].vendor, rows[i].product, static_cast<int>(i),
                           json::array({page(0x2e)}));
        if (rows[i].tape)
            m.tapeNode(units.back().id);
        else
            m.diskNode(units.back().disk().id);
    }
    m.adapter(1, 1, units);
    World world(m.text());
    const auto outcome = world.query(kRaw);
    ASSERT_FALSE(outcome.failed) << outcome.error;

    const std::vector<std::string> ids = instanceIds(outcome);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::string id = "Port:1|Target:" + std::to_string(i) + "|Bus:0|Lun:0|Page:2e";
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), rows[i].read ? 1 : 0) << rows[i].product;
    }
}

TEST(SenseSweep, FailedPageIsLeftOutOfADriverTapesRecord) {
    machine m;
    m.adapter(2, 1, {unitEntry("lto", "QRVTAPE", "LTO Gen 4", 0, {page(0x02), page(0x03), page(0x2e)}).failingPage(3)});
    m.tapeNode("lto");
    World world(m.text());
    const auto outcome = world.query(kRaw);
    ASSERT_FALSE(outcome.failed) << outcome.error;

    const std::string id = "Port:2|Target:0|Bus:0|Lun:0|Page:";
    EXPECT_EQ(instanceIds(outcome), (std::vector<std::string>{id + "0", id + "2", id + "2e"}));
    EXPECT_EQ(linesStartingWith(world.log(3), "Error retrieving log Sense Page").size(), 1u);
    EXPECT_TRUE(world.log(0).empty());
}

// A failing page of an unclaimed tape ends the whole tape sweep; the disk
// sweep still follows.
TEST(SenseSweep, FailedPageOfAnUnclaimedTapeEndsTheTapeSweep) {
    machine m;
    m.adapter(4, 1, {unitEntry("loose1", "OTHER", "Streamer", 1, {page(0x02), page(0x03)}).unclaimed().failingPage(3),
                     unitEntry("loose2", "OTHER", "Streamer", 2, {page(0x02)}).unclaimed()});
    m.adapter(5, 1, {unitEntry("loose3", "OTHER", "Streamer", 0, {page(0x02)}).unclaimed()});
    m.adapter(3, 7, {unitEntry("rdx", "QRVDISK", "RDX-USB", 0, {page(0x0d)}).disk()});
    m.diskNode("rdx");
    World world(m.text());
    const auto outcome = world.query(kRaw);
    ASSERT_FALSE(outcome.failed) << outcome.error;

    EXPECT_EQ(instanceIds(outcome),
              (std::vector<std::string>{"Port:3|Target:0|Bus:0|Lun:0|Page:0", "Port:3|Target:0|Bus:0|Lun:0|Page:d"}));
    EXPECT_EQ(world.log(0), (std::vector<std::string>{"Error retrieving log Sense Page"}));
    EXPECT_EQ(linesStartingWith(world.log(3), "Found Device without Driver...").size(), 1u);
    EXPECT_TRUE(world.logged("Initializing SCSI Disk Drives ..."));
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

// A device that cannot be sent LOG SENSE at all: a tape with a driver is
// skipped, an unclaimed one ends the tape sweep.
TEST(SenseSweep, SupportedListThatCannotBeRead) {
    const json unreachable = json::array({{{"command", "logSense"}, {"error", 1167}}});
    machine m;
    unitEntry broken("broken", "QRVTAPE", "LTO Gen 4", 1, {page(0x02)});
    broken.faults = unreachable;
    unitEntry brokenLoose("brokenLoose", "OTHER", "Streamer", 1, {page(0x02)});
    brokenLoose.unclaimed().faults = unreachable;
    m.adapter(2, 1, {broken, unitEntry("good", "QRVTAPE", "DAT160", 2, {page(0x02)})});
    m.adapter(4, 1, {brokenLoose});
    m.adapter(5, 1, {unitEntry("loose", "OTHER", "Streamer", 0, {page(0x02)}).unclaimed()});
    m.tapeNode("broken").tapeNode("good");
    World world(m.text());
    const auto outcome = world.query(kRaw);
    ASSERT_FALSE(outcome.failed) << outcome.error;

    EXPECT_EQ(instanceIds(outcome),
              (std::vector<std::string>{"Port:2|Target:2|Bus:0|Lun:0|Page:0", "Port:2|Target:2|Bus:0|Lun:0|Page:2"}));
    EXPECT_EQ(linesStartingWith(world.log(3), "Error retrieving list of supported log Sense Pages").size(), 2u);
    EXPECT_TRUE(world.logged("Initializing SCSI Disk Drives ..."));
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

// Total lengths up to the command's 65535-byte buffer are stored; one more
// ends the query before anything is delivered.
TEST(SenseSweep, PageLengthLimit) {
    for (const int pageLength : {65531, 65532}) {
        SCOPED_TRACE(pageLength);
        machine m;
        m.adapter(2, 1, {unitEntry("lto", "QRVTAPE", "LTO Gen 4", 0,
                                  {page(0x02), {{"page", "0x2e"}, {"pageLength", pageLength}}})});
        m.tapeNode("lto");
        World world(m.text());
        const auto outcome = world.query(kRaw);
        EXPECT_EQ(world.machine->openHandleCount(), 0u);

        if (pageLength == 65531) {
            ASSERT_FALSE(outcome.failed) << outcome.error;
            ASSERT_EQ(outcome.instances.size(), 3u);
            EXPECT_EQ(rawBytes(*outcome.instances[2]).size(), 65535u);
            EXPECT_TRUE(world.logged("Processing page 46\nLength is 65535\nVector size needed: " +
                                     std::to_string(65535 * sizeof(NQRVHLX20::TCIMValue)) + "\n\n"));
        } else {
            EXPECT_TRUE(outcome.failed);
            EXPECT_EQ(outcome.error, NQRVHLX20::TranslateStatusCode(NQRVHLX20::HLX_E_BUFFER_OVERFLOW));
            EXPECT_TRUE(outcome.instances.empty());
            EXPECT_EQ(world.log(0),
                      (std::vector<std::string>{"Error length of sense page is larger than allocated buffer"}));
            EXPECT_FALSE(world.logged("Initializing SCSI Disk Drives ..."));
        }
    }
}

// A port driver that reports 200 data bytes for a page whose unit wrote 8
// (and whose header claims 200): the page read before it, 200 bytes of AAh,
// must not show through; the bytes the unit did not write are zero, in the
// buffered form and in the direct form alike, and also when the driver
// reported only 4 bytes of that earlier page (it wrote more than it said).
TEST(SenseSweep, BytesAReplyOverReportsAreZeroNotThoseOfTheLastPage) {
    std::string filled = "30 00 00 c4";
    for (int i = 0; i < 196; ++i)
        filled += " aa";
    const struct {
        const char* name;
        bool direct;
        int firstReported;  // data bytes the driver reports for page 30h; 0: what the unit wrote
    } cases[] = {
        {"buffered form", false, 0},
        {"direct form", true, 0},
        {"buffered form, the earlier page under-reported", false, 4},
        {"direct form, the earlier page under-reported", true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine m;
        unitEntry tape("lto", "QRVTAPE", "LTO Gen 4", 0, {hexPage(filled), hexPage("2e 00 00 c4 00 01 00 07")});
        // The first fault that matches strikes: the buffered form fails first.
        if (c.direct)
            tape.faults.push_back({{"command", "passThrough"}, {"error", 1}});
        if (c.firstReported > 0)
            tape.faults.push_back({{"command", "logSense"}, {"page", 0x30}, {"transferred", c.firstReported}});
        tape.faults.push_back({{"command", "logSense"}, {"page", 0x2e}, {"transferred", 200}});
        m.adapter(2, 1, {tape});
        m.tapeNode("lto");
        World world(m.text());
        const auto outcome = world.query(kRaw);
        ASSERT_FALSE(outcome.failed) << outcome.error;
        ASSERT_EQ(instanceIds(outcome), (std::vector<std::string>{"Port:2|Target:0|Bus:0|Lun:0|Page:0",
                                                                  "Port:2|Target:0|Bus:0|Lun:0|Page:30",
                                                                  "Port:2|Target:0|Bus:0|Lun:0|Page:2e"}));
        EXPECT_EQ(world.logged("Entering scsiPassThrough::execSCSIPassThroughDirect()"), c.direct);
        // The direct form's driver writes into the data buffer itself: all it wrote is there.
        if (c.firstReported == 0 || c.direct) {
            EXPECT_EQ(rawBytes(*outcome.instances[1]).at(199), 0xAA);
        }
        std::vector<std::uint8_t> expected(200, 0);
        const std::uint8_t written[] = {0x2E, 0, 0, 0xC4, 0, 1, 0, 7};
        std::copy(std::begin(written), std::end(written), expected.begin());
        EXPECT_EQ(rawBytes(*outcome.instances[2]), expected);
    }
}

TEST(SenseSweep, OtherClassesAreNotSwept) {
    World world(mixedMachine());
    world.query("QRVSG_IDESMARTAttrib");
    EXPECT_TRUE(world.logged("Calling collectSCSISenseData"));
    EXPECT_FALSE(world.logged("Initializing SCSI Tapes Drives ..."));
    EXPECT_FALSE(world.logged("Enter deliverInstances"));
}

}  // namespace
