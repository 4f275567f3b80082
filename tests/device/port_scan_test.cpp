// The adapter scan for tapes without a class driver, the bus-type query, and
// malformed adapter inquiry data replies.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "device/adapter_inquiry.h"
#include "device/scsi_device.h"
#include "device/scsi_log_sense.h"
#include "device_test_support.h"
#include "tests/support/world.h"

using devtest::callsOf;
using devtest::inquiryReply;

namespace {

// Describes a machine with one adapter at port 2 and no setup classes, so its units can be reached
// only through the adapter. The extra text is inserted straight after the bus type and must start
// with a comma when it is not empty.
std::string adapterMachine(const std::string& units, const std::string& adapterExtra = "", int busType = 1) {
    return R"({"adapters": [{"port": 2, "busType": )" + std::to_string(busType) + adapterExtra + R"(, "units": [)"
           + units + "]}]}";
}

// The id also ends up in the product name, so a test can tell from the inquiry data which unit was
// found. Peripheral type 1 is a tape and 0 a disk. The log page ends in 07, a value the adapter
// test looks for.
std::string unit(const std::string& id, int bus, int target, int lun, int peripheral, bool claimed) {
    return R"({"id": ")" + id + R"(", "bus": )" + std::to_string(bus) + R"(, "target": )" + std::to_string(target)
           + R"(, "lun": )" + std::to_string(lun) + R"(, "claimed": )" + (claimed ? "true" : "false")
           + R"(, "inquiry": {"peripheral": )" + std::to_string(peripheral)
           + R"(, "vendor": "QRV", "product": "Tape )" + id + R"(", "revision": "R1"},
             "logPages": [{"hex": "2e 00 00 04 00 01 00 07"}]})";
}

// The units, the address asked for and the outcome: 1 for a tape found, -1 for none.
struct scanCase {
    const char* name;
    std::string units;
    unsigned target;
    int lun;
    int result;
    // Compared only when a tape is found; the 0 in the failing cases is a filler.
    int pathId;  // of the tape found
};

// Gives GoogleTest a readable name for the case in place of a byte dump.
void PrintTo(const scanCase& c, std::ostream* os) { *os << c.name; }

class PortScan : public ::testing::TestWithParam<scanCase> {};

TEST_P(PortScan, FindsOnlyUnclaimedTapes) {
    const scanCase& c = GetParam();
    varnok::test::World world(adapterMachine(c.units));
    scsiDevice device;
    EXPECT_EQ(device.initializeFromPort(2, c.target, c.lun), c.result);
    // The path is set once the adapter is open, whether or not a tape is found on it.
    EXPECT_EQ(device.devicePath, "\\\\.\\Scsi2:");
    // A scan without a match is not treated as an open failure, so a caller that gets -1 here
    // still has an open handle.
    EXPECT_NE(device.handle, -1);  // the adapter handle stays either way
    if (c.result == 1) {
        EXPECT_EQ(device.pathId, c.pathId);
        EXPECT_EQ(device.targetId, static_cast<int>(c.target));
        EXPECT_EQ(device.lun, c.lun);
        EXPECT_EQ(device.portNumber, 2);
        EXPECT_EQ(device.deviceType, 1);
    } else {
        // The lines about skipped units are written only with the summary of a tape that was
        // found. A scan without a match logs none, even when it passed over units.
        EXPECT_FALSE(world.loggedContaining("Wrong one"));
        EXPECT_EQ(device.deviceType, 0);
    }
}

// The caller gives target and LUN but no bus. OnSecondBus therefore has to search past bus 0 and
// report path 1. SecondLun has a disk at the same target, and OtherLun a tape at the right target,
// so both depend on the LUN being compared as well.
INSTANTIATE_TEST_SUITE_P(
    Units, PortScan,
    ::testing::Values(scanCase{"UnclaimedTape", unit("a", 0, 4, 0, 1, false), 4, 0, 1, 0},
                      scanCase{"ClaimedTape", unit("a", 0, 4, 0, 1, true), 4, 0, -1, 0},
                      scanCase{"UnclaimedDisk", unit("a", 0, 4, 0, 0, false), 4, 0, -1, 0},
                      scanCase{"OtherLun", unit("a", 0, 4, 1, 1, false), 4, 0, -1, 0},
                      scanCase{"SecondLun", unit("a", 0, 4, 0, 0, false) + "," + unit("b", 0, 4, 1, 1, false), 4, 1,
                               1, 0},
                      scanCase{"OnSecondBus", unit("a", 0, 1, 0, 1, true) + "," + unit("b", 1, 4, 0, 1, false), 4, 0,
                               1, 1},
                      scanCase{"NoUnits", "", 4, 0, -1, 0}),
    [](const ::testing::TestParamInfo<scanCase>& info) { return std::string(info.param.name); });

TEST(PortScan, SummaryOfTheTapeFound) {
    // Two units come before the match: a disk at target 1 and a claimed tape at the right target
    // but LUN 1. Each adds one "Wrong one" line to the summary.
    varnok::test::World world(adapterMachine(unit("a", 0, 1, 0, 0, true) + "," + unit("b", 0, 4, 1, 1, true) + ","
                                             + unit("c", 0, 4, 0, 1, false)));
    scsiDevice device;
    ASSERT_EQ(device.initializeFromPort(2, 4, 0), 1);
    // Inquiry text keeps its blanks up to the fixed field widths of 8, 16 and 4 characters.
    EXPECT_EQ(device.vendor, "QRV     ");
    EXPECT_EQ(device.product, "Tape c          ");
    EXPECT_EQ(device.firmware, "R1  ");
    // The adapter scan finds no device ID, and the field holds the text "null", not an empty
    // string.
    EXPECT_EQ(device.deviceId, "null");
    // The skipped-unit lines and the summary are expected as one log entry with embedded newlines,
    // not as separate entries.
    EXPECT_TRUE(world.logged("Wrong one...continuing to next...\nWrong one...continuing to next...\n"
                             "Vendor: QRV     \nProduct: Tape c          \nFirmware Level: R1  \n"
                             "SCSI Host Adapter: 2\nSCSI Bus: 0 Scsi ID: 4 LUN: 0"));
    // One open covers both the scan and later commands, and it is the adapter that is opened, not
    // a tape device.
    const auto opened = callsOf(*world.machine, "CreateFileA");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].target, "\\\\.\\Scsi2:");
}

// One reading of the adapter serves every address of a sweep: each tape found
// through it names the entries passed over before it, bus by bus, as a walk
// of the reply for that address alone would.
TEST(PortScan, OneReadingServesEveryAddress) {
    // Bus 0: a claimed tape, an unclaimed tape at 4/0; bus 1: a disk, an
    // unclaimed tape at 5/0, another unclaimed tape at 4/0.
    varnok::test::World world(adapterMachine(unit("a", 0, 1, 0, 1, true) + "," + unit("b", 0, 4, 0, 1, false) + ","
                                             + unit("c", 1, 2, 0, 0, false) + "," + unit("d", 1, 5, 0, 1, false) + ","
                                             + unit("e", 1, 4, 0, 1, false)));
    adapterInquiry adapter(2);
    scsiDevice device;
    EXPECT_TRUE(adapter.mayHoldTapeAt(4, 0));  // not read yet: anything may be there
    ASSERT_EQ(device.initializeFromPort(adapter, 5, 0), 1);
    EXPECT_EQ(device.product, "Tape d          ");
    EXPECT_EQ(device.pathId, 1);
    EXPECT_TRUE(world.logged("Wrong one...continuing to next...\nWrong one...continuing to next...\n"
                             "Wrong one...continuing to next...\n"
                             "Vendor: QRV     \nProduct: Tape d          \nFirmware Level: R1  \n"
                             "SCSI Host Adapter: 2\nSCSI Bus: 1 Scsi ID: 5 LUN: 0"));
    // The first tape at 4/0, on bus 0, past the claimed one only.
    ASSERT_EQ(device.initializeFromPort(adapter, 4, 0), 1);
    EXPECT_EQ(device.product, "Tape b          ");
    EXPECT_EQ(device.pathId, 0);
    EXPECT_TRUE(world.logged("Wrong one...continuing to next...\n"
                             "Vendor: QRV     \nProduct: Tape b          \nFirmware Level: R1  \n"
                             "SCSI Host Adapter: 2\nSCSI Bus: 0 Scsi ID: 4 LUN: 0"));
    EXPECT_FALSE(adapter.mayHoldTapeAt(2, 0));  // the disk
    EXPECT_FALSE(adapter.mayHoldTapeAt(1, 0));  // the claimed tape
    EXPECT_FALSE(adapter.holdsNoTape());
    EXPECT_EQ(device.initializeFromPort(adapter, 2, 0), -1);
    EXPECT_EQ(callsOf(*world.machine, "DeviceIoControl", IOCTL_SCSI_GET_INQUIRY_DATA).size(), 1u);
    EXPECT_EQ(callsOf(*world.machine, "CreateFileA").size(), 1u);
}

TEST(PortScan, CommandsReachTheTapeThroughTheAdapter) {
    varnok::test::World world(adapterMachine(unit("a", 1, 4, 2, 1, false), "", 7));
    scsiDevice device;
    ASSERT_EQ(device.initializeFromPort(2, 4, 2), 1);
    // The bus type is asked of the adapter path, which is reopened.
    EXPECT_EQ(device.getBusType(), 7);
    EXPECT_NE(device.handle, -1);
    EXPECT_EQ(world.machine->openHandleCount(), 1u);
    EXPECT_EQ(callsOf(*world.machine, "CloseHandle").size(), 1u);

    // Drops the calls of the scan and the bus query so that only the LOG SENSE is counted. It goes
    // out on the reopened handle, which shows that the handle still works.
    world.machine->clearCalls();
    auto pages = std::make_unique<scsiLogSense>();
    pages->getLogPage(device, 0x2E);
    // Four header bytes plus the announced four; the last of them is the 07 put there by unit().
    EXPECT_EQ(pages->getPageLength(), 8);
    EXPECT_EQ(pages->getPageData()[7], 7);
    const auto sent = callsOf(*world.machine, "DeviceIoControl", IOCTL_SCSI_PASS_THROUGH);
    ASSERT_EQ(sent.size(), 1u);
    // The handle names only the adapter, so the path, target and LUN found by the scan must be in
    // the request block for the command to reach the right unit.
    EXPECT_EQ(sent[0].target, "\\\\.\\Scsi2:");
    EXPECT_EQ(sent[0].input.at(3), 1);  // PathId
    EXPECT_EQ(sent[0].input.at(4), 4);  // TargetId
    EXPECT_EQ(sent[0].input.at(5), 2);  // Lun
}

// If the open fails, the object stays as it was created: handle -1 and path "null". A port without
// an adapter gives the same result, and neither case writes to the log.
TEST(PortScan, AdapterThatCannotBeOpened) {
    varnok::test::World world(adapterMachine(unit("a", 0, 4, 0, 1, false), R"(, "faults": {"openError": 5})"));
    scsiDevice device;
    EXPECT_EQ(device.initializeFromPort(2, 4, 0), -1);
    EXPECT_EQ(device.handle, -1);
    EXPECT_EQ(device.devicePath, "null");
    EXPECT_EQ(device.initializeFromPort(9, 4, 0), -1);  // no such port
    EXPECT_TRUE(world.log().empty());
}

// Unlike a scan that finds no tape, a failed query closes the adapter again, so no handle is left
// open.
TEST(PortScan, InquiryDataQueryFailingClosesTheAdapter) {
    varnok::test::World world(adapterMachine(unit("a", 0, 4, 0, 1, false), R"(, "faults": {"inquiryDataError": 31})"));
    scsiDevice device;
    EXPECT_EQ(device.initializeFromPort(2, 4, 0), -1);
    EXPECT_EQ(device.handle, -1);
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
    EXPECT_TRUE(world.log().empty());
}

TEST(PortScan, RequestOfTheInquiryDataQuery) {
    varnok::test::World world(adapterMachine(unit("a", 0, 4, 0, 1, false)));
    scsiDevice device;
    ASSERT_EQ(device.initializeFromPort(2, 4, 0), 1);
    const auto inquiry = callsOf(*world.machine, "DeviceIoControl", IOCTL_SCSI_GET_INQUIRY_DATA);
    ASSERT_EQ(inquiry.size(), 1u);
    EXPECT_EQ(inquiry[0].target, "\\\\.\\Scsi2:");
    // The query takes no input and is sent once with a fixed 1024-byte reply area, which is why
    // the malformed cases below include a reply of exactly that size.
    EXPECT_EQ(inquiry[0].inLength, 0u);
    EXPECT_EQ(inquiry[0].outLength, 1024u);
}

// Replies that lie about their layout. The adapter's own units are not
// listed; only the raw bytes count.
struct malformedCase {
    const char* name;
    // The complete reply in hexadecimal, sent back in place of one built from the unit list.
    std::string hex;
    unsigned target;
    int result;
};

// Names the case in failure messages; the hexadecimal text would be unreadable there.
void PrintTo(const malformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedReply : public ::testing::TestWithParam<malformedCase> {};

TEST_P(MalformedReply, NothingOutsideTheReplyIsRead) {
    const malformedCase& c = GetParam();
    // The unit at target 4 would be found if the reply were built from the list, so a result of -1
    // shows that the raw bytes were used.
    varnok::test::World world(adapterMachine(unit("a", 0, 4, 0, 1, false), R"(, "inquiryDataHex": ")" + c.hex + "\""));
    scsiDevice device;
    EXPECT_EQ(device.initializeFromPort(2, c.target, 0), c.result);
}

// A four-byte count and one eight-byte bus record put the first entry at 12. An entry takes 48
// bytes, 12 of header and 36 of inquiry data, so the well-formed reply ends at exactly 60. Cut at
// 20, it holds 8 of the header bytes; at 40, it holds 16 of the inquiry bytes. An entry at 1000 of
// 1024 has 24 bytes, and one at 60 of 80 has 20, so neither is complete. A bus count that is too
// large does not spoil an entry that is whole.
INSTANTIATE_TEST_SUITE_P(
    Replies, MalformedReply,
    ::testing::Values(
        // The well-formed reply the others spoil.
        malformedCase{"WellFormed", inquiryReply(60).buses(1).busOffset(0, 12).entry(12, 0, 4, 0, false, 0, 1, "QRV", "T").hex(), 4, 1},
        malformedCase{"NoBuses", inquiryReply(4).hex(), 4, -1},
        // 200 buses announced, the reply holds the data of one.
        malformedCase{"BusCountLargerThanReply", inquiryReply(12).buses(200).hex(), 4, -1},
        malformedCase{"BusCountLargerWithEntry", inquiryReply(60).buses(200).busOffset(0, 12).entry(12, 0, 4, 0, false, 0, 1, "QRV", "T").hex(), 4, 1},
        malformedCase{"FirstOffsetPastTheEnd", inquiryReply(60).buses(1).busOffset(0, 4000).hex(), 0, -1},
        malformedCase{"EntryHeaderCutShort", inquiryReply(20).buses(1).busOffset(0, 12).entry(12, 0, 4, 0, false, 0, 1, "QRV", "T").hex(), 4, -1},
        malformedCase{"InquiryBytesCutShort", inquiryReply(40).buses(1).busOffset(0, 12).entry(12, 0, 4, 0, false, 0, 1, "QRV", "T").hex(), 4, -1},
        // A full 1024-byte reply whose entry begins 24 bytes before its end.
        malformedCase{"EntryAtTheEndOfAFullReply", inquiryReply(1024).buses(1).busOffset(0, 1000).entry(1000, 0, 4, 0, false, 0, 1, "QRV", "T").hex(), 4, -1},
        malformedCase{"NextOffsetPastTheEnd", inquiryReply(60).buses(1).busOffset(0, 12).entry(12, 0, 1, 0, false, 70000, 1, "QRV", "T").hex(), 4, -1},
        malformedCase{"NextOffsetIntoCutEntry", inquiryReply(80).buses(1).busOffset(0, 12).entry(12, 0, 1, 0, false, 60, 1, "QRV", "A").entry(60, 0, 4, 0, false, 0, 1, "QRV", "T").hex(), 4, -1},
        // An entry that names itself as the next one ends the walk.
        malformedCase{"EntryChainedToItself", inquiryReply(60).buses(1).busOffset(0, 12).entry(12, 0, 1, 0, false, 12, 1, "QRV", "T").hex(), 4, -1}),
    [](const ::testing::TestParamInfo<malformedCase>& info) { return std::string(info.param.name); });

// The normal open reads the same kind of reply to fill in vendor and product. A bad reply must not
// make it fail: it returns 1 and leaves both texts empty, where the port scan would return -1.
TEST(MalformedReply, DiscoveryWalkStaysInsideTheReply) {
    const std::string cases[] = {
        inquiryReply(12).buses(200).hex(),
        inquiryReply(1024).buses(1).busOffset(0, 1000).entry(1000, 0, 0, 0, false, 0, 0, "QRV", "Disk").hex(),
        inquiryReply(60).buses(1).busOffset(0, 12).entry(12, 0, 1, 0, false, 12, 0, "QRV", "Disk").hex(),
        inquiryReply(40).buses(1).busOffset(0, 12).entry(12, 0, 0, 0, false, 0, 0, "QRV", "Disk").hex(),
    };
    for (const std::string& hex : cases) {
        varnok::test::World world(R"({"adapters": [{"port": 0, "inquiryDataHex": ")" + hex
                                  + R"(", "units": [{"id": "d0"}]}], "setupClasses": {"diskdrive": [{"unit": "d0"}]}})");
        scsiDevice device;
        // The first 40 digits, 20 bytes of the reply, identify the case in a failure message.
        EXPECT_EQ(device.initialize("diskdrive", 0), 1) << hex.substr(0, 40);
        EXPECT_EQ(device.vendor, "");
        EXPECT_EQ(device.product, "");
    }
}

// The query goes to the device path of the opened disk rather than to an adapter path, and still
// returns the adapter's bus type.
TEST(BusType, AtaAdapter) {
    varnok::test::World world(R"({"adapters": [{"port": 0, "busType": 3, "units": [{"id": "d0"}]}],
        "setupClasses": {"diskdrive": [{"unit": "d0"}]}})");
    scsiDevice device;
    ASSERT_EQ(device.initialize("diskdrive", 0), 1);
    // Leaves only the calls of the bus query to be looked at.
    world.machine->clearCalls();
    EXPECT_EQ(device.getBusType(), 3);
    EXPECT_NE(device.handle, -1);
    // The handle from initialize is replaced, not added to, so one handle stays open.
    EXPECT_EQ(world.machine->openHandleCount(), 1u);
    EXPECT_TRUE(world.loggedContaining("Get Bus Type Passed:  "));
    EXPECT_TRUE(world.loggedContaining(" BusType: 3\n"));

    const auto query = callsOf(*world.machine, "DeviceIoControl", IOCTL_STORAGE_QUERY_PROPERTY);
    ASSERT_EQ(query.size(), 1u);
    EXPECT_EQ(query[0].target, "\\\\.\\PHYSICALDRIVE0");
    EXPECT_EQ(query[0].inLength, 12u);
    EXPECT_EQ(query[0].outLength, 32u);
    // A property query of two four-byte numbers and a padded extra byte: property 1 is the adapter
    // descriptor and query type 0 the standard query.
    EXPECT_EQ(query[0].input, (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The bus type is returned as a number but logged in lower-case hexadecimal without a prefix: 11
// appears as b. Values below 10 look the same in both.
TEST(BusType, HexadecimalInTheLog) {
    varnok::test::World world(R"({"adapters": [{"port": 0, "busType": 11, "units": [{"id": "d0"}]}],
        "setupClasses": {"diskdrive": [{"unit": "d0"}]}})");
    scsiDevice device;
    ASSERT_EQ(device.initialize("diskdrive", 0), 1);
    EXPECT_EQ(device.getBusType(), 11);
    EXPECT_TRUE(world.loggedContaining(" BusType: b\n"));
}

// A failed query costs the device its handle: the result is 0, the handle is -1 and nothing stays
// open. A caller must open the device again before sending further commands.
TEST(BusType, QueryFailing) {
    varnok::test::World world(R"({"adapters": [{"port": 0, "busType": 3, "faults": {"queryPropertyError": 50},
        "units": [{"id": "d0"}]}], "setupClasses": {"diskdrive": [{"unit": "d0"}]}})");
    scsiDevice device;
    ASSERT_EQ(device.initialize("diskdrive", 0), 1);
    EXPECT_EQ(device.getBusType(), 0);
    EXPECT_EQ(device.handle, -1);
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
    const auto errors = world.log(0);
    ASSERT_EQ(errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text after the error code is left unchecked apart from the final newline.
    EXPECT_EQ(errors[0].rfind("Varnok: Get Bus Type Failed: 50 ", 0), 0u);
    EXPECT_EQ(errors[0].back(), '\n');
}

TEST(BusType, PathCannotBeOpened) {
    varnok::test::World world(R"({"adapters": [{"port": 0, "units": [{"id": "d0"}]}],
        "setupClasses": {"diskdrive": [{"unit": "d0"}]}})");
    scsiDevice device;
    // Before initialize the path is the text "null", which cannot be opened, so the call gives 0
    // and not an error code.
    EXPECT_EQ(device.getBusType(), 0);  // devicePath "null"
    EXPECT_EQ(device.handle, -1);
    ASSERT_EQ(device.initialize("diskdrive", 0), 1);
    const int handle = device.handle;
    // Points an open device at a drive that does not exist. The new open fails before the old
    // handle is given up, so the device stays usable, unlike after a failed query.
    device.devicePath = "\\\\.\\PHYSICALDRIVE7";
    EXPECT_EQ(device.getBusType(), 0);
    EXPECT_EQ(device.handle, handle);  // unchanged
    // A path that cannot be opened leaves no error line, while a failed query writes one.
    EXPECT_TRUE(world.log(0).empty());
}

}  // namespace
