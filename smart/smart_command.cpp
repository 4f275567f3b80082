// smartCommand: the request blocks are built byte by byte in the Windows
// layouts (SENDCMDINPARAMS, SENDCMDOUTPARAMS, ATA_PASS_THROUGH) and every
// buffer is released on every path.
#include "smart/smart_command.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>

#include "collector/host_calls.h"
#include "device/scsi_exception.h"
#include "hostapi/hostapi.h"
#include "os/win32.h"

namespace {

// SENDCMDINPARAMS: cBufferSize, irDriveRegs, bDriveNumber, reserved, bBuffer.
constexpr DWORD kRequestLength = 33;
constexpr std::size_t kRequestBufferSize = 0;
constexpr std::size_t kRequestRegisters = 4;
constexpr std::size_t kRequestDriveNumber = 12;
// SENDCMDOUTPARAMS: cBufferSize and DriverStatus, then the data.
constexpr DWORD kReplyHeaderLength = 16;
// ATA_PASS_THROUGH: IdeReg, DataBufferSize, DataBuffer.
constexpr std::size_t kPassThroughDataSize = 8;
constexpr DWORD kPassThroughHeaderLength = 12;
constexpr DWORD kPassThroughLength = kPassThroughHeaderLength + smartCommand::kSectorSize;

static_assert(sizeof(SENDCMDINPARAMS) == kRequestLength, "drive-command request layout");
static_assert(offsetof(SENDCMDINPARAMS, irDriveRegs) == kRequestRegisters, "drive-command request layout");
static_assert(offsetof(SENDCMDINPARAMS, bDriveNumber) == kRequestDriveNumber, "drive-command request layout");
static_assert(offsetof(SENDCMDOUTPARAMS, bBuffer) == kReplyHeaderLength, "drive-command reply layout");
static_assert(offsetof(ATA_PASS_THROUGH, DataBufferSize) == kPassThroughDataSize, "pass-through layout");
static_assert(offsetof(ATA_PASS_THROUGH, DataBuffer) == kPassThroughHeaderLength, "pass-through layout");

constexpr BYTE kFeaturesReturnStatus = 0xDA;
constexpr BYTE kFeaturesReadData = 0xD0;
constexpr BYTE kFeaturesReadThresholds = 0xD1;
constexpr BYTE kFeaturesReadLog = 0xD5;
constexpr BYTE kCommandSmart = 0xB0;
constexpr BYTE kCommandIdentify = 0xEC;
constexpr BYTE kSmartCylinderLow = 0x4F;
constexpr BYTE kSmartCylinderHigh = 0xC2;
constexpr BYTE kSummaryErrorLog = 0x01;

constexpr std::size_t kRegFeatures = 0;
constexpr std::size_t kRegCylinderLow = 3;
constexpr std::size_t kRegCylinderHigh = 4;
constexpr std::size_t kRegCommand = 6;

constexpr std::size_t kSerialOffset = 20;  // identify words 10..19
constexpr std::size_t kSerialLength = 20;

void putLong(BYTE* at, DWORD value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(value >> (8 * i));
}

// The register block with its reserved byte, as IDEREGS holds it.
void putRegisters(BYTE* at, const ataRegisters& registers) {
    std::memcpy(at, registers.data(), registers.size());
    at[registers.size()] = 0;
}

// Drive/head: A0h, with bit 4 set when the low byte of (targetId - 1) is odd.
BYTE driveHead(const scsiDevice& device) {
    const BYTE target = static_cast<BYTE>(device.targetId);
    return static_cast<BYTE>(0xA0 | ((static_cast<BYTE>(target - 1) & 1) << 4));
}

std::string driveCommandFailure(BYTE features, DWORD error) {
    std::ostringstream text;
    text << "ATA " << std::hex << static_cast<unsigned>(features) << "command returned fail: " << error;
    return text.str();
}

std::string readLogFailure(DWORD error) {
    return "SMART read log command returned fail: " + std::to_string(error);
}

// A block of committed read/write virtual memory, released when it goes.
class virtualBlock {
public:
    explicit virtualBlock(SIZE_T size) : m_address(VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE)) {}
    ~virtualBlock() {
        if (m_address) VirtualFree(m_address, 0, MEM_RELEASE);
    }
    virtualBlock(const virtualBlock&) = delete;
    virtualBlock& operator=(const virtualBlock&) = delete;

    BYTE* bytes() const { return static_cast<BYTE*>(m_address); }

private:
    LPVOID m_address;
};

}  // namespace

void smartCommand::execSMARTCommand(HANDLE handle, const ataRegisters& registers, BYTE* out, DWORD length) {
    const BYTE features = registers[kRegFeatures];

    BYTE request[kRequestLength] = {};
    putLong(request + kRequestBufferSize, kSectorSize);
    putRegisters(request + kRequestRegisters, registers);
    request[kRequestDriveNumber] = (registers[kRegCommand] & 0x10) ? 0xFF : 0x00;

    // Header, the data and one further byte; RETURN STATUS asks for 8 data
    // bytes, which makes the 25 bytes its reply needs.
    const DWORD replyLength = length + kReplyHeaderLength + 1;
    std::unique_ptr<BYTE[]> reply(new (std::nothrow) BYTE[replyLength]());
    if (!reply)
        throw scsiException(driveCommandFailure(features, ERROR_NOT_ENOUGH_MEMORY));

    DWORD code = SMART_RCV_DRIVE_DATA;
    if (features == kFeaturesReturnStatus) {
        putLong(request + kRequestBufferSize, 0);
        code = SMART_SEND_DRIVE_COMMAND;
    }
    DWORD returned = 0;
    if (!DeviceIoControl(handle, code, request, kRequestLength, reply.get(), replyLength, &returned, nullptr))
        throw scsiException(driveCommandFailure(features, GetLastError()));
    std::memcpy(out, reply.get() + kReplyHeaderLength, length);
}

void smartCommand::execIDEPassThrough(HANDLE handle, const ataRegisters& registers, BYTE* out, DWORD length) {
    virtualBlock block(kPassThroughLength);
    if (!block.bytes())
        throw scsiException(readLogFailure(GetLastError()));

    BYTE* bytes = block.bytes();
    std::memset(bytes, 0, kPassThroughLength);
    putRegisters(bytes, registers);
    putLong(bytes + kPassThroughDataSize, kSectorSize);

    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_IDE_PASS_THROUGH, bytes, kPassThroughLength, bytes, kPassThroughLength,
                         &returned, nullptr))
        throw scsiException(readLogFailure(GetLastError()));
    std::memcpy(out, bytes + kPassThroughHeaderLength, std::min<DWORD>(length, kSectorSize));
}

std::string smartCommand::getSerialNumber(const scsiDevice& device) {
    const ataRegisters registers = {0x00, 0x01, 0x00, 0x00, 0x00, driveHead(device), kCommandIdentify};
    BYTE identify[kSectorSize];
    execSMARTCommand(device.windowsHandle(), registers, identify, kSectorSize);

    // ATA stores the first character of each pair in the high byte of its word.
    std::string serial;
    for (std::size_t i = 0; i < kSerialLength; ++i) {
        const char c = static_cast<char>(identify[kSerialOffset + (i ^ 1)]);
        if (c == '\0')
            break;
        serial += c;
    }
    return serial;
}

int smartCommand::getSMARTStatus(const scsiDevice& device) {
    const ataRegisters registers = {kFeaturesReturnStatus, 0x00, 0x00, kSmartCylinderLow, kSmartCylinderHigh,
                                    driveHead(device), kCommandSmart};
    BYTE status[kStatusLength];
    execSMARTCommand(device.windowsHandle(), registers, status, kStatusLength);

    const BYTE low = status[kRegCylinderLow];
    const BYTE high = status[kRegCylinderHigh];
    if (low == 0xF4 && high == 0x2C)
        return 1;
    if (low == kSmartCylinderLow && high == kSmartCylinderHigh)
        return 0;
    varnok::collector::coreLog(3, "SMART Status return something I didn't recognize...");
    return 0;
}

void smartCommand::readSMARTData(const scsiDevice& device, BYTE* out) {
    const ataRegisters registers = {kFeaturesReadData, 0x01, 0x00, kSmartCylinderLow, kSmartCylinderHigh,
                                    driveHead(device), kCommandSmart};
    BYTE sector[kSectorSize];
    execSMARTCommand(device.windowsHandle(), registers, sector, kSectorSize);
    std::memcpy(out, sector + 2, kSmartDataLength);
}

void smartCommand::readSMARTThresholds(const scsiDevice& device, BYTE* out) {
    const ataRegisters registers = {kFeaturesReadThresholds, 0x01, 0x01, kSmartCylinderLow, kSmartCylinderHigh,
                                    driveHead(device), kCommandSmart};
    BYTE sector[kSectorSize];
    execSMARTCommand(device.windowsHandle(), registers, sector, kSectorSize);
    std::memcpy(out, sector + 2, kThresholdLength);
}

void smartCommand::readSMARTErrorLog(const scsiDevice& device, BYTE* out) {
    const ataRegisters registers = {kFeaturesReadLog, 0x01, kSummaryErrorLog, kSmartCylinderLow, kSmartCylinderHigh,
                                    driveHead(device), kCommandSmart};
    execIDEPassThrough(device.windowsHandle(), registers, out, kSectorSize);
}
