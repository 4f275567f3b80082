// The simulated ATA disk as a Windows caller meets it: the sectors it builds
// from a description, its checks of the request blocks, and aborted commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/win32.h"
#include "smart_fixture.h"
#include "tests/support/case_name.h"

using smarttest::Disk;
using smarttest::machine;

namespace {

// Opens a simulated physical drive through CreateFileA and sends it SMART and IDE requests with
// DeviceIoControl, as a Windows program would. The helpers lay out the request blocks byte by
// byte, the fixture holds the machine and the drive handle and cuts replies to the returned
// length, and the tests compare single bytes at fixed offsets. Two kinds of failure are kept
// apart: a request the driver rejects makes the call itself fail, while a command the drive aborts
// succeeds as a call and reports the error inside its reply.
typedef std::vector<std::uint8_t> Bytes;

// SENDCMDINPARAMS for the registers; 33 bytes unless cut.
Bytes driveRequest(std::uint32_t bufferSize, const Bytes& registers, std::size_t length = 33) {
    Bytes request(33, 0);
    for (int i = 0; i < 4; ++i) request[i] = std::uint8_t(bufferSize >> (8 * i));
    for (std::size_t i = 0; i < registers.size(); ++i) request[4 + i] = registers[i];
    request.resize(length);
    return request;
}

class DriveFixture : public ::testing::Test {
protected:
    void open(const std::string& ata, const std::string& faults = "[]") {
        // The machine must exist before CreateFileA, which looks for the drive in it.
        world.reset(new varnok::test::World(machine({Disk{ata, faults}})));
        handle = CreateFileA("\\\\.\\PHYSICALDRIVE0", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the handle is closed while its machine still
        // exists. Without open there is no machine and nothing to close.
        if (world) CloseHandle(handle);
    }

    // Sends it; the reply or, on failure, an empty list and the error.
    Bytes call(DWORD code, Bytes request, DWORD outLength, DWORD* error = nullptr) {
        // The filler 0xEE keeps bytes the call did not write from passing as expected zeros.
        Bytes reply(outLength, 0xEE);
        DWORD returned = 0;
        if (!DeviceIoControl(handle, code, request.data(), static_cast<DWORD>(request.size()), reply.data(), outLength,
                             &returned, nullptr)) {
            if (error) *error = GetLastError();
            return Bytes();
        }
        reply.resize(returned);
        return reply;
    }

    // A reply is a 16-byte header and 512 data bytes, 528 in all; the output size of 529 also
    // counts the placeholder byte that ends the structure. A reply of the wrong size fails the
    // test but yields 512 zeros, so the callers' fixed offsets stay in range.
    Bytes sector(const Bytes& registers) {
        Bytes reply = call(SMART_RCV_DRIVE_DATA, driveRequest(512, registers), 529);
        EXPECT_EQ(reply.size(), 528u);
        return reply.size() == 528 ? Bytes(reply.begin() + 16, reply.end()) : Bytes(512, 0);
    }

    std::unique_ptr<varnok::test::World> world;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

// Adds the bytes modulo 256. A sector with a correct checksum byte gives 0.
unsigned sum(const Bytes& sector) {
    unsigned total = 0;
    for (std::uint8_t b : sector) total += b;
    return total & 0xFF;
}

TEST_F(DriveFixture, IdentifyStringsAreStoredWithTheirCharactersSwapped) {
    open(R"({"serial": "SN12345", "model": "QRV Disk", "firmware": "FW1"})");
    const Bytes identify = sector({0, 1, 0, 0, 0, 0xA0, 0xEC});
    // Text is padded with spaces and then swapped in pairs: "SN", "12", "34", "5 " become "NS",
    // "21", "43", " 5".
    EXPECT_EQ(std::string(identify.begin() + 20, identify.begin() + 40), "NS2143 5" + std::string(12, ' '));
    EXPECT_EQ(std::string(identify.begin() + 46, identify.begin() + 54), "WF 1    ");
    EXPECT_EQ(std::string(identify.begin() + 54, identify.begin() + 64), "RQ ViDks  ");
    EXPECT_EQ(identify[510], 0xA5);
    EXPECT_EQ(sum(identify), 0u);
}

// Attributes take 12 bytes each from offset 2, in the order of the list, and the threshold sector
// uses the same slots. The entry with id 0 keeps its slot empty, so attribute 194 lies at 2 + 2 *
// 12 = 26.
TEST_F(DriveFixture, SmartDataAndThresholdSectorsFromTheAttributeList) {
    open(R"({"offlineCollectionStatus": "0x82", "selftestExecutionStatus": 7, "attributes": [
        {"id": 5, "flags": "0x1233", "value": 100, "worst": 99, "raw": "0x010203", "threshold": 36},
        {"id": 0},
        {"id": 194, "raw": [1, 2, 3, 4, 5, 6], "threshold": 9}]})");
    const Bytes data = sector({0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0});
    // Numbers are stored low byte first: flags 0x1233 as 0x33, 0x12 and raw 0x010203 as 3, 2, 1.
    EXPECT_EQ(Bytes(data.begin() + 2, data.begin() + 14), (Bytes{5, 0x33, 0x12, 100, 99, 3, 2, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(data.begin() + 14, data.begin() + 26), Bytes(12, 0));
    // A raw value given as a list is stored in list order, and fields left out are zero.
    EXPECT_EQ(Bytes(data.begin() + 26, data.begin() + 38), (Bytes{194, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0}));
    EXPECT_EQ(data[362], 0x82);
    EXPECT_EQ(data[363], 7);
    EXPECT_EQ(sum(data), 0u);

    const Bytes thresholds = sector({0xD1, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0});
    EXPECT_EQ(Bytes(thresholds.begin() + 2, thresholds.begin() + 4), (Bytes{5, 36}));
    EXPECT_EQ(Bytes(thresholds.begin() + 26, thresholds.begin() + 28), (Bytes{194, 9}));
    EXPECT_EQ(sum(thresholds), 0u);
}

TEST_F(DriveFixture, SummaryErrorLogLayout) {
    open(R"({"errorLog": {"index": 3, "count": 300, "structures": [{"slot": 2,
        "error": {"errorReg": "0x40", "status": "0x51", "state": 4, "lifeHours": 258},
        "commands": [{"command": "0xc8", "timestampMs": 16909060}, {}, {}, {}, {"features": 6}]}]}})");
    const Bytes log = sector({0xD5, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0});
    // Five structures of 90 bytes follow the two leading bytes, so slot 2 starts at 182. Each has
    // five commands of 12 bytes, then 30 bytes for the error from offset 60.
    const std::size_t s = 2 + 90 * 2;
    EXPECT_EQ(log[1], 3);
    // The timestamp 16909060 is 0x01020304, stored low byte first as 4, 3, 2, 1.
    EXPECT_EQ(Bytes(log.begin() + s, log.begin() + s + 12), (Bytes{0, 0, 0, 0, 0, 0, 0, 0xc8, 4, 3, 2, 1}));
    EXPECT_EQ(log[s + 12 * 4 + 1], 6);
    EXPECT_EQ(log[s + 60 + 1], 0x40);
    EXPECT_EQ(log[s + 60 + 7], 0x51);
    EXPECT_EQ(log[s + 60 + 27], 4);
    EXPECT_EQ(Bytes(log.begin() + s + 88, log.begin() + s + 90), (Bytes{2, 1}));
    // The count 300 is 256 + 44, stored as 44, 1 right after the fifth structure, at 2 + 5 * 90 =
    // 452.
    EXPECT_EQ(Bytes(log.begin() + 452, log.begin() + 454), (Bytes{44, 1}));
    EXPECT_EQ(sum(log), 0u);
}

// This command returns no sector, so the buffer size is 0 and the reply is the 16-byte header with
// 8 register bytes. The drive's answer is in the two cylinder registers, low one first.
TEST_F(DriveFixture, ReturnStatusAnswersInTheReplyRegisters) {
    open(R"({"smartStatus": ["0x12", "0x34"]})");
    const Bytes reply = call(SMART_SEND_DRIVE_COMMAND, driveRequest(0, {0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0}), 25);
    ASSERT_EQ(reply.size(), 24u);
    EXPECT_EQ(reply[0], 8);                  // cBufferSize
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.begin() + 6), (Bytes{0, 0}));  // no driver or IDE error
    EXPECT_EQ(reply[16 + 3], 0x12);
    EXPECT_EQ(reply[16 + 4], 0x34);
}

struct MalformedCase {
    const char* name;
    DWORD code;
    Bytes request;
    DWORD outLength;
    DWORD error;
};

class MalformedRequest : public DriveFixture, public ::testing::WithParamInterface<MalformedCase> {};

// The drive has no faults configured, so the error has to come from the checks on the request.
TEST_P(MalformedRequest, FailsAsTheDriverFailsIt) {
    open("{}");
    DWORD error = 0;
    EXPECT_TRUE(call(GetParam().code, GetParam().request, GetParam().outLength, &error).empty());
    EXPECT_EQ(error, GetParam().error);
}

const Bytes kReadData = {0xD0, 1, 0, 0x4F, 0xC2, 0xA0, 0xB0};

// The registers come first, the data size is at byte 8 with its low byte first, and the data
// starts at byte 12, which makes 12 + 512 = 524.
Bytes passThrough(const Bytes& registers, std::uint32_t dataSize, std::size_t length = 524) {
    Bytes block(length, 0);
    for (std::size_t i = 0; i < registers.size(); ++i) block[i] = registers[i];
    for (int i = 0; i < 4; ++i) block[8 + i] = std::uint8_t(dataSize >> (8 * i));
    return block;
}

// Output buffers that are too small give 122 and bad requests give 87. The output sizes 527 and 23
// are one byte below the full replies of 528 and 24.
INSTANTIATE_TEST_SUITE_P(
    Checks, MalformedRequest,
    ::testing::Values(
        MalformedCase{"short input", SMART_RCV_DRIVE_DATA, driveRequest(512, kReadData, 31), 529, 87},
        MalformedCase{"no room for the sector", SMART_RCV_DRIVE_DATA, driveRequest(512, kReadData), 527,
                      122},
        MalformedCase{"buffer size too small", SMART_RCV_DRIVE_DATA, driveRequest(256, kReadData), 529,
                      87},
        MalformedCase{"status through the receive call", SMART_RCV_DRIVE_DATA,
                      driveRequest(512, {0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0}), 529, 87},
        MalformedCase{"data through the send call", SMART_SEND_DRIVE_COMMAND, driveRequest(0, kReadData),
                      529, 87},
        MalformedCase{"status with a buffer size", SMART_SEND_DRIVE_COMMAND,
                      driveRequest(512, {0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0}), 25, 87},
        MalformedCase{"no room for the status", SMART_SEND_DRIVE_COMMAND,
                      driveRequest(0, {0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0}), 23, 122},
        MalformedCase{"pass-through data size beyond the block", IOCTL_IDE_PASS_THROUGH,
                      passThrough({0xD5, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0}, 600), 524, 87},
        MalformedCase{"pass-through data size below the sector", IOCTL_IDE_PASS_THROUGH,
                      passThrough({0xD5, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0}, 256), 524, 87}),
    varnok::test::caseName());

TEST_F(DriveFixture, CommandsTheDriveRefusesAreAborted) {
    open(R"({"errorLog": {"index": 1, "count": 1, "structures": [{"slot": 0, "error": {"errorReg": 1}}]}})");
    // SMART READ DATA without the SMART cylinder values.
    Bytes reply = call(SMART_RCV_DRIVE_DATA, driveRequest(512, {0xD0, 1, 0, 0, 0, 0xA0, 0xB0}), 529);
    // Only the header comes back, without a sector, so callers must look at its error bytes before
    // reading data.
    ASSERT_EQ(reply.size(), 16u);
    EXPECT_EQ(reply[4], 1);     // bDriverError: the drive reported an error
    EXPECT_EQ(reply[5], 0x04);  // bIDEError: aborted

    // READ LOG of another log address, and the summary log itself.
    for (std::uint8_t address : {0x02, 0x01}) {
        const Bytes block = call(IOCTL_IDE_PASS_THROUGH, passThrough({0xD5, 1, address, 0x4F, 0xC2, 0xA0, 0xB0}, 512),
                                 524);
        const bool aborted = address != 0x01;
        ASSERT_EQ(block.size(), aborted ? 12u : 524u) << int(address);
        EXPECT_EQ(block[0], aborted ? 0x04 : 0x00) << int(address);  // error register
        // The aborted status 0x51 is the normal 0x50 with the error bit, 0x01, set.
        EXPECT_EQ(block[6], aborted ? 0x51 : 0x50) << int(address);  // status register
        if (!aborted) {
            EXPECT_EQ(block[12 + 1], 1);  // the log's index
        }
    }
}

TEST_F(DriveFixture, UnitFaultsStrikeTheirCommandOnly) {
    open("{}", R"([{"command": "readThresholds", "error": 31, "times": 1}])");
    const Bytes thresholds = {0xD1, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0};
    // Reading the data first shows that another command neither fails nor uses up the single
    // fault, which then hits the first threshold read and spares the second.
    EXPECT_EQ(call(SMART_RCV_DRIVE_DATA, driveRequest(512, kReadData), 529).size(), 528u);
    DWORD error = 0;
    EXPECT_TRUE(call(SMART_RCV_DRIVE_DATA, driveRequest(512, thresholds), 529, &error).empty());
    EXPECT_EQ(error, 31u);
    EXPECT_EQ(call(SMART_RCV_DRIVE_DATA, driveRequest(512, thresholds), 529).size(), 528u);
}

}  // namespace
