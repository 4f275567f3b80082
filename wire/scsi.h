// SCSI commands and answers as the collector and the machines behind it use
// them: operation codes, the INQUIRY and LOG SENSE command fields, status
// codes, sense data, and the fields of standard inquiry data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wire/log_page.h"

namespace varnok::wire::scsi {

// Operation codes.
constexpr std::uint8_t kInquiry = 0x12;           // SPC-4, INQUIRY command
constexpr std::uint8_t kLogSense = 0x4D;          // SPC-4, LOG SENSE command
constexpr std::uint8_t kAtaPassThrough16 = 0x85;  // SAT-3, ATA PASS-THROUGH (16) command

constexpr unsigned kInquiryCdbLength = 6;
constexpr unsigned kLogSenseCdbLength = 10;

// INQUIRY: byte 1 bit 0 EVPD; byte 2 the VPD page code; allocation length in bytes 3-4.
constexpr std::uint8_t kInquiryEvpd = 0x01;
constexpr std::size_t kInquiryPageCode = 2;
constexpr std::size_t kInquiryAllocationLength = 3;

// LOG SENSE: byte 1 bit 0 SP, bit 1 PPC; byte 2 the page control (bits 7-6)
// and page code (bits 5-0); allocation length in bytes 7-8.
constexpr std::uint8_t kLogSenseSp = 0x01;
constexpr std::uint8_t kLogSensePpc = 0x02;
constexpr std::size_t kLogSensePageControl = 2;
constexpr std::uint8_t kPageControlCumulative = 0x01;  // page control 01b: current cumulative values
constexpr std::size_t kLogSenseAllocationLength = 7;

// The page code a LOG SENSE CDB of cdbLength bytes asks for; -1 when the CDB
// is not LOG SENSE.
inline int logSensePage(const std::uint8_t* cdb, unsigned cdbLength) {
    if (cdbLength < 1 || cdb[0] != kLogSense) return -1;
    return cdbLength > kLogSensePageControl ? (cdb[kLogSensePageControl] & log::kPageCodeMask) : 0;
}

// Status codes (SAM-5, status codes).
constexpr std::uint8_t kGood = 0x00;
constexpr std::uint8_t kCheckCondition = 0x02;

// Sense data (SPC-4, sense data): response codes, sense keys, the additional
// sense codes the machines answer with.
constexpr std::uint8_t kFixedCurrent = 0x70;
constexpr std::uint8_t kFixedDeferred = 0x71;
constexpr std::uint8_t kDescriptorCurrent = 0x72;
constexpr std::uint8_t kDescriptorDeferred = 0x73;
constexpr std::uint8_t kResponseCodeMask = 0x7F;
constexpr std::uint8_t kSenseKeyMask = 0x0F;
constexpr std::uint8_t kNoSense = 0x0;
constexpr std::uint8_t kRecoveredError = 0x1;
constexpr std::uint8_t kIllegalRequest = 0x5;
constexpr std::uint8_t kUnitAttention = 0x6;
constexpr std::uint8_t kLogicalUnitNotReady = 0x04;   // ASC
constexpr std::uint8_t kBecomingReady = 0x01;         // its ASCQ: in process of becoming ready
constexpr std::uint8_t kInitializingRequired = 0x02;  // its ASCQ: initializing command required
constexpr std::uint8_t kMediumMayHaveChanged = 0x28;  // ASC, ASCQ 00h
constexpr std::uint8_t kInvalidOperationCode = 0x20;  // ASC
constexpr std::uint8_t kInvalidFieldInCdb = 0x24;     // ASC
// Fixed format: sense key in byte 2, additional length in byte 7, ASC and
// ASCQ in bytes 12 and 13; 18 bytes in all.
constexpr std::size_t kFixedSenseKey = 2;
constexpr std::size_t kFixedAdditionalLength = 7;
constexpr std::size_t kFixedAsc = 12;
constexpr std::size_t kFixedAscq = 13;
constexpr std::size_t kFixedSenseLength = 18;
// Descriptor format: sense key, ASC and ASCQ in bytes 1 to 3, additional
// length in byte 7, descriptors from byte 8, each a type byte, a length byte
// and that many bytes more.
constexpr std::size_t kDescriptorSenseKey = 1;
constexpr std::size_t kDescriptorAsc = 2;
constexpr std::size_t kDescriptorAscq = 3;
constexpr std::size_t kDescriptorAdditionalLength = 7;
constexpr std::size_t kDescriptorsStart = 8;

inline bool descriptorFormat(std::uint8_t responseCode) {
    const std::uint8_t code = responseCode & kResponseCodeMask;
    return code == kDescriptorCurrent || code == kDescriptorDeferred;
}

inline bool fixedFormat(std::uint8_t responseCode) {
    const std::uint8_t code = responseCode & kResponseCodeMask;
    return code == kFixedCurrent || code == kFixedDeferred;
}

// The sense key, ASC and ASCQ of one answer.
struct SenseCodes {
    std::uint8_t key = kNoSense;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;

    friend bool operator==(const SenseCodes& a, const SenseCodes& b) {
        return a.key == b.key && a.asc == b.asc && a.ascq == b.ascq;
    }
    friend bool operator!=(const SenseCodes& a, const SenseCodes& b) { return !(a == b); }
};

namespace detail {
inline std::uint8_t senseByte(const std::uint8_t* sense, std::size_t length, std::size_t at) {
    return at < length ? sense[at] : std::uint8_t(0);
}
}  // namespace detail

// The codes where fixed-format sense data holds them, whatever its response
// code says; a byte beyond length reads as 0.
inline SenseCodes fixedSenseCodes(const std::uint8_t* sense, std::size_t length) {
    SenseCodes codes;
    codes.key = detail::senseByte(sense, length, kFixedSenseKey) & kSenseKeyMask;
    codes.asc = detail::senseByte(sense, length, kFixedAsc);
    codes.ascq = detail::senseByte(sense, length, kFixedAscq);
    return codes;
}

// The codes of sense data of either format, told apart by its response code;
// a byte beyond length reads as 0.
inline SenseCodes senseCodes(const std::uint8_t* sense, std::size_t length) {
    if (length == 0 || !descriptorFormat(sense[0])) return fixedSenseCodes(sense, length);
    SenseCodes codes;
    codes.key = detail::senseByte(sense, length, kDescriptorSenseKey) & kSenseKeyMask;
    codes.asc = detail::senseByte(sense, length, kDescriptorAsc);
    codes.ascq = detail::senseByte(sense, length, kDescriptorAscq);
    return codes;
}

// A condition that passes by itself, so that the command is worth sending
// again: UNIT ATTENTION, or a unit becoming ready (04h/01h), needing an
// initializing command (04h/02h) or reporting a changed medium (28h/00h),
// the ASC/ASCQ pairs whatever the sense key.
inline bool passingCondition(const SenseCodes& codes) {
    return codes.key == kUnitAttention ||
           (codes.asc == kLogicalUnitNotReady && (codes.ascq == kBecomingReady || codes.ascq == kInitializingRequired)) ||
           (codes.asc == kMediumMayHaveChanged && codes.ascq == 0x00);
}

// The first descriptor of a type in descriptor-format sense data that has at
// least minLength bytes, all within the additional length and the length
// given; nullptr when there is none or the data is of the fixed format.
inline const std::uint8_t* senseDescriptor(const std::uint8_t* sense, std::size_t length, std::uint8_t type,
                                           std::size_t minLength) {
    if (length <= kDescriptorAdditionalLength || !descriptorFormat(sense[0])) return nullptr;
    const std::size_t stated = kDescriptorsStart + std::size_t(sense[kDescriptorAdditionalLength]);
    const std::size_t end = stated < length ? stated : length;
    for (std::size_t at = kDescriptorsStart; at + 2 <= end; at += 2 + std::size_t(sense[at + 1]))
        if (sense[at] == type && at + minLength <= end) return sense + at;
    return nullptr;
}

// How a command ended, as each caller switches on it: with GOOD status, with
// CHECK CONDITION and its sense codes, with another status (BUSY, say), or
// not at all (the transport or the operating system failed it).
enum class AnswerKind { Good, CheckCondition, OtherStatus, NotCompleted };

struct Answer {
    AnswerKind kind = AnswerKind::NotCompleted;
    std::uint8_t status = 0;
    SenseCodes sense;  // with CHECK CONDITION
};

inline Answer classify(bool completed, std::uint8_t status, const std::uint8_t* sense, std::size_t length) {
    Answer answer;
    if (!completed) return answer;
    answer.status = status;
    if (status == kGood) {
        answer.kind = AnswerKind::Good;
    } else if (status == kCheckCondition) {
        answer.kind = AnswerKind::CheckCondition;
        answer.sense = senseCodes(sense, length);
    } else {
        answer.kind = AnswerKind::OtherStatus;
    }
    return answer;
}

// Current fixed-format sense data with this key, ASC and ASCQ.
inline std::vector<std::uint8_t> fixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    std::vector<std::uint8_t> sense(kFixedSenseLength, 0);
    sense[0] = kFixedCurrent;
    sense[kFixedSenseKey] = key & kSenseKeyMask;
    sense[kFixedAdditionalLength] = static_cast<std::uint8_t>(kFixedSenseLength - 8);
    sense[kFixedAsc] = asc;
    sense[kFixedAscq] = ascq;
    return sense;
}

// Standard inquiry data (SPC-4, standard INQUIRY data): the peripheral
// device type in bits 4-0 of byte 0, then the identification fields.
constexpr std::uint8_t kPeripheralTypeMask = 0x1F;
constexpr std::uint8_t kDirectAccess = 0x00;
constexpr std::uint8_t kSequentialAccess = 0x01;
constexpr std::uint8_t kCdDvd = 0x05;
constexpr std::uint8_t kOpticalMemory = 0x07;
constexpr std::uint8_t kMediumChanger = 0x08;
constexpr std::size_t kVendor = 8;
constexpr std::size_t kVendorLength = 8;
constexpr std::size_t kProduct = 16;
constexpr std::size_t kProductLength = 16;
constexpr std::size_t kRevision = 32;
constexpr std::size_t kRevisionLength = 4;
constexpr std::size_t kStandardInquiryLength = 36;

// The Unit Serial Number VPD page (SPC-4, Unit Serial Number VPD page):
// page code in byte 1, page length in bytes 2-3, the serial from byte 4.
constexpr std::uint8_t kUnitSerialNumberPage = 0x80;
constexpr std::uint8_t kSupportedVpdPages = 0x00;  // SPC-4, Supported VPD Pages VPD page
constexpr std::size_t kVpdHeaderLength = 4;

}  // namespace varnok::wire::scsi
