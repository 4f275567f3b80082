// scsiPassThrough: the retry rule, the fall-back to the direct form, the
// refused disk family, the closed handle and the request blocks as sent.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "device/scsi_pass_through.h"
#include "device_test_support.h"
#include "tests/support/world.h"

using devtest::callsOf;
using devtest::field;

namespace {

// LOG SENSE for page 0x2E: byte 2 is 0x40 combined with the page code, and the allocation length
// in bytes 7 and 8 is 65535, the same as the transfer length checked in expectHeader.
const BYTE kLogSensePage2E[10] = {0x4D, 0x00, 0x6E, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00};

// One tape at port 2, bus 1, target 5, lun 3 with the given unit faults.
std::string tapeMachine(const std::string& faults, const std::string& instanceId = "SCSI\\SEQUENTIAL\\TAPE0") {
    // The faults are inserted as raw JSON, while the instance ID is escaped first because its
    // backslashes would otherwise break the string. The only log page is eight bytes long: a
    // four-byte header and four bytes of data.
    return R"({"adapters": [{"port": 2, "units": [
        {"id": "t0", "bus": 1, "target": 5, "lun": 3,
         "inquiry": {"peripheral": 1, "vendor": "QRV", "product": "Tape LTO", "revision": "B1"},
         "logPages": [{"hex": "2e 00 00 04 00 01 00 00"}],
         "faults": [)" + faults + R"(]}]}],
      "setupClasses": {"tapedrive": [{"unit": "t0", "instanceId": ")" + devtest::jsonEscaped(instanceId) + R"("}]}})";
}

// Builds one fault that answers with status 2 and the given sense triple. The numbers are written
// in decimal, since JSON has no hexadecimal literals: 0x29 becomes 41. With times at 0 the field
// is left out and the fault hits every attempt.
std::string senseFault(const char* command, int key, int asc, int ascq, int times = 0) {
    std::string fault = std::string(R"({"command": ")") + command + R"(", "status": 2, "sense": [)"
                        + std::to_string(key) + ", " + std::to_string(asc) + ", " + std::to_string(ascq) + "]";
    if (times > 0) fault += R"(, "times": )" + std::to_string(times);
    return fault + "}";
}

// Calls and log lines from opening the device are discarded, so every count in a test starts at
// zero with its first command.
struct openedTape {
    explicit openedTape(const std::string& machineJson) : world(machineJson) {
        EXPECT_EQ(device.initialize("tapedrive", 0), 1);
        world.machine->clearCalls();
        world.host.clearLog();
    }
    // Counts control calls of one code, which tells attempts of the buffered form from those of
    // the direct form.
    size_t attempts(DWORD code) const { return callsOf(*world.machine, "DeviceIoControl", code).size(); }
    // Matches whole lines and counts them, because the retry cases must tell one sense line from
    // two.
    size_t linesEqual(const std::string& text) const {
        size_t count = 0;
        for (const std::string& line : world.log()) count += line == text;
        return count;
    }

    // The world comes first so that the device is created after it and destroyed before it.
    varnok::test::World world;
    scsiDevice device;
    scsiPassThrough command;
};

// One sense condition and the traffic it must cause. The buffered and direct fields are attempts
// per form, and waits is the number of Sleep calls in both forms together.
struct retryCase {
    const char* name;
    int key, asc, ascq;
    int times;  // 0: every attempt
    size_t buffered, direct, waits;
    // 0 is GOOD and 2 is CHECK CONDITION, the SCSI status of the last attempt; a command that no
    // form could deliver gives -1 instead.
    int result;
    size_t senseLines;  // one per form that gave up with CHECK CONDITION
};

// Lets GoogleTest name the case in a failure message rather than dump the bytes of the struct.
void PrintTo(const retryCase& c, std::ostream* os) { *os << c.name; }

class RetryRule : public ::testing::TestWithParam<retryCase> {};

TEST_P(RetryRule, AttemptsWaitsAndResult) {
    const retryCase& c = GetParam();
    openedTape tape(tapeMachine(senseFault("logSense", c.key, c.asc, c.ascq, c.times)));

    // The buffered form runs first with its own retries; the direct form starts, with a fresh set
    // of retries, only when the buffered one did not end in GOOD.
    EXPECT_EQ(tape.command.execSCSICommand(tape.device, kLogSensePage2E, 10), c.result);
    EXPECT_EQ(tape.attempts(IOCTL_SCSI_PASS_THROUGH), c.buffered);
    EXPECT_EQ(tape.attempts(IOCTL_SCSI_PASS_THROUGH_DIRECT), c.direct);
    const auto sleeps = callsOf(*tape.world.machine, "Sleep");
    EXPECT_EQ(sleeps.size(), c.waits);
    for (const auto& sleep : sleeps) EXPECT_EQ(sleep.code, 3000u);
    // The simulated clock moves only by the sleeps, so no real time passes: 12 waits put it at
    // 36000 ms.
    EXPECT_EQ(tape.world.machine->clockMs(), 3000u * c.waits);

    // The log shows the triple in decimal, so a unit attention with 0x29 reads "6 41 0".
    const std::string senseLine = "SCSI Sense Data: " + std::to_string(c.key) + " "
                                  + std::to_string(c.asc) + " " + std::to_string(c.ascq) + "\n";
    EXPECT_EQ(tape.linesEqual(senseLine), c.senseLines) << senseLine;
}

// A wait follows each retryable failure, even the sixth. With 2 failures the third buffered
// attempt succeeds: 3 attempts, 2 waits. With 8 failures, six use up the buffered form and two hit
// the direct form, whose third attempt succeeds: 6 and 3 attempts, 8 waits, and one sense line for
// the form that gave up. ASC 4 alone does not decide: ASCQ 1 and 2 are retried, 3 is not.
INSTANTIATE_TEST_SUITE_P(
    Conditions, RetryRule,
    ::testing::Values(
        // A condition that persists: 6 attempts and 6 waits per form.
        retryCase{"UnitAttention", 6, 0x29, 0x00, 0, 6, 6, 12, 2, 2},
        retryCase{"BecomingReady", 2, 0x04, 0x01, 0, 6, 6, 12, 2, 2},
        retryCase{"InitializingCommandRequired", 2, 0x04, 0x02, 0, 6, 6, 12, 2, 2},
        // The ASC/ASCQ pairs count whatever the sense key says.
        retryCase{"MediumChangedAnyKey", 0, 0x28, 0x00, 0, 6, 6, 12, 2, 2},
        // Not worth a retry: one attempt per form.
        retryCase{"ManualInterventionRequired", 2, 0x04, 0x03, 0, 1, 1, 0, 2, 2},
        retryCase{"IllegalRequest", 5, 0x24, 0x00, 0, 1, 1, 0, 2, 2},
        // Passing conditions: GOOD after two waits, no direct attempt.
        retryCase{"PassesInBufferedForm", 6, 0x29, 0x00, 2, 3, 0, 2, 0, 0},
        // Passes only after the buffered form gave up: the direct form's GOOD is final.
        retryCase{"PassesInDirectForm", 6, 0x29, 0x00, 8, 6, 3, 8, 0, 1}),
    [](const ::testing::TestParamInfo<retryCase>& info) { return std::string(info.param.name); });

TEST(PassThrough, GoodFirstTimeSendsOneBufferedCommandOnly) {
    openedTape tape(tapeMachine(""));
    EXPECT_EQ(tape.command.execSCSICommand(tape.device, kLogSensePage2E, 10), 0);
    EXPECT_EQ(tape.attempts(IOCTL_SCSI_PASS_THROUGH), 1u);
    EXPECT_EQ(tape.attempts(IOCTL_SCSI_PASS_THROUGH_DIRECT), 0u);
    EXPECT_FALSE(tape.world.loggedContaining("SCSI Sense Data: "));
    EXPECT_FALSE(tape.world.loggedContaining("Direct"));
    const std::vector<std::string> expected = {"Entering scsiPassThrough::execSCSIPassThrough()",
                                               "Exiting scsiPassThrough::execSCSIPassThrough()"};
    // The lists are compared whole, so a further line here, such as one from a second attempt or
    // the direct form, fails the test.
    EXPECT_EQ(tape.world.log(3), expected);
    // The page arrived in the data buffer, the rest of it zero.
    const BYTE* data = tape.command.getDataBuffer();
    EXPECT_EQ(data[0], 0x2E);
    EXPECT_EQ(data[3], 0x04);
    EXPECT_EQ(data[5], 0x01);
    // Byte 8 is the first one past the eight-byte page.
    EXPECT_EQ(data[8], 0x00);
}

// Here the control call itself fails, so there is no sense data to judge. The buffered form gives
// up and the direct form still delivers the page with result 0.
TEST(PassThrough, FailingBufferedControlCallFallsBackToDirectForm) {
    openedTape tape(tapeMachine(R"({"command": "passThrough", "error": 1})"));
    EXPECT_EQ(tape.command.execSCSICommand(tape.device, kLogSensePage2E, 10), 0);
    EXPECT_TRUE(tape.world.logged("IOCTL_SCSI_PASS_THROUGH error. Error Code: 1"));
    EXPECT_TRUE(tape.world.logged("Exiting scsiPassThrough::execSCSIPassThrough()"));
    EXPECT_TRUE(tape.world.logged("Entering scsiPassThrough::execSCSIPassThroughDirect()"));
    EXPECT_EQ(tape.attempts(IOCTL_SCSI_PASS_THROUGH_DIRECT), 1u);
    EXPECT_EQ(tape.command.getDataBuffer()[0], 0x2E);
}

// An operating system error is not retried, unlike a passing sense condition: one attempt per
// form, then -1. The error codes are logged in decimal.
TEST(PassThrough, BothControlCallsFailing) {
    openedTape tape(tapeMachine(R"({"command": "passThrough", "error": 1}, {"command": "passThroughDirect", "error": 31})"));
    EXPECT_EQ(tape.command.execSCSICommand(tape.device, kLogSensePage2E, 10), -1);
    EXPECT_TRUE(tape.world.logged("IOCTL_SCSI_PASS_THROUGH_DIRECT error. Error Code: 31"));
    EXPECT_TRUE(tape.world.logged("Exiting scsiPassThrough::execSCSIPassThroughDirect()"));
    EXPECT_EQ(tape.attempts(IOCTL_SCSI_PASS_THROUGH), 1u);
    EXPECT_EQ(tape.attempts(IOCTL_SCSI_PASS_THROUGH_DIRECT), 1u);
}

TEST(PassThrough, DiskFamilyHDS72808NeverReceivesACommand) {
    // Only the instance ID differs from the normal machine, and the unit is still a tape. The
    // match is therefore on the ID text, which contains HDS72808 inside a longer model number.
    openedTape tape(tapeMachine("", "IDE\\DISKHDS728080PLA380\\1234"));
    EXPECT_EQ(tape.command.execSCSICommand(tape.device, kLogSensePage2E, 10), -1);
    EXPECT_EQ(tape.attempts(IOCTL_SCSI_PASS_THROUGH), 0u);
    EXPECT_EQ(tape.attempts(IOCTL_SCSI_PASS_THROUGH_DIRECT), 0u);
    // Each form makes the check for itself, so calling either one directly is refused as well.
    EXPECT_TRUE(tape.world.logged("Find HDS72808... Exiting scsiPassThrough::execSCSIPassThrough()"));
    EXPECT_TRUE(tape.world.logged("Find HDS72808... Exiting scsiPassThrough::execSCSIPassThroughDirect()"));
}

// The whole log is compared. The buffered form reports the invalid handle and its exit, while the
// direct form writes nothing after its entry line. Any change to these messages must be made here
// too.
TEST(PassThrough, ClosedHandle) {
    openedTape tape(tapeMachine(""));
    tape.device.closeHandle();
    tape.world.host.clearLog();
    EXPECT_EQ(tape.command.execSCSICommand(tape.device, kLogSensePage2E, 10), -1);
    const std::vector<std::string> expected = {
        "Entering scsiPassThrough::execSCSIPassThrough()",
        "Invalid device handler... Exiting scsiPassThrough::execSCSIPassThrough()",
        "Entering scsiPassThrough::execSCSIPassThroughDirect()"};
    EXPECT_EQ(tape.world.log(), expected);
    EXPECT_TRUE(callsOf(*tape.world.machine, "DeviceIoControl").empty());
}

TEST(PassThrough, CdbLengthOutsideOneToSixteenIsRefusedUnsent) {
    openedTape tape(tapeMachine(""));
    // The array has 17 bytes but one length below is 100, so the length has to be rejected before
    // the CDB is read.
    const BYTE longCdb[17] = {0x4D};
    for (int length : {0, -1, 17, 100}) {
        // All three entry points are tried because the two forms can also be called without going
        // through execSCSICommand.
        EXPECT_EQ(tape.command.execSCSICommand(tape.device, longCdb, length), -1) << length;
        EXPECT_EQ(tape.command.execSCSIPassThrough(tape.device, longCdb, length), -1) << length;
        EXPECT_EQ(tape.command.execSCSIPassThroughDirect(tape.device, longCdb, length), -1) << length;
    }
    EXPECT_TRUE(callsOf(*tape.world.machine, "DeviceIoControl").empty());
    // Sixteen bytes are a valid length.
    BYTE cdb16[16] = {};
    // The ten-byte command is padded with zeros to the upper limit. The length passed by the
    // caller, 16, must reach the CdbLength field at byte 6 unchanged.
    std::copy(kLogSensePage2E, kLogSensePage2E + 10, cdb16);
    EXPECT_EQ(tape.command.execSCSICommand(tape.device, cdb16, 16), 0);
    const auto sent = callsOf(*tape.world.machine, "DeviceIoControl", IOCTL_SCSI_PASS_THROUGH);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].input.at(6), 16);
}

// Header of the Windows pass-through structures, 64-bit layout.
void expectHeader(const std::vector<std::uint8_t>& in, const BYTE* cdb, int cdbLength) {
    // The offsets include alignment gaps: three bytes after DataIn put the transfer length at 12,
    // and four bytes after the timeout put the eight-byte data field at 24. The 16 CDB bytes end
    // at 52, and padding brings the size to 56.
    EXPECT_EQ(field(in, 0, 2), 56u);   // Length
    EXPECT_EQ(in.at(2), 0);            // ScsiStatus
    EXPECT_EQ(in.at(3), 1);            // PathId
    EXPECT_EQ(in.at(4), 5);            // TargetId
    EXPECT_EQ(in.at(5), 3);            // Lun
    EXPECT_EQ(in.at(6), cdbLength);    // CdbLength
    EXPECT_EQ(in.at(7), 32);           // SenseInfoLength
    EXPECT_EQ(in.at(8), 1);            // DataIn
    // Matches the allocation length in the CDB, so the device may return as much as the buffer
    // takes.
    EXPECT_EQ(field(in, 12, 4), 65535u);  // DataTransferLength
    EXPECT_EQ(field(in, 16, 4), 20u);     // TimeOutValue
    // The header's 56 bytes are followed by four filler bytes, then the sense area. Both forms
    // share this offset.
    EXPECT_EQ(field(in, 32, 4), 60u);     // SenseInfoOffset
    // CDB bytes beyond the command's length must be zero, not leftovers.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(in.at(36 + i), i < cdbLength ? cdb[i] : 0) << "Cdb byte " << i;
}

TEST(PassThroughRequest, BufferedBlockAsTheStackReceivesIt) {
    openedTape tape(tapeMachine(""));
    // Calls the form itself rather than execSCSICommand, so a failure cannot be hidden by the
    // fall-back.
    ASSERT_EQ(tape.command.execSCSIPassThrough(tape.device, kLogSensePage2E, 10), 0);
    const auto sent = callsOf(*tape.world.machine, "DeviceIoControl", IOCTL_SCSI_PASS_THROUGH);
    ASSERT_EQ(sent.size(), 1u);
    // Only the header goes in. The reply needs the whole block: 92 bytes up to the data plus 65535
    // bytes of data make 65627.
    EXPECT_EQ(sent[0].inLength, 56u);
    EXPECT_EQ(sent[0].outLength, 65627u);
    ASSERT_EQ(sent[0].input.size(), 56u);
    expectHeader(sent[0].input, kLogSensePage2E, 10);
    // The data follows the sense area directly: 60 + 32 = 92. In this form the field is an offset
    // from the start of the block.
    EXPECT_EQ(field(sent[0].input, 24, 8), 92u);  // DataBufferOffset
}

TEST(PassThroughRequest, DirectBlockAsTheStackReceivesIt) {
    openedTape tape(tapeMachine(""));
    ASSERT_EQ(tape.command.execSCSIPassThroughDirect(tape.device, kLogSensePage2E, 10), 0);
    const auto sent = callsOf(*tape.world.machine, "DeviceIoControl", IOCTL_SCSI_PASS_THROUGH_DIRECT);
    ASSERT_EQ(sent.size(), 1u);
    // Header, filler and sense area take 92 bytes, and alignment to eight makes that 96. The
    // length is the same both ways because the data does not travel in the block.
    EXPECT_EQ(sent[0].inLength, 96u);
    EXPECT_EQ(sent[0].outLength, 96u);
    ASSERT_EQ(sent[0].input.size(), 96u);
    expectHeader(sent[0].input, kLogSensePage2E, 10);
    // In the direct form this field is a real address, so the command object must stay in place
    // until the call returns.
    EXPECT_EQ(field(sent[0].input, 24, 8), reinterpret_cast<std::uintptr_t>(tape.command.getDataBuffer()));
    // Filler, sense area and tail padding go out cleared, so sense bytes found afterwards can only
    // come from this command.
    for (size_t i = 56; i < 96; ++i) EXPECT_EQ(sent[0].input[i], 0) << "byte " << i;
    // The driver wrote the page straight into the object's buffer.
    EXPECT_EQ(tape.command.getDataBuffer()[0], 0x2E);
}

// Both forms have failed by the end, and the sense left in the object is that of the direct form,
// which ran last. In fixed format, 0x70, the key is the low half of byte 2, with ASC and ASCQ at
// bytes 12 and 13.
TEST(PassThroughRequest, SenseBytesOfTheLastAttemptStay) {
    openedTape tape(tapeMachine(senseFault("logSense", 5, 0x24, 0x00)));
    EXPECT_EQ(tape.command.execSCSICommand(tape.device, kLogSensePage2E, 10), 2);
    const BYTE* sense = tape.command.getSenseBuffer();
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2] & 0x0F, 5);
    EXPECT_EQ(sense[12], 0x24);
    EXPECT_EQ(sense[13], 0x00);
    // A refused command returns no page, and the buffer must then read as zero.
    EXPECT_EQ(tape.command.getDataBuffer()[0], 0);
}

// A long page and then a short one (or a refused page) on the same object:
// the buffer holds exactly what the last command returned, every other byte
// zero, whichever form read the long page.
TEST(PassThroughData, TheLastReplyAloneIsInTheBufferTheRestZero) {
    // The length bytes 00 fc announce 252 data bytes, so the page is 256 bytes long and its last
    // byte has index 255.
    std::string longPage = "31 00 00 fc";
    for (int i = 0; i < 252; ++i) longPage += " a5";
    const std::string machine = R"({"adapters": [{"port": 2, "units": [
        {"id": "t0", "inquiry": {"peripheral": 1, "vendor": "QRV", "product": "Tape LTO"},
         "logPages": [{"hex": "2e 00 00 04 00 01 00 00"}, {"hex": ")" + longPage + R"("}]}]}],
      "setupClasses": {"tapedrive": [{"unit": "t0"}]}})";
    // Byte 2 is 0x40 combined with the page code: 0x71 asks for page 0x31, which the machine has,
    // and 0x55 below asks for page 0x15, which it does not.
    const BYTE longCdb[10] = {0x4D, 0x00, 0x71, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00};
    const BYTE unknownCdb[10] = {0x4D, 0x00, 0x55, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00};
    const struct {
        const char* name;
        bool longByDirectForm;
        const BYTE* secondCdb;
        std::vector<BYTE> expected;  // the start of the buffer; every later byte zero
    } cases[] = {
        {"short page after a long one", false, kLogSensePage2E, {0x2E, 0, 0, 4, 0, 1, 0, 0}},
        {"short page after a long one read directly", true, kLogSensePage2E, {0x2E, 0, 0, 4, 0, 1, 0, 0}},
        {"refused page after a long one", false, unknownCdb, {}},
        {"refused page after a long one read directly", true, unknownCdb, {}},
    };
    for (const auto& c : cases) {
        // A new object for each case, so the only old data in the buffer is the long page read
        // just below.
        openedTape tape(machine);
        const int first = c.longByDirectForm ? tape.command.execSCSIPassThroughDirect(tape.device, longCdb, 10)
                                             : tape.command.execSCSIPassThrough(tape.device, longCdb, 10);
        ASSERT_EQ(first, 0) << c.name;
        // Proves that the long page filled the buffer to its end; without this the check for zeros
        // could pass on a buffer that was never written.
        ASSERT_EQ(tape.command.getDataBuffer()[255], 0xA5) << c.name;
        // The result is not checked because it differs between the cases: the refused page does
        // not end in GOOD.
        tape.command.execSCSIPassThrough(tape.device, c.secondCdb, 10);
        const BYTE* data = tape.command.getDataBuffer();
        // Differences are counted over the whole buffer, so a mismatch gives one failure message
        // instead of one per byte.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < scsiPassThrough::kDataBufferSize; ++i)
            differing += data[i] != (i < c.expected.size() ? c.expected[i] : 0);
        EXPECT_EQ(differing, 0u) << c.name;
    }
}

}  // namespace
