// The text form of a one-byte code (a log page, a command, a TapeAlert flag,
// a SMART attribute) in messages and reports: two upper-case hex digits and
// "h", as the SCSI and ATA standards write them ("2Eh").
#pragma once

#include <string>

namespace varnok::wire {

inline std::string codeText(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(3, 'h');
    text[0] = digits[(value >> 4) & 0xF];
    text[1] = digits[value & 0xF];
    return text;
}

}  // namespace varnok::wire
