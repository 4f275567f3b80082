// Small helpers shared by the log sense collection: the lower-casing of
// INQUIRY texts, hexadecimal page codes, and the test of the tape family
// keywords (collector/served_classes.h) that decides which devices are read.
#pragma once

#include <sstream>
#include <string>

#include "collector/host_calls.h"
#include "collector/served_classes.h"
#include "hostapi/hostapi.h"

namespace varnok::sense {

using collector::coreLog;
using collector::kRawPageClass;
using collector::kTapeFamilies;
using collector::newInstance;
using collector::pluginCallContext;
using collector::tapeFamily;

// A to Z become a to z; every other byte stays as it is.
inline std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Lower-case hexadecimal, no prefix, no leading zeros ("2e", "0").
inline std::string hexText(unsigned value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

inline bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// True when the lower-cased text names one of the tape families.
inline bool namesTapeFamily(const std::string& lowerText) {
    for (const tapeFamily& family : kTapeFamilies)
        if (contains(lowerText, family.keyword))
            return true;
    return false;
}

}  // namespace varnok::sense
