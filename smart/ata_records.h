// The ATA records the SMART collection reads (IDENTIFY DEVICE data, the SMART
// data and threshold sectors, the summary SMART error log) with the offsets
// of their fields, and the task-file values of the commands that fetch them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnok::smart::ata {

constexpr std::size_t kSectorSize = 512;

// IDENTIFY DEVICE data: the serial number is words 10 to 19, two characters
// a word, the first of each pair in the high byte.
namespace identify {
constexpr std::size_t kSerial = 20;
constexpr std::size_t kSerialLength = 20;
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

}  // namespace varnok::smart::ata
