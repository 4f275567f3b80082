// The simulated ATA disk. Requests arrive as the bytes of SENDCMDINPARAMS or
// ATA_PASS_THROUGH; they are checked as the Windows disk and port drivers
// check them, then executed by a drive that knows IDENTIFY DEVICE and the
// SMART functions RETURN STATUS, READ DATA, READ ATTRIBUTE THRESHOLDS and
// READ LOG (summary error log). A command the drive does not take is aborted:
// the call succeeds and the reply carries the abort, as on a real drive.
#include "os/sim/ata_drive.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace varnok::sim {

namespace {

constexpr DWORD kSector = 512;
// SENDCMDINPARAMS without its one-byte bBuffer; SENDCMDOUTPARAMS header.
constexpr DWORD kDriveRequestLength = 32;
constexpr DWORD kDriveReplyHeader = 16;
// ATA_PASS_THROUGH: IdeReg, DataBufferSize, then the data.
constexpr DWORD kPassThroughHeader = 12;
constexpr DWORD kRegisterLength = 8;

constexpr BYTE kIdentify = 0xEC;
constexpr BYTE kSmart = 0xB0;
constexpr BYTE kReadData = 0xD0;
constexpr BYTE kReadThresholds = 0xD1;
constexpr BYTE kReadLog = 0xD5;
constexpr BYTE kReturnStatus = 0xDA;
constexpr BYTE kSummaryErrorLog = 0x01;

// Status and error registers after a command.
constexpr BYTE kStatusReady = 0x50;         // DRDY, DSC
constexpr BYTE kStatusReadyError = 0x51;    // DRDY, DSC, ERR
constexpr BYTE kErrorAborted = 0x04;        // ABRT
constexpr BYTE kSmartIdeError = 0x01;       // DriverStatus.bDriverError of a failed drive command

struct Registers {
    BYTE features = 0;
    BYTE sectorCount = 0;
    BYTE sectorNumber = 0;
    BYTE cylinderLow = 0;
    BYTE cylinderHigh = 0;
    BYTE driveHead = 0;
    BYTE command = 0;
};

Registers readRegisters(const BYTE* at) {
    Registers r;
    r.features = at[0];
    r.sectorCount = at[1];
    r.sectorNumber = at[2];
    r.cylinderLow = at[3];
    r.cylinderHigh = at[4];
    r.driveHead = at[5];
    r.command = at[6];
    return r;
}

void writeRegisters(BYTE* at, const Registers& r) {
    const BYTE bytes[kRegisterLength] = {r.features,     r.sectorCount, r.sectorNumber, r.cylinderLow,
                                         r.cylinderHigh, r.driveHead,   r.command,      0};
    std::memcpy(at, bytes, kRegisterLength);
}

DWORD readLong(const BYTE* at) {
    return static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) | (static_cast<DWORD>(at[2]) << 16) |
           (static_cast<DWORD>(at[3]) << 24);
}

void writeWord(BYTE* at, unsigned value) {
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
}

void writeLong(BYTE* at, DWORD value) {
    writeWord(at, value & 0xFFFF);
    writeWord(at + 2, value >> 16);
}

// Byte 511 makes the sector sum to zero modulo 256.
void setChecksum(Bytes& sector) {
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < kSector; ++i) sum += sector[i];
    sector[kSector - 1] = static_cast<BYTE>(0x100 - (sum & 0xFF));
}

// An IDENTIFY string: blank padded to width, the two characters of each word
// swapped (the first one goes into the high byte).
void putAtaString(Bytes& sector, std::size_t offset, const std::string& text, std::size_t width) {
    std::string padded = text;
    padded.resize(width, ' ');
    for (std::size_t i = 0; i < width; ++i) sector[offset + (i ^ 1)] = static_cast<BYTE>(padded[i]);
}

Bytes identifySector(const AtaDescription& ata) {
    if (ata.identifyHex) return *ata.identifyHex;
    Bytes sector(kSector, 0);
    writeWord(&sector[0], 0x0040);          // fixed device
    putAtaString(sector, 20, ata.serial, 20);   // words 10-19
    putAtaString(sector, 46, ata.firmware, 8);  // words 23-26
    putAtaString(sector, 54, ata.model, 40);    // words 27-46
    writeWord(&sector[2 * 49], 0x0200);     // LBA supported
    writeWord(&sector[2 * 82], 0x0001);     // SMART feature set supported
    writeWord(&sector[2 * 83], 0x4000);
    writeWord(&sector[2 * 84], 0x4001);     // SMART error logging supported
    writeWord(&sector[2 * 85], 0x0001);     // SMART enabled
    writeWord(&sector[2 * 86], 0x0000);
    writeWord(&sector[2 * 87], 0x4001);
    sector[510] = 0xA5;                     // integrity word: signature, then checksum
    setChecksum(sector);
    return sector;
}

Bytes smartDataSector(const AtaDescription& ata) {
    if (ata.smartDataHex) return *ata.smartDataHex;
    Bytes sector(kSector, 0);
    writeWord(&sector[0], 0x0010);  // data structure revision
    for (std::size_t slot = 0; slot < ata.attributes.size() && slot < 30; ++slot) {
        const AtaAttribute& a = ata.attributes[slot];
        BYTE* entry = &sector[2 + 12 * slot];
        entry[0] = a.id;
        writeWord(entry + 1, a.flags);
        entry[3] = a.value;
        entry[4] = a.worst;
        std::memcpy(entry + 5, a.raw.data(), a.raw.size());
    }
    sector[362] = ata.offlineCollectionStatus;
    sector[363] = ata.selftestExecutionStatus;
    writeWord(&sector[368], 0x0003);  // SMART capability: saves data, supports autosave
    sector[370] = 0x01;               // error logging supported
    setChecksum(sector);
    return sector;
}

Bytes thresholdSector(const AtaDescription& ata) {
    if (ata.thresholdsHex) return *ata.thresholdsHex;
    Bytes sector(kSector, 0);
    writeWord(&sector[0], 0x0010);
    for (std::size_t slot = 0; slot < ata.attributes.size() && slot < 30; ++slot) {
        sector[2 + 12 * slot] = ata.attributes[slot].id;
        sector[2 + 12 * slot + 1] = ata.attributes[slot].threshold;
    }
    setChecksum(sector);
    return sector;
}

Bytes summaryErrorLog(const AtaDescription& ata) {
    if (ata.errorLogHex) return *ata.errorLogHex;
    Bytes sector(kSector, 0);
    sector[0] = 0x01;  // log version
    sector[1] = ata.errorLog.index;
    for (const AtaErrorStructure& s : ata.errorLog.structures) {
        BYTE* structure = &sector[2 + 90 * s.slot];
        for (std::size_t c = 0; c < s.commands.size(); ++c) {
            const AtaCommandRegisters& r = s.commands[c];
            BYTE* command = structure + 12 * c;
            command[0] = r.deviceControl;
            command[1] = r.features;
            command[2] = r.sectorCount;
            command[3] = r.lbaLow;
            command[4] = r.lbaMid;
            command[5] = r.lbaHigh;
            command[6] = r.device;
            command[7] = r.command;
            writeLong(command + 8, r.timestampMs);
        }
        const AtaErrorRegisters& e = s.error;
        BYTE* error = structure + 60;
        error[1] = e.errorReg;
        error[2] = e.sectorCount;
        error[3] = e.lbaLow;
        error[4] = e.lbaMid;
        error[5] = e.lbaHigh;
        error[6] = e.device;
        error[7] = e.status;
        error[27] = e.state;
        writeWord(error + 28, e.lifeHours);
    }
    writeWord(&sector[452], ata.errorLog.count);
    setChecksum(sector);
    return sector;
}

// The fault command name of a request, empty for one the drive does not know.
std::string commandName(const Registers& r) {
    if (r.command == kIdentify) return "identify";
    if (r.command != kSmart) return std::string();
    switch (r.features) {
    case kReturnStatus: return "smartStatus";
    case kReadData: return "readData";
    case kReadThresholds: return "readThresholds";
    case kReadLog: return "readLog";
    default: return std::string();
    }
}

// Data bytes a command moves to the host.
DWORD dataLength(const Registers& r) {
    if (r.command == kIdentify) return kSector;
    if (r.command != kSmart) return 0;
    if (r.features == kReadData || r.features == kReadThresholds) return kSector;
    if (r.features == kReadLog) return kSector * r.sectorCount;
    return 0;
}

// What the drive does with one command.
struct Execution {
    bool aborted = false;
    Bytes data;           // data-in commands
    Registers registers;  // the task file afterwards
};

Execution execute(const AtaDescription& ata, const Registers& request) {
    Execution done;
    done.registers = request;
    done.registers.features = 0;  // error register
    done.registers.command = kStatusReady;

    const bool smartCylinders = request.cylinderLow == 0x4F && request.cylinderHigh == 0xC2;
    if (request.command == kIdentify) {
        done.data = identifySector(ata);
    } else if (request.command == kSmart && smartCylinders && request.features == kReturnStatus) {
        done.registers.cylinderLow = ata.statusLow;
        done.registers.cylinderHigh = ata.statusHigh;
    } else if (request.command == kSmart && smartCylinders && request.features == kReadData) {
        done.data = smartDataSector(ata);
    } else if (request.command == kSmart && smartCylinders && request.features == kReadThresholds) {
        done.data = thresholdSector(ata);
    } else if (request.command == kSmart && smartCylinders && request.features == kReadLog &&
               request.sectorNumber == kSummaryErrorLog && request.sectorCount == 1) {
        done.data = summaryErrorLog(ata);
    } else {
        done.aborted = true;
        done.registers.features = kErrorAborted;
        done.registers.command = kStatusReadyError;
    }
    return done;
}

AtaReply failure(DWORD error) { return AtaReply{false, error, 0}; }

// The unit's fault for this command, if one strikes.
const UnitFault* strike(FaultCounter& faults, const Registers& request) {
    const std::string name = commandName(request);
    if (name.empty()) return nullptr;
    const UnitFault* fault = faults.strike(name);
    return fault && fault->error ? fault : nullptr;
}

// SMART_SEND_DRIVE_COMMAND (non-data SMART functions) and SMART_RCV_DRIVE_DATA
// (IDENTIFY DEVICE and the data-in SMART functions).
AtaReply driveCommand(const AtaDescription& ata, DWORD code, const BYTE* in, DWORD inSize, BYTE* out,
                      DWORD outSize, FaultCounter& faults) {
    if (!in || inSize < kDriveRequestLength) return failure(ERROR_INVALID_PARAMETER);
    const DWORD bufferSize = readLong(in);
    const Registers request = readRegisters(in + 4);

    const bool receive = code == SMART_RCV_DRIVE_DATA;
    const bool dataIn = request.command == kIdentify ||
                        (request.command == kSmart && (request.features == kReadData ||
                                                       request.features == kReadThresholds ||
                                                       request.features == kReadLog));
    // Data-in commands go through the receive call, the others through send.
    if (receive != dataIn || (request.command != kIdentify && request.command != kSmart))
        return failure(ERROR_INVALID_PARAMETER);
    const DWORD length = receive ? dataLength(request) : kRegisterLength;
    if (receive ? bufferSize < length || length == 0 : bufferSize != 0) return failure(ERROR_INVALID_PARAMETER);
    if (!out || outSize < kDriveReplyHeader + length) return failure(ERROR_INSUFFICIENT_BUFFER);

    if (const UnitFault* fault = strike(faults, request)) return failure(*fault->error);

    const Execution done = execute(ata, request);
    std::memset(out, 0, kDriveReplyHeader);
    if (done.aborted) {
        out[4] = kSmartIdeError;  // DriverStatus.bDriverError
        out[5] = kErrorAborted;   // DriverStatus.bIDEError
        return AtaReply{true, 0, kDriveReplyHeader};
    }
    writeLong(out, length);
    if (receive) {
        std::memset(out + kDriveReplyHeader, 0, length);
        std::memcpy(out + kDriveReplyHeader, done.data.data(), std::min<std::size_t>(length, done.data.size()));
    } else {
        writeRegisters(out + kDriveReplyHeader, done.registers);
    }
    return AtaReply{true, 0, kDriveReplyHeader + length};
}

// IOCTL_IDE_PASS_THROUGH: any command, data in, one buffer for both ways.
AtaReply idePassThrough(const AtaDescription& ata, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                        FaultCounter& faults) {
    if (!in || !out || inSize < kPassThroughHeader || outSize < kPassThroughHeader)
        return failure(ERROR_INVALID_PARAMETER);
    const Registers request = readRegisters(in);
    const DWORD bufferSize = readLong(in + 8);
    if (bufferSize > inSize - kPassThroughHeader || bufferSize > outSize - kPassThroughHeader ||
        bufferSize < dataLength(request))
        return failure(ERROR_INVALID_PARAMETER);

    if (const UnitFault* fault = strike(faults, request)) return failure(*fault->error);

    // in and out may be the same block: the request is read in full before
    // the reply is written.
    const Execution done = execute(ata, request);
    writeRegisters(out, done.registers);
    std::memset(out + kPassThroughHeader, 0, bufferSize);
    const DWORD moved = done.aborted ? 0 : std::min<DWORD>(bufferSize, static_cast<DWORD>(done.data.size()));
    if (moved > 0) std::memcpy(out + kPassThroughHeader, done.data.data(), moved);
    writeLong(out + 8, moved);
    return AtaReply{true, 0, kPassThroughHeader + moved};
}

}  // namespace

AtaReply ataDeviceIoControl(const UnitDescription& unit, DWORD code, const BYTE* in, DWORD inSize, BYTE* out,
                            DWORD outSize, FaultCounter& faults) {
    if (!unit.ata) return failure(ERROR_INVALID_FUNCTION);
    switch (code) {
    case SMART_SEND_DRIVE_COMMAND:
    case SMART_RCV_DRIVE_DATA:
        return driveCommand(*unit.ata, code, in, inSize, out, outSize, faults);
    case IOCTL_IDE_PASS_THROUGH:
        return idePassThrough(*unit.ata, in, inSize, out, outSize, faults);
    default:
        return failure(ERROR_INVALID_FUNCTION);
    }
}

}  // namespace varnok::sim
