// The simulated ATA disk: a drive that knows IDENTIFY DEVICE and the SMART
// functions RETURN STATUS, READ DATA, READ ATTRIBUTE THRESHOLDS and READ LOG
// (summary error log), its sectors written through the layouts of wire/ata.h.
// A command the drive does not take is aborted: the call succeeds and the
// reply carries the abort, as on a real drive.
#include "os/sim/ata_drive.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "os/storage_blocks.h"
#include "wire/ata.h"
#include "wire/bytes.h"

namespace varnok::sim {

namespace {

using Registers = os::AtaRegisters;
namespace ata = wire::ata;
using wire::putLittleEndian16;
using wire::putLittleEndian32;

// Answers ATA commands for a simulated disk out of an AtaDescription. executeAta hands the
// registers to execute, which picks the command and calls the builder of the sector it returns.
// Each builder gives back the description's ready-made bytes if there are any; otherwise it starts
// from a zeroed sector, fills in the fields and sets the checksum last. Nothing is kept between
// calls and the description is not changed, so the same request on the same description gets the
// same answer.
constexpr std::size_t kSector = ata::kSectorSize;

// An IDENTIFY string: blank padded to width, the two characters of each word
// swapped (the first one goes into the high byte).
void putAtaString(Bytes& sector, std::size_t offset, const std::string& text, std::size_t width) {
    // Text longer than width is cut by the resize. i ^ 1 swaps each even position with the odd one
    // after it: "ABC" in width 4 is padded to "ABC " and stored as "BA C". The width must be even,
    // or the last character would land one byte past the field.
    std::string padded = text;
    padded.resize(width, ' ');
    for (std::size_t i = 0; i < width; ++i) sector[offset + (i ^ 1)] = static_cast<BYTE>(padded[i]);
}

// Has to be the last write to a sector, since a later change makes the checksum stale. ATA wants
// the 512 bytes to add up to 0 modulo 256: if the other 511 sum to 0x1A5, the checksum is 0x5B.
void setChecksum(Bytes& sector) { sector[ata::kChecksum] = ata::checksumFor(sector.data()); }

Bytes identifySector(const AtaDescription& ata) {
    namespace identify = ata::identify;
    // Given bytes go out exactly as they stand, with no checksum recomputed, so a description can
    // also hold a sector whose checksum does not match.
    if (ata.identifyHex) return *ata.identifyHex;
    Bytes sector(kSector, 0);
    putLittleEndian16(&sector[identify::kGeneralConfiguration], 0x0040);  // fixed device
    putAtaString(sector, identify::kSerial, ata.serial, identify::kSerialLength);
    putAtaString(sector, identify::kFirmware, ata.firmware, identify::kFirmwareLength);
    putAtaString(sector, identify::kModel, ata.model, identify::kModelLength);
    putLittleEndian16(&sector[identify::kCapabilities], 0x0200);  // LBA supported
    // Words 82-87: SMART feature set and SMART error logging supported and enabled.
    const std::uint16_t commandSets[6] = {0x0001, 0x4000, 0x4001, 0x0001, 0x0000, 0x4001};
    // Entry 0 is word 82 and entry 5 is word 87. Bit 0 marks SMART in words 82 and 85, and SMART
    // error logging in words 84 and 87. The 0x4000 in words 83, 84 and 87 is the ATA mark that
    // these words hold valid information.
    for (std::size_t word = 0; word < 6; ++word)
        putLittleEndian16(&sector[identify::kCommandSets + 2 * word], commandSets[word]);
    // The signature tells the host that the checksum byte is in use. It is itself part of the sum,
    // so it goes in first.
    sector[identify::kIntegrityWord] = ata::kIntegritySignature;
    setChecksum(sector);
    return sector;
}

Bytes smartDataSector(const AtaDescription& ata) {
    namespace data = ata::smartData;
    namespace attribute = ata::attribute;
    if (ata.smartDataHex) return *ata.smartDataHex;
    Bytes sector(kSector, 0);
    putLittleEndian16(&sector[data::kRevision], 0x0010);
    // Attributes beyond the table's slots are left out. Unused slots stay zero, and an id of 0
    // marks an empty entry.
    for (std::size_t slot = 0; slot < ata.attributes.size() && slot < std::size_t(data::kAttributeSlots); ++slot) {
        const AtaAttribute& a = ata.attributes[slot];
        BYTE* entry = &sector[data::kBlockStart + data::kEntrySize * slot];
        entry[attribute::kId] = a.id;
        putLittleEndian16(entry + attribute::kFlags, a.flags);
        entry[attribute::kValue] = a.value;
        entry[attribute::kWorst] = a.worst;
        // Copies no more than the raw field holds; with fewer bytes given, the rest of the field
        // stays 0.
        std::memcpy(entry + attribute::kRaw, a.raw.data(), std::min(a.raw.size(), attribute::kRawLength));
    }
    // These two offsets count from the start of the attribute block, while the revision,
    // capability and error logging offsets count from the start of the sector.
    sector[data::kBlockStart + data::kOfflineCollectionStatus] = ata.offlineCollectionStatus;
    sector[data::kBlockStart + data::kSelftestExecutionStatus] = ata.selftestExecutionStatus;
    putLittleEndian16(&sector[data::kCapability], 0x0003);  // saves data, supports autosave
    sector[data::kErrorLogging] = 0x01;
    setChecksum(sector);
    return sector;
}

Bytes thresholdSector(const AtaDescription& ata) {
    namespace thresholds = ata::thresholds;
    if (ata.thresholdsHex) return *ata.thresholdsHex;
    Bytes sector(kSector, 0);
    putLittleEndian16(&sector[0], 0x0010);  // revision
    // Runs over the same list with the same limit as smartDataSector, so an attribute has the same
    // slot in both sectors.
    for (std::size_t slot = 0; slot < ata.attributes.size() && slot < std::size_t(ata::smartData::kAttributeSlots);
         ++slot) {
        BYTE* entry = &sector[thresholds::kBlockStart + thresholds::kEntrySize * slot];
        entry[ata::attribute::kId] = ata.attributes[slot].id;
        entry[thresholds::kThreshold] = ata.attributes[slot].threshold;
    }
    setChecksum(sector);
    return sector;
}

Bytes summaryErrorLog(const AtaDescription& ata) {
    namespace log = ata::errorLog;
    namespace command = ata::commandData;
    namespace error = ata::errorData;
    if (ata.errorLogHex) return *ata.errorLogHex;
    Bytes sector(kSector, 0);
    sector[log::kVersion] = 0x01;
    // The index, like the error count below, comes from the description and is not worked out from
    // the structures listed, so the two have to be kept in step there.
    sector[log::kIndex] = ata.errorLog.index;
    for (const AtaErrorStructure& s : ata.errorLog.structures) {
        // The slot number decides the place, not the order in the list. Slots not listed stay
        // zero, and a later structure with the same slot writes over the earlier one.
        BYTE* structure = &sector[log::kStructures + log::kStructureSize * s.slot];
        for (std::size_t c = 0; c < s.commands.size(); ++c) {
            const AtaCommandRegisters& r = s.commands[c];
            BYTE* at = structure + log::kCommandDataSize * c;
            at[command::kDeviceControl] = r.deviceControl;
            at[command::kFeatures] = r.features;
            at[command::kSectorCount] = r.sectorCount;
            at[command::kLbaLow] = r.lbaLow;
            at[command::kLbaMid] = r.lbaMid;
            at[command::kLbaHigh] = r.lbaHigh;
            at[command::kDevice] = r.device;
            at[command::kCommand] = r.command;
            putLittleEndian32(at + command::kTimestamp, r.timestampMs);
        }
        const AtaErrorRegisters& e = s.error;
        // The error data has a fixed place behind the command entries, however many of those were
        // filled in.
        BYTE* at = structure + log::kErrorData;
        at[error::kErrorRegister] = e.errorReg;
        at[error::kSectorCount] = e.sectorCount;
        at[error::kLbaLow] = e.lbaLow;
        at[error::kLbaMid] = e.lbaMid;
        at[error::kLbaHigh] = e.lbaHigh;
        at[error::kDevice] = e.device;
        at[error::kStatus] = e.status;
        at[error::kDeviceState] = e.state;
        putLittleEndian16(at + error::kLifeTimestamp, e.lifeHours);
    }
    putLittleEndian16(&sector[log::kErrorCount], ata.errorLog.count);
    setChecksum(sector);
    return sector;
}

// What the drive does with one command.
os::AtaAnswer execute(const AtaDescription& ata, const Registers& request) {
    os::AtaAnswer done;
    // The reply starts as an echo of the request, so registers a command does not touch come back
    // as sent. On reading, the features register holds the error and the command register the
    // status.
    done.registers = request;
    done.registers.features = 0;  // error register
    done.registers.command = wire::ata::kStatusReady;

    // SMART commands count only with their key in the two cylinder registers; without it the
    // request falls through to the abort.
    const bool smart = request.command == wire::ata::kSmart && request.cylinderLow == wire::ata::kSmartCylinderLow &&
                       request.cylinderHigh == wire::ata::kSmartCylinderHigh;
    if (request.command == wire::ata::kIdentifyDevice) {
        done.data = identifySector(ata);
    } else if (smart && request.features == wire::ata::kSmartReturnStatus) {
        // RETURN STATUS moves no data: the drive's health verdict is carried by the cylinder
        // registers, which replace the key sent in the request.
        done.registers.cylinderLow = ata.statusLow;
        done.registers.cylinderHigh = ata.statusHigh;
    } else if (smart && request.features == wire::ata::kSmartReadData) {
        done.data = smartDataSector(ata);
    } else if (smart && request.features == wire::ata::kSmartReadThresholds) {
        done.data = thresholdSector(ata);
    } else if (smart && request.features == wire::ata::kSmartReadLog &&
               request.sectorNumber == wire::ata::kSummaryErrorLog && request.sectorCount == 1) {
        // Reached only for a single sector of the summary error log; another log address or sector
        // count is aborted.
        done.data = summaryErrorLog(ata);
    } else {
        // An abort is reported in the flag and in both registers, and no data is set.
        done.aborted = true;
        done.registers.features = wire::ata::kErrorAborted;
        done.registers.command = wire::ata::kStatusReadyError;
    }
    return done;
}

}  // namespace

os::AtaAnswer executeAta(const AtaDescription& ata, const os::AtaRegisters& request) { return execute(ata, request); }

}  // namespace varnok::sim
