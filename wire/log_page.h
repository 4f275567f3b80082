// SCSI log pages as LOG SENSE returns them (SPC-4, log parameters): the page
// code byte (bits 5-0, with the DS and SPF flags), the subpage, a big-endian
// page length n, then log parameters back to back up to 4 + n, each with a
// two-byte parameter code, a control byte, a length byte m and m value bytes.
// Nothing here reads outside the bytes it is given, whatever a page states.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wire/bytes.h"

namespace varnok::wire::log {

constexpr std::size_t kHeaderLength = 4;
constexpr std::size_t kParameterHeaderLength = 4;
constexpr std::size_t kMaxParameterLength = 255;  // the parameter length byte
constexpr std::uint8_t kPageCodeMask = 0x3F;
constexpr std::uint8_t kSubpageFormat = 0x40;  // SPF

// Page codes the collector and its reports read.
constexpr std::uint8_t kSupportedPages = 0x00;         // SPC-4, Supported Log Pages log page
constexpr std::uint8_t kWriteErrorCounter = 0x02;      // SPC-4, Write Error Counter log page
constexpr std::uint8_t kReadErrorCounter = 0x03;       // SPC-4, Read Error Counter log page
constexpr std::uint8_t kVerifyErrorCounter = 0x05;     // SPC-4, Verify Error Counter log page
constexpr std::uint8_t kLastNErrorEvents = 0x07;       // SPC-4, Last n Error Events log page
constexpr std::uint8_t kSequentialAccessDevice = 0x0C;  // SSC-4, Sequential-Access Device log page
constexpr std::uint8_t kTemperature = 0x0D;            // SPC-4, Temperature log page
constexpr std::uint8_t kTapeAlert = 0x2E;              // SSC-4, TapeAlert log page
constexpr std::uint8_t kInformationalExceptions = 0x2F;  // SPC-4, Informational Exceptions log page

// The total length a page states: its header and the page length in its
// bytes 2-3 (at most 65539). page holds at least the header.
inline std::size_t statedLength(const std::uint8_t* page) { return kHeaderLength + bigEndian16(page + 2); }

// Where the parameters of a page of size bytes end: the stated length, cut to
// the bytes there are.
inline std::size_t parametersEnd(const std::uint8_t* page, std::size_t size) {
    if (size < kHeaderLength) return size;
    return std::min(statedLength(page), size);
}

// One log parameter of a page.
struct Parameter {
    std::uint16_t code = 0;
    std::uint8_t control = 0;
    std::uint8_t length = 0;      // the parameter length byte
    std::size_t valueOffset = 0;  // first value byte within the page
};

// Calls visit(parameter) for each whole parameter of the page in order; the
// walk stops at the first parameter whose header or value would reach past
// the stated length or the bytes given.
template <typename Visit>
void forEachParameter(const std::uint8_t* page, std::size_t size, Visit visit) {
    const std::size_t end = parametersEnd(page, size);
    for (std::size_t at = kHeaderLength; at + kParameterHeaderLength <= end;) {
        Parameter parameter;
        parameter.code = bigEndian16(page + at);
        parameter.control = page[at + 2];
        parameter.length = page[at + 3];
        parameter.valueOffset = at + kParameterHeaderLength;
        if (parameter.valueOffset + parameter.length > end) return;
        visit(parameter);
        at = parameter.valueOffset + parameter.length;
    }
}

// A log parameter written in place at the end of a page body: openParameter
// reserves its header and gives where it stands; its value bytes are then
// appended to the body (at most kMaxParameterLength), and closeParameter
// fills in the header with the length of what follows it.
inline std::size_t openParameter(std::vector<std::uint8_t>& body) {
    const std::size_t at = body.size();
    body.resize(at + kParameterHeaderLength);
    return at;
}

inline void closeParameter(std::vector<std::uint8_t>& body, std::size_t at, std::uint16_t code,
                           std::uint8_t control) {
    putBigEndian16(&body[at], code);
    body[at + 2] = control;
    body[at + 3] = static_cast<std::uint8_t>(body.size() - at - kParameterHeaderLength);
}

// One log parameter appended to a page body; value holds at most
// kMaxParameterLength bytes.
inline void appendParameter(std::vector<std::uint8_t>& body, std::uint16_t code, std::uint8_t control,
                            const std::vector<std::uint8_t>& value) {
    const std::size_t at = openParameter(body);
    body.insert(body.end(), value.begin(), value.end());
    closeParameter(body, at, code, control);
}

// A page: its header (the SPF flag set for a non-zero subpage, the stated
// page length) and body after it.
inline std::vector<std::uint8_t> page(std::uint8_t code, std::uint8_t subpage, std::uint16_t pageLength,
                                      const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> bytes(kHeaderLength, 0);
    bytes.reserve(kHeaderLength + body.size());
    bytes[0] = static_cast<std::uint8_t>((code & kPageCodeMask) | (subpage != 0 ? kSubpageFormat : 0));
    bytes[1] = subpage;
    putBigEndian16(&bytes[2], pageLength);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// A page of subpage 0 whose stated length is that of its body.
inline std::vector<std::uint8_t> page(std::uint8_t code, const std::vector<std::uint8_t>& body) {
    return page(code, 0, static_cast<std::uint16_t>(body.size()), body);
}

}  // namespace varnok::wire::log
