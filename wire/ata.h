// ATA records and commands (ACS-3; SMART as ATA/ATAPI-7 last described it):
// IDENTIFY DEVICE data, the SMART data and threshold sectors, the summary
// SMART error log, with the offsets of their fields; the task-file values of
// the commands that fetch them; and the ATA PASS-THROUGH (16) fields (SAT-3).
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnok::wire::ata {

constexpr std::size_t kSectorSize = 512;

// Byte 511 of a SMART sector and of IDENTIFY DEVICE data makes the sum of
// the 512 bytes zero modulo 256; IDENTIFY DEVICE data has A5h in byte 510.
constexpr std::size_t kChecksum = 511;
constexpr std::uint8_t kIntegritySignature = 0xA5;

inline std::uint8_t checksumFor(const std::uint8_t* sector) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < kChecksum; ++i) sum += sector[i];
    return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

// IDENTIFY DEVICE data (ACS-3, IDENTIFY DEVICE): strings are two characters
// a word, the first of each pair in the high byte. Byte offsets.
namespace identify {
constexpr std::size_t kGeneralConfiguration = 0;  // word 0
constexpr std::size_t kSerial = 20;               // words 10-19
constexpr std::size_t kSerialLength = 20;
constexpr std::size_t kFirmware = 46;  // words 23-26
constexpr std::size_t kFirmwareLength = 8;
constexpr std::size_t kModel = 54;  // words 27-46
constexpr std::size_t kModelLength = 40;
constexpr std::size_t kCapabilities = 2 * 49;      // word 49: bit 9 LBA
constexpr std::size_t kCommandSets = 2 * 82;       // words 82-84 supported, 85-87 enabled
constexpr std::size_t kIntegrityWord = 510;        // word 255: signature, then checksum
}  // namespace identify

// SMART READ DATA sector. The collection keeps the block of bytes 2 to 363:
// 30 attribute entries of 12 bytes, then two status bytes. Offsets below are
// within that block.
namespace smartData {
constexpr std::size_t kBlockStart = 2;
constexpr std::size_t kBlockLength = 362;
constexpr int kAttributeSlots = 30;
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kOfflineCollectionStatus = 360;  // sector byte 362
constexpr std::size_t kSelftestExecutionStatus = 361;  // sector byte 363
// Sector bytes outside the block.
constexpr std::size_t kRevision = 0;         // 16-bit data structure revision
constexpr std::size_t kCapability = 368;     // 16-bit SMART capability
constexpr std::size_t kErrorLogging = 370;   // bit 0: error logging supported
}  // namespace smartData

// One attribute entry of the SMART data block; an id of 0 marks an empty slot.
namespace attribute {
constexpr std::size_t kId = 0;
constexpr std::size_t kFlags = 1;  // low byte of the 16-bit flags
constexpr std::size_t kValue = 3;  // current, normalised
constexpr std::size_t kWorst = 4;
constexpr std::size_t kRaw = 5;
constexpr std::size_t kRawLength = 6;
constexpr std::uint8_t kPreFailureFlag = 0x01;  // bit 0 of the flags
}  // namespace attribute

// SMART READ ATTRIBUTE THRESHOLDS sector. The collection keeps the block of
// bytes 2 to 361: 30 entries of 12 bytes, paired with the attribute entries
// by slot.
namespace thresholds {
constexpr std::size_t kBlockStart = 2;
constexpr std::size_t kBlockLength = 360;
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kThreshold = 1;  // within an entry
}  // namespace thresholds

// Summary SMART error log sector (log address 01h).
namespace errorLog {
constexpr std::size_t kVersion = 0;
constexpr std::size_t kIndex = 1;  // 1..5: structure of the latest error; 0: none
constexpr std::size_t kStructures = 2;
constexpr std::size_t kStructureSize = 90;
constexpr int kStructureCount = 5;
constexpr std::size_t kErrorCount = 452;  // 16-bit little-endian device error count
// Within an error log data structure: five command data structures, the
// last for the command that failed, then the error data.
constexpr std::size_t kCommandDataSize = 12;
constexpr int kCommandDataCount = 5;
constexpr std::size_t kErrorData = 60;
}  // namespace errorLog

// Error data structure of an error log data structure.
namespace errorData {
constexpr std::size_t kErrorRegister = 1;  // 0 marks an empty structure
constexpr std::size_t kSectorCount = 2;
constexpr std::size_t kLbaLow = 3;
constexpr std::size_t kLbaMid = 4;
constexpr std::size_t kLbaHigh = 5;
constexpr std::size_t kDevice = 6;
constexpr std::size_t kStatus = 7;
constexpr std::size_t kDeviceState = 27;
constexpr std::size_t kLifeTimestamp = 28;  // 16-bit little-endian power-on hours
}  // namespace errorData

// Command data structure of an error log data structure.
namespace commandData {
constexpr std::size_t kDeviceControl = 0;
constexpr std::size_t kFeatures = 1;
constexpr std::size_t kSectorCount = 2;
constexpr std::size_t kLbaLow = 3;
constexpr std::size_t kLbaMid = 4;
constexpr std::size_t kLbaHigh = 5;
constexpr std::size_t kDevice = 6;
constexpr std::size_t kCommand = 7;
constexpr std::size_t kTimestamp = 8;  // 32-bit little-endian milliseconds since power-on
}  // namespace commandData

// The task-file registers of a request and of the RETURN STATUS reply, in
// IDEREGS order.
namespace reg {
constexpr std::size_t kFeatures = 0;
constexpr std::size_t kSectorCount = 1;
constexpr std::size_t kSectorNumber = 2;
constexpr std::size_t kCylinderLow = 3;
constexpr std::size_t kCylinderHigh = 4;
constexpr std::size_t kDriveHead = 5;
constexpr std::size_t kCommand = 6;
constexpr std::size_t kCount = 7;
}  // namespace reg

// Commands, and the SMART functions chosen by the features register.
constexpr std::uint8_t kIdentifyDevice = 0xEC;
constexpr std::uint8_t kSmart = 0xB0;
constexpr std::uint8_t kSmartReadData = 0xD0;
constexpr std::uint8_t kSmartReadThresholds = 0xD1;
constexpr std::uint8_t kSmartReadLog = 0xD5;
constexpr std::uint8_t kSmartReturnStatus = 0xDA;
// Every SMART command carries 4Fh/C2h in the cylinder registers; RETURN
// STATUS answers with them unchanged, or with F4h/2Ch once a threshold is exceeded.
constexpr std::uint8_t kSmartCylinderLow = 0x4F;
constexpr std::uint8_t kSmartCylinderHigh = 0xC2;
constexpr std::uint8_t kExceededCylinderLow = 0xF4;
constexpr std::uint8_t kExceededCylinderHigh = 0x2C;
constexpr std::uint8_t kSummaryErrorLog = 0x01;  // log address of READ LOG
// Drive/head: A0h, bit 4 selecting the second drive of a channel.
constexpr std::uint8_t kDriveHeadBase = 0xA0;
constexpr std::uint8_t kSecondDrive = 0x10;

// Status and error registers after a command.
constexpr std::uint8_t kStatusReady = 0x50;       // DRDY, DSC
constexpr std::uint8_t kStatusReadyError = 0x51;  // DRDY, DSC, ERR
constexpr std::uint8_t kStatusError = 0x01;       // ERR
constexpr std::uint8_t kErrorAborted = 0x04;      // ABRT

// Whether a command moves data to the host: IDENTIFY DEVICE and the SMART
// reads of data, thresholds and a log.
inline bool readsData(std::uint8_t command, std::uint8_t features) {
    if (command == kIdentifyDevice) return true;
    return command == kSmart &&
           (features == kSmartReadData || features == kSmartReadThresholds || features == kSmartReadLog);
}

// ATA PASS-THROUGH (16) (SAT-3): the protocol in bits 4-1 of byte 1; in byte
// 2 CK_COND (return the registers), T_DIR from the device, BYT_BLOK and
// T_LENGTH in the sector count field; the registers from byte 4.
namespace passThrough16 {
constexpr std::uint8_t kProtocolNonData = 3;
constexpr std::uint8_t kProtocolPioDataIn = 4;
constexpr std::uint8_t kCheckCondition = 0x20;
constexpr std::uint8_t kTransferBlocksInByCount = 0x0E;
constexpr std::size_t kFeatures = 4;
constexpr std::size_t kSectorCount = 6;
constexpr std::size_t kLbaLow = 8;
constexpr std::size_t kLbaMid = 10;
constexpr std::size_t kLbaHigh = 12;
constexpr std::size_t kDevice = 13;
constexpr std::size_t kCommand = 14;
// The ATA status return: a sense descriptor of type 09h, or fixed-format
// sense with ASC/ASCQ 00h/1Dh (ATA pass through information available).
constexpr std::uint8_t kStatusReturnDescriptor = 0x09;
constexpr std::size_t kStatusReturnLength = 14;
constexpr std::uint8_t kInformationAvailableAsc = 0x00;
constexpr std::uint8_t kInformationAvailableAscq = 0x1D;
}  // namespace passThrough16

}  // namespace varnok::wire::ata
