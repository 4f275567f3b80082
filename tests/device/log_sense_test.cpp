// scsiLogSense: the supported-pages list, one page and its length.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device/scsi_exception.h"
#include "device/scsi_log_sense.h"
#include "device_test_support.h"
#include "tests/support/world.h"

using devtest::callsOf;

namespace {

// One tape whose LOG SENSE pages are given as raw hex, with unit faults.
struct tapeWithPages {
    // Both arguments are pasted raw between the brackets of a JSON list, so each must be empty or
    // hold whole objects separated by commas. The defaults give a tape without faults.
    tapeWithPages(const std::string& pagesJson, const std::string& faults = "")
        : world(R"({"adapters": [{"port": 1, "units": [{"id": "t0", "target": 2,
                   "inquiry": {"peripheral": 1, "vendor": "QRV", "product": "Tape"},
                   "logPages": [)" + pagesJson + R"(], "faults": [)" + faults + R"(]}]}],
                 "setupClasses": {"tapedrive": [{"unit": "t0"}]}})"),
          reader(std::make_unique<scsiLogSense>()) {
        // EXPECT is used because the fatal ASSERT macros return from the function and do not
        // compile in a constructor. A failed open is therefore reported, but the test body still
        // runs.
        EXPECT_EQ(device.initialize("tapedrive", 0), 1);
        // Opening the device makes calls of its own; dropping them lets the tests count only what
        // their own commands cause.
        world.machine->clearCalls();
    }
    // Looks at the buffered form only, so a command sent solely by the direct form gives an empty
    // result here.
    std::vector<std::uint8_t> lastCdb() const {
        const auto sent = callsOf(*world.machine, "DeviceIoControl", IOCTL_SCSI_PASS_THROUGH);
        if (sent.empty()) return {};
        // The CDB field starts at byte 36 of the 64-bit request block, and LOG SENSE is a ten-byte
        // command, hence bytes 36 to 45. The block must hold at least 46 bytes.
        return std::vector<std::uint8_t>(sent.back().input.begin() + 36, sent.back().input.begin() + 46);
    }

    // Members are built in this order and destroyed in reverse, so the simulated machine exists
    // before the device opens on it and outlives the device.
    varnok::test::World world;
    scsiDevice device;
    std::unique_ptr<scsiLogSense> reader;
};

// The expected list holds page codes only, without the four header bytes that open the reply.
struct supportedCase {
    const char* name;
    std::string pages;
    std::vector<BYTE> expected;
};

// GoogleTest finds this by overload and prints the case name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const supportedCase& c, std::ostream* os) { *os << c.name; }

class SupportedPages : public ::testing::TestWithParam<supportedCase> {};

TEST_P(SupportedPages, ListAsTheDeviceGivesIt) {
    const supportedCase& c = GetParam();
    tapeWithPages tape(c.pages);
    EXPECT_EQ(tape.reader->getSupportedPages(tape.device), c.expected);
    // The page pointer is the start of the data buffer, header included, not the first page code.
    EXPECT_EQ(tape.reader->getPageData(), tape.reader->getDataBuffer());
    // Byte 2 is 0x40 (cumulative values) combined with page 0, and bytes 7 and 8 ask for up to
    // 65535 bytes.
    EXPECT_EQ(tape.lastCdb(), (std::vector<std::uint8_t>{0x4D, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00}));
}

// The codes start at byte 4. In HighLengthByteIgnored the length bytes 01 02 would make 258, yet
// two codes are returned.
INSTANTIATE_TEST_SUITE_P(
    Replies, SupportedPages,
    ::testing::Values(supportedCase{"ThreePages", R"({"hex": "00 00 00 03 00 2e 31"})", {0x00, 0x2E, 0x31}},
                      supportedCase{"NoPages", R"({"hex": "00 00 00 00"})", {}},
                      // The count is the low byte of the length alone.
                      supportedCase{"HighLengthByteIgnored", R"({"hex": "00 00 01 02 0c 2e"})", {0x0C, 0x2E}},
                      // Built by the device from the pages it has, in list order.
                      supportedCase{"BuiltFromPageList", R"({"hex": "31 00 00 00"}, {"hex": "2e 00 00 00"})",
                                    {0x00, 0x31, 0x2E}}),
    [](const ::testing::TestParamInfo<supportedCase>& info) { return std::string(info.param.name); });

// A device that answers with status 2 gives an empty list, whereas getLogPage throws on the same
// status. Page 2e exists, so the empty list comes from the fault on page 0.
TEST(SupportedPages, CheckConditionCountsAsAnswer) {
    tapeWithPages tape(R"({"hex": "2e 00 00 00"})", R"({"command": "logSense", "page": 0, "status": 2, "sense": [5, 36, 0]})");
    EXPECT_TRUE(tape.reader->getSupportedPages(tape.device).empty());
}

// With both control calls failing there is no SCSI status at all, which is what makes the list
// query throw. The page pointer was never set and stays null.
TEST(SupportedPages, NothingSentThrows) {
    tapeWithPages tape(R"({"hex": "2e 00 00 00"})",
                       R"({"command": "passThrough", "error": 1}, {"command": "passThroughDirect", "error": 1})");
    EXPECT_THROW(tape.reader->getSupportedPages(tape.device), scsiException);
    EXPECT_EQ(tape.reader->getPageData(), nullptr);
}

struct lengthCase {
    const char* hex;
    int length;
};

// Both length bytes count here, plus the four-byte header: 01 fe is 510, giving 514. With ff ff
// the result is 65539, above the 65535 bytes a command can transfer, so the length alone does not
// bound the bytes received.
TEST(LogPage, PageLengthFromTheHeader) {
    const lengthCase cases[] = {{"2e 00 01 fe", 514}, {"2e 00 00 00", 4}, {"2e 00 00 04 00 01 00 00", 8},
                                {"2e 00 ff ff", 65539}};
    for (const lengthCase& c : cases) {
        tapeWithPages tape(std::string(R"({"hex": ")") + c.hex + "\"}");
        tape.reader->getLogPage(tape.device, 0x2E);
        EXPECT_EQ(tape.reader->getPageLength(), c.length) << c.hex;
        EXPECT_EQ(tape.reader->getPageData()[0], 0x2E);
        // 0x6E is 0x40 combined with page code 0x2E.
        EXPECT_EQ(tape.lastCdb(), (std::vector<std::uint8_t>{0x4D, 0x00, 0x6E, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00}));
    }
}

TEST(LogPage, FailedPageKeepsThePreviousPagePointer) {
    tapeWithPages tape(R"({"hex": "2e 00 00 02 aa bb"})",
                       R"({"command": "logSense", "page": "0x31", "status": 2, "sense": [6, 41, 0]})");
    tape.reader->getLogPage(tape.device, 0x2E);
    // Only the address is kept and compared, not the bytes behind it, which later commands
    // overwrite.
    const BYTE* before = tape.reader->getPageData();
    // UNIT ATTENTION after all retries of both forms.
    EXPECT_THROW(tape.reader->getLogPage(tape.device, 0x31), scsiException);
    EXPECT_EQ(tape.reader->getPageData(), before);
    // Six waits in the buffered form and six in the direct form.
    EXPECT_EQ(callsOf(*tape.world.machine, "Sleep").size(), 12u);
    // A page the device does not have: ILLEGAL REQUEST, no retries.
    tape.world.machine->clearCalls();
    // The failure must leave the pointer as it was on this path too, where each form gives up at
    // once.
    EXPECT_THROW(tape.reader->getLogPage(tape.device, 0x3E), scsiException);
    EXPECT_TRUE(callsOf(*tape.world.machine, "Sleep").empty());
    EXPECT_EQ(tape.reader->getPageData(), before);
}

// No command can go out without a handle, and both entry points turn that into the exception,
// including the list query that tolerates a CHECK CONDITION.
TEST(LogPage, ClosedHandleThrows) {
    tapeWithPages tape(R"({"hex": "2e 00 00 00"})");
    tape.device.closeHandle();
    EXPECT_THROW(tape.reader->getLogPage(tape.device, 0x2E), scsiException);
    EXPECT_THROW(tape.reader->getSupportedPages(tape.device), scsiException);
}

}  // namespace
