// The simulated ATA disk. Requests arrive as the bytes of SENDCMDINPARAMS or
// ATA_PASS_THROUGH; the shared storage blocks of os/ check them as the
// Windows disk and port drivers check them, then they are executed by a drive that knows IDENTIFY DEVICE and the
// SMART functions RETURN STATUS, READ DATA, READ ATTRIBUTE THRESHOLDS and
// READ LOG (summary error log). A command the drive does not take is aborted:
// the call succeeds and the reply carries the abort, as on a real drive.
#include "os/sim/ata_drive.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "os/storage_blocks.h"

namespace varnok::sim {

namespace {

using Registers = os::AtaRegisters;

constexpr DWORD kSector = os::kAtaSector;
constexpr BYTE kIdentify = os::kAtaIdentify;
constexpr BYTE kSmart = os::kAtaSmart;
constexpr BYTE kReadData = os::kSmartReadData;
constexpr BYTE kReadThresholds = os::kSmartReadThresholds;
constexpr BYTE kReadLog = os::kSmartReadLog;
constexpr BYTE kReturnStatus = os::kSmartReturnStatus;
constexpr BYTE kSummaryErrorLog = 0x01;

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

// What the drive does with one command.
os::AtaAnswer execute(const AtaDescription& ata, const Registers& request) {
    os::AtaAnswer done;
    done.registers = request;
    done.registers.features = 0;  // error register
    done.registers.command = os::kAtaStatusReady;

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
        done.registers.features = os::kAtaErrorAborted;
        done.registers.command = os::kAtaStatusReadyError;
    }
    return done;
}

// The unit's fault for this command, if one strikes.
const UnitFault* strike(FaultCounter& faults, const Registers& request) {
    const std::string name = commandName(request);
    if (name.empty()) return nullptr;
    const UnitFault* fault = faults.strike(name);
    return fault && fault->error ? fault : nullptr;
}

}  // namespace

os::IoResult ataDeviceIoControl(const UnitDescription& unit, DWORD code, const BYTE* in, DWORD inSize, BYTE* out,
                                DWORD outSize, FaultCounter& faults) {
    if (!unit.ata) return os::ioFailed(ERROR_INVALID_FUNCTION);
    os::AtaCall call(code, in, inSize, out, outSize);
    if (const DWORD refused = call.decode()) return os::ioFailed(refused);
    if (const UnitFault* fault = strike(faults, call.registers())) return os::ioFailed(*fault->error);
    return call.reply(execute(*unit.ata, call.registers()));
}

}  // namespace varnok::sim
