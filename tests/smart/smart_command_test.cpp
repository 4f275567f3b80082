// smartCommand: failure texts, RETURN STATUS replies, the request blocks as
// the drive received them, serial numbers and the pass-through block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device/scsi_device.h"
#include "device/scsi_exception.h"
#include "smart/smart_command.h"
#include "smart_fixture.h"
#include "tests/support/case_name.h"

using smarttest::Disk;
using smarttest::ioctls;
using smarttest::machine;
using smarttest::text;

namespace {

// The least a disk needs for all five commands to succeed and one attribute instance to result. It
// describes no error log.
const char kPlainAta[] = R"({"serial": "S1", "attributes": [{"id": 9, "value": 100, "worst": 100}]})";

// The error is the number the simulated drive fails with, and message is the exact text of the
// resulting exception.
struct FailureCase {
    const char* name;
    const char* command;  // fault command
    unsigned error;
    const char* message;
};

class CommandFailure : public ::testing::TestWithParam<FailureCase> {};

// Each operation with an out buffer that a failure must leave untouched.
void runCommand(const std::string& command, const scsiDevice& device, std::vector<BYTE>& out) {
    // A name that matches none of these runs nothing, which the test then reports as a missing
    // exception. Only the three reads take the buffer, so for the other two the check that it is
    // untouched cannot fail.
    smartCommand smart;
    if (command == "identify") smart.getSerialNumber(device);
    if (command == "smartStatus") smart.getSMARTStatus(device);
    if (command == "readData") smart.readSMARTData(device, out.data());
    if (command == "readThresholds") smart.readSMARTThresholds(device, out.data());
    if (command == "readLog") smart.readSMARTErrorLog(device, out.data());
}

// Calls smartCommand without the plugin around it, so the exception reaches the test instead of
// being logged by the walk.
TEST_P(CommandFailure, ThrowsTheWordedMessage) {
    const FailureCase& c = GetParam();
    varnok::test::World world(machine({Disk{kPlainAta, R"([{"command": ")" + std::string(c.command) +
                                                            R"(", "error": )" + std::to_string(c.error) + "}]"}}));
    scsiDevice device;
    ASSERT_EQ(device.initialize("diskdrive", 0), 1);
    // The filler differs from zero, so clearing the buffer before a failed read would be noticed
    // as well as a partial copy.
    std::vector<BYTE> out(512, 0xEE);
    try {
        runCommand(c.command, device, out);
        // FAIL returns from the test at once, so the buffer is compared only after the expected
        // exception.
        FAIL() << "no exception";
    } catch (const scsiException& failure) {
        EXPECT_EQ(failure.message, c.message);
    }
    EXPECT_EQ(out, std::vector<BYTE>(512, 0xEE));
}

// The ATA texts print two numbers in hexadecimal: the features byte of the request, such as d0,
// and the error, so 50 becomes 32 and 1117 becomes 45d. The log text prints the error in decimal.
// An error of 1 looks the same in both, which is why 1117 is tried there too.
INSTANTIATE_TEST_SUITE_P(
    Texts, CommandFailure,
    ::testing::Values(FailureCase{"Identify", "identify", 50, "ATA 0command returned fail: 32"},
                      FailureCase{"SmartStatus", "smartStatus", 5, "ATA dacommand returned fail: 5"},
                      FailureCase{"ReadData", "readData", 31, "ATA d0command returned fail: 1f"},
                      FailureCase{"ReadThresholds", "readThresholds", 1117, "ATA d1command returned fail: 45d"},
                      FailureCase{"ReadLog", "readLog", 1, "SMART read log command returned fail: 1"},
                      FailureCase{"ReadLogErrorInDecimal", "readLog", 1117,
                                  "SMART read log command returned fail: 1117"}),
    varnok::test::caseName());

// smartStatus is pasted in as raw JSON, either a quoted word or a list of two register values.
struct StatusCase {
    const char* name;
    const char* smartStatus;  // as the machine description writes it
    int result;
    bool complains;
};

class StatusReply : public ::testing::TestWithParam<StatusCase> {};

// The result alone cannot tell an unknown reply from a good one, since both give 0. The log line
// is the only difference, so it is checked in both directions.
TEST_P(StatusReply, ReadFromTheCylinderRegisters) {
    const StatusCase& c = GetParam();
    varnok::test::World world(machine({Disk{std::string(R"({"smartStatus": )") + c.smartStatus + "}"}}));
    scsiDevice device;
    ASSERT_EQ(device.initialize("diskdrive", 0), 1);
    EXPECT_EQ(smartCommand().getSMARTStatus(device), c.result);
    EXPECT_EQ(world.logged("SMART Status return something I didn't recognize..."), c.complains);
}

// A drive answers 0x4f and 0xc2 when it is well and 0xf4 and 0x2c when a threshold is exceeded.
// Both registers must match: the right values in the wrong order, or 0xf4 beside 0xc2, give 0 and
// the complaint.
INSTANTIATE_TEST_SUITE_P(Replies, StatusReply,
                         ::testing::Values(StatusCase{"Ok", R"("ok")", 0, false},
                                           StatusCase{"ThresholdExceeded", R"("exceeded")", 1, false},
                                           StatusCase{"RegistersSwapped", R"(["0xc2", "0x4f"])", 0, true},
                                           StatusCase{"OtherRegisters", R"(["0xf4", "0xc2"])", 0, true}),
                         varnok::test::caseName());

// The byte alternates with the target id: 0 and 2 expect 0xB0, 1 and 3 expect 0xA0. All five
// requests to a disk must carry the same value.
TEST(SmartRequests, DriveHeadFollowsTheTargetId) {
    const std::vector<int> targets = {0, 1, 2, 3};
    std::vector<Disk> disks;
    for (int target : targets) disks.push_back(Disk{kPlainAta, "[]", target});
    varnok::test::World world(machine(disks));
    ASSERT_EQ(world.query("QRVSG_IDESMARTAttrib").instances.size(), 4u);

    const BYTE expected[] = {0xB0, 0xA0, 0xB0, 0xA0};
    for (int target : targets) {
        // The simulated calls name the disk by this path, and the target id is the number at its
        // end.
        const std::string path = "\\\\.\\PHYSICALDRIVE" + std::to_string(target);
        int seen = 0;
        for (DWORD code : {SMART_RCV_DRIVE_DATA, SMART_SEND_DRIVE_COMMAND, IOCTL_IDE_PASS_THROUGH}) {
            // The pass-through block starts with the registers, so the byte is at offset 5. The
            // other two requests put a 4-byte buffer size in front of them, which moves it to 9.
            const std::size_t driveHead = code == IOCTL_IDE_PASS_THROUGH ? 5 : 4 + 5;
            for (const auto& call : ioctls(*world.machine, code)) {
                // The list holds the calls to all four disks.
                if (call.target != path) continue;
                EXPECT_EQ(call.input.at(driveHead), expected[target]) << path << " code " << code;
                ++seen;
            }
        }
        // Three receives, one status and one pass-through. Without this count, a path that matched
        // no call would let the test pass unchecked.
        EXPECT_EQ(seen, 5) << path;
    }
}

// One request as the driver received it.
struct RequestCase {
    const char* name;
    DWORD code;
    // SMART_RCV_DRIVE_DATA is used three times per disk, so the code alone does not identify a
    // request: 0 is IDENTIFY, 1 the data and 2 the thresholds.
    std::size_t order;  // among the calls of that code
    DWORD inLength;
    DWORD outLength;
    std::vector<BYTE> head;  // the first bytes of the request
};

class SmartRequestBlock : public ::testing::TestWithParam<RequestCase> {};

// Looks at what reached the driver after an ordinary query, so it covers the lengths passed with
// the call as well as the bytes of the block.
TEST_P(SmartRequestBlock, BuiltByteByByte) {
    const RequestCase& c = GetParam();
    varnok::test::World world(machine({Disk{kPlainAta, "[]", 0}}));
    world.query("QRVSG_IDESMARTAttrib");
    const auto calls = ioctls(*world.machine, c.code);
    // Stops the test before the index below can run past the end of the list.
    ASSERT_GT(calls.size(), c.order);
    const auto& call = calls[c.order];
    EXPECT_TRUE(call.succeeded);
    EXPECT_EQ(call.inLength, c.inLength);
    EXPECT_EQ(call.outLength, c.outLength);
    // The whole input must be present before its first bytes are copied out, because the copy does
    // not check the length.
    ASSERT_EQ(call.input.size(), c.inLength);
    const std::vector<BYTE> head(call.input.begin(), call.input.begin() + c.head.size());
    EXPECT_EQ(head, c.head);
    // Everything after the filled fields is zero.
    for (std::size_t i = c.head.size(); i < call.input.size(); ++i) ASSERT_EQ(call.input[i], 0) << "byte " << i;
}

// The bytes 0, 2, 0, 0 are 512 with the low byte first; RETURN STATUS transfers no data and has 0
// there. Next come features, sector count, sector number, the two cylinder bytes, drive/head and
// the command. The reply lengths are a 17-byte header plus 512 bytes of data, 529, or plus 8
// register bytes, 25. The pass-through block is 8 register bytes, a 4-byte size and 512 bytes of
// data, 524.
INSTANTIATE_TEST_SUITE_P(
    FiveCommands, SmartRequestBlock,
    ::testing::Values(
        // cBufferSize, IDEREGS, bDriveNumber
        RequestCase{"Identify", SMART_RCV_DRIVE_DATA, 0, 33, 529,
                    {0, 2, 0, 0, 0x00, 1, 0, 0, 0, 0xB0, 0xEC, 0, 0x00}},
        RequestCase{"ReturnStatus", SMART_SEND_DRIVE_COMMAND, 0, 33, 25,
                    {0, 0, 0, 0, 0xDA, 0, 0, 0x4F, 0xC2, 0xB0, 0xB0, 0, 0xFF}},
        RequestCase{"ReadData", SMART_RCV_DRIVE_DATA, 1, 33, 529,
                    {0, 2, 0, 0, 0xD0, 1, 0, 0x4F, 0xC2, 0xB0, 0xB0, 0, 0xFF}},
        RequestCase{"ReadThresholds", SMART_RCV_DRIVE_DATA, 2, 33, 529,
                    {0, 2, 0, 0, 0xD1, 1, 1, 0x4F, 0xC2, 0xB0, 0xB0, 0, 0xFF}},
        // IdeReg, DataBufferSize
        RequestCase{"ReadLog", IOCTL_IDE_PASS_THROUGH, 0, 524, 524, {0xD5, 1, 1, 0x4F, 0xC2, 0xB0, 0xB0, 0, 0, 2, 0, 0}}),
    varnok::test::caseName());

// serial is placed inside a JSON string, so the escape for a zero byte is decoded by the JSON
// parser and not by the C++ compiler.
struct SerialCase {
    const char* name;
    const char* serial;  // JSON text of the IDENTIFY serial field
    std::string expected;
};

class SerialNumber : public ::testing::TestWithParam<SerialCase> {};

// The same serial becomes the Name of the error log and the first part of an attribute's
// InstanceID, so both classes are queried and must agree.
TEST_P(SerialNumber, KeepsBlanksAndEndsAtAZeroByte) {
    const SerialCase& c = GetParam();
    varnok::test::World world(machine(
        {Disk{std::string(R"({"serial": ")") + c.serial + R"(", "attributes": [{"id": 194}]})"}}));
    const auto logs = world.query("QRVSG_IDESMARTErrorLog");
    ASSERT_EQ(logs.instances.size(), 1u);
    EXPECT_EQ(text(*logs.instances[0], "Name"), c.expected);
    const auto attributes = world.query("QRVSG_IDESMARTAttrib");
    ASSERT_EQ(attributes.instances.size(), 1u);
    EXPECT_EQ(text(*attributes.instances[0], "InstanceID"), c.expected + " 194");
}

// Leading blanks are kept, as in "  X". An empty serial gives 20 blanks, while a zero byte in
// front gives an empty name and the InstanceID " 194". FullField uses all 20 characters and so has
// no blank or zero to end it; the length of the field must do that.
INSTANTIATE_TEST_SUITE_P(
    Fields, SerialNumber,
    ::testing::Values(SerialCase{"Empty", "", std::string(20, ' ')},
                      SerialCase{"Short", "WD-123", "WD-123" + std::string(14, ' ')},
                      SerialCase{"Blanks", "  X  ", "  X" + std::string(17, ' ')},
                      SerialCase{"FullField", "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
                      SerialCase{"ZeroFirst", "\\u0000BCD", ""}, SerialCase{"ZeroSecond", "A\\u0000CD", "A"},
                      SerialCase{"ZeroFifth", "ABCD\\u0000F", "ABCD"}),
    varnok::test::caseName());

// Counts only calls that worked, so an allocation that was tried and refused does not show up as
// one that needs releasing.
std::size_t succeeded(const varnok::sim::SimMachine& machine, const std::string& api) {
    std::size_t count = 0;
    for (const auto& call : machine.calls()) count += call.api == api && call.succeeded;
    return count;
}

// Both disks get the same fault list, so each run expects two allocations and two releases. The
// failing case matters most, since the exception must not skip the release.
TEST(PassThroughBlock, ReleasedWhetherTheLogReadSucceedsOrFails) {
    for (const char* faults : {"[]", R"([{"command": "readLog", "error": 5}])"}) {
        varnok::test::World world(machine({Disk{kPlainAta, faults}, Disk{kPlainAta, faults}}));
        world.query("QRVSG_IDESMARTErrorLog");
        EXPECT_EQ(succeeded(*world.machine, "VirtualAlloc"), 2u) << faults;
        EXPECT_EQ(succeeded(*world.machine, "VirtualFree"), 2u) << faults;
        EXPECT_EQ(world.machine->openHandleCount(), 0u) << faults;
    }
}

// The fault belongs to the machine and not to a disk, so it is passed as extra JSON, which starts
// with a comma because it is added to a description already begun.
TEST(PassThroughBlock, FailedAllocationIsAFailedLogRead) {
    varnok::test::World world(machine({Disk{kPlainAta}}, R"(, "faults": {"virtualAllocFails": true})"));
    const auto outcome = world.query("QRVSG_IDESMARTErrorLog");
    EXPECT_FALSE(outcome.failed) << outcome.error;
    ASSERT_EQ(outcome.instances.size(), 1u);
    EXPECT_EQ(outcome.instances[0]->find("errorCount"), nullptr);
    // Error 8 is the Windows code for too little memory. It takes the same way as an error from
    // the drive, so the log instance is still committed without errorCount.
    EXPECT_TRUE(world.logged("SMART read log command returned fail: 8"));
    // Without a block there is nothing to send and, as the last check shows, nothing to release.
    EXPECT_TRUE(ioctls(*world.machine, IOCTL_IDE_PASS_THROUGH).empty());
    EXPECT_EQ(succeeded(*world.machine, "VirtualFree"), 0u);
}

}  // namespace
