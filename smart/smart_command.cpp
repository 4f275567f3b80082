// smartCommand: the request blocks are built byte by byte in the Windows
// layouts (SENDCMDINPARAMS, SENDCMDOUTPARAMS, ATA_PASS_THROUGH) and every
// buffer is released on every path.
#include "smart/smart_command.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "collector/byte_readers.h"
#include "collector/host_calls.h"
#include "collector/log_lines.h"
#include "collector/owned_handle.h"
#include "device/scsi_exception.h"
#include "hostapi/hostapi.h"
#include "os/win32.h"
#include "wire/bytes.h"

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

namespace ata = varnok::wire::ata;
using varnok::wire::putLittleEndian32;
using varnok::collector::textUpToZero;

// bDriveNumber is FFh for the commands whose command register has bit 4 set
// (the SMART commands), 0 for IDENTIFY DEVICE.
constexpr BYTE kDriveNumberBit = 0x10;

// The register block with its reserved byte, as IDEREGS holds it.
void putRegisters(BYTE* at, const ataRegisters& registers) {
    std::memcpy(at, registers.data(), registers.size());
    at[registers.size()] = 0;
}

// Drive/head: A0h, with bit 4 set when the low byte of (targetId - 1) is odd.
BYTE driveHead(const scsiDevice& device) {
    const BYTE target = static_cast<BYTE>(device.targetId);
    return (static_cast<BYTE>(target - 1) & 1) ? ata::kDriveHeadBase | ata::kSecondDrive : ata::kDriveHeadBase;
}

// The registers of a SMART function: its features value, the SMART
// signature in the cylinder registers and the SMART command.
ataRegisters smartRegisters(const scsiDevice& device, BYTE features, BYTE sectorCount, BYTE sectorNumber) {
    return {features, sectorCount, sectorNumber, ata::kSmartCylinderLow, ata::kSmartCylinderHigh, driveHead(device),
            ata::kSmart};
}

std::string driveCommandFailure(BYTE features, DWORD error) {
    return varnok::collector::logline::ataCommandFailed(features, error);
}

std::string readLogFailure(DWORD error) {
    return varnok::collector::logline::readLogFailed(error);
}

}  // namespace

void smartCommand::execSMARTCommand(HANDLE handle, const ataRegisters& registers, BYTE* out, DWORD length) {
    const BYTE features = registers[ata::reg::kFeatures];

    BYTE request[kRequestLength] = {};
    putLittleEndian32(request + kRequestBufferSize, kSectorSize);
    putRegisters(request + kRequestRegisters, registers);
    request[kRequestDriveNumber] = (registers[ata::reg::kCommand] & kDriveNumberBit) ? 0xFF : 0x00;

    // Header, the data and one further byte; RETURN STATUS asks for 8 data
    // bytes, which makes the 25 bytes its reply needs.
    const DWORD replyLength = length + kReplyHeaderLength + 1;
    // No memory for the reply is no failure of the drive's: the bad_alloc
    // ends the query, and the run, as out of memory.
    std::unique_ptr<BYTE[]> reply(new BYTE[replyLength]());

    DWORD code = SMART_RCV_DRIVE_DATA;
    if (features == ata::kSmartReturnStatus) {
        putLittleEndian32(request + kRequestBufferSize, 0);
        code = SMART_SEND_DRIVE_COMMAND;
    }
    DWORD returned = 0;
    if (!DeviceIoControl(handle, code, request, kRequestLength, reply.get(), replyLength, &returned, nullptr))
        throw scsiException(driveCommandFailure(features, GetLastError()));
    std::memcpy(out, reply.get() + kReplyHeaderLength, length);
}

void smartCommand::execIDEPassThrough(HANDLE handle, const ataRegisters& registers, BYTE* out, DWORD length) {
    const varnok::collector::virtualMemory block(VirtualAlloc(nullptr, kPassThroughLength, MEM_COMMIT, PAGE_READWRITE));
    if (!block)
        throw scsiException(readLogFailure(GetLastError()));

    BYTE* bytes = static_cast<BYTE*>(block.get());
    std::memset(bytes, 0, kPassThroughLength);
    putRegisters(bytes, registers);
    putLittleEndian32(bytes + kPassThroughDataSize, kSectorSize);

    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_IDE_PASS_THROUGH, bytes, kPassThroughLength, bytes, kPassThroughLength,
                         &returned, nullptr))
        throw scsiException(readLogFailure(GetLastError()));
    std::memcpy(out, bytes + kPassThroughHeaderLength, std::min<DWORD>(length, kSectorSize));
}

std::string smartCommand::getSerialNumber(const scsiDevice& device) {
    const ataRegisters registers = {0x00, 0x01, 0x00, 0x00, 0x00, driveHead(device), ata::kIdentifyDevice};
    BYTE identify[kSectorSize];
    execSMARTCommand(device.windowsHandle(), registers, identify, kSectorSize);

    // ATA stores the first character of each pair in the high byte of its word.
    char serial[ata::identify::kSerialLength];
    for (std::size_t i = 0; i < sizeof serial; ++i)
        serial[i] = static_cast<char>(identify[ata::identify::kSerial + (i ^ 1)]);
    return textUpToZero(serial, sizeof serial);
}

int smartCommand::getSMARTStatus(const scsiDevice& device) {
    const ataRegisters registers = smartRegisters(device, ata::kSmartReturnStatus, 0x00, 0x00);
    BYTE status[kStatusLength];
    execSMARTCommand(device.windowsHandle(), registers, status, kStatusLength);

    const BYTE low = status[ata::reg::kCylinderLow];
    const BYTE high = status[ata::reg::kCylinderHigh];
    if (low == ata::kExceededCylinderLow && high == ata::kExceededCylinderHigh)
        return 1;
    if (low == ata::kSmartCylinderLow && high == ata::kSmartCylinderHigh)
        return 0;
    varnok::collector::coreLog(3, "SMART Status return something I didn't recognize...");
    return 0;
}

void smartCommand::readSMARTSector(const scsiDevice& device, BYTE features, BYTE sectorNumber, BYTE* out,
                                   std::size_t start, std::size_t length) {
    BYTE sector[kSectorSize];
    execSMARTCommand(device.windowsHandle(), smartRegisters(device, features, 0x01, sectorNumber), sector,
                     kSectorSize);
    std::memcpy(out, sector + start, length);
}

void smartCommand::readSMARTData(const scsiDevice& device, BYTE* out) {
    readSMARTSector(device, ata::kSmartReadData, 0x00, out, ata::smartData::kBlockStart, kSmartDataLength);
}

void smartCommand::readSMARTThresholds(const scsiDevice& device, BYTE* out) {
    readSMARTSector(device, ata::kSmartReadThresholds, 0x01, out, ata::thresholds::kBlockStart, kThresholdLength);
}

void smartCommand::readSMARTErrorLog(const scsiDevice& device, BYTE* out) {
    execIDEPassThrough(device.windowsHandle(), smartRegisters(device, ata::kSmartReadLog, 0x01, ata::kSummaryErrorLog),
                       out, kSectorSize);
}
