// Small helpers shared by the log sense collection: the lower-casing of
// INQUIRY texts, hexadecimal page codes, and the tape
// family keywords that decide which devices are read and which vendor page
// class a drive belongs to.
#pragma once

#include <sstream>
#include <string>

#include "collector/host_calls.h"
#include "hostapi/hostapi.h"

namespace varnok::sense {

using collector::coreLog;
using collector::pluginCallContext;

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

// The tape families, each a keyword of the lower-cased identification and the
// vendor page class it yields, in the order they are tested.
struct tapeFamily {
    const char* keyword;
    const char* className;
};

constexpr tapeFamily kTapeFamilies[] = {
    {"dat", "QRVSG_DDS4SensePageData"},
    {"dat160", "QRVSG_DDS6SensePageData"},
    {"dds gen6", "QRVSG_DDS6SensePageData"},
    {"gen5", "QRVSG_DDS5SensePageData"},
    {"vs160", "QRVSG_VS160SensePageData"},
    {"quantum", "QRVSG_QuantumSensePageData"},
    {"govault", "QRVSG_GoVaultSensePageData"},
    {"rdx", "QRVSG_RDXUSBSensePageData"},
    {"lto gen 4", "QRVSG_LTO4SensePageData"},
};

constexpr const char* kRawPageClass = "QRVSG_SCSISenseRawData";

// True when the lower-cased text names one of the tape families.
inline bool namesTapeFamily(const std::string& lowerText) {
    for (const tapeFamily& family : kTapeFamilies)
        if (contains(lowerText, family.keyword))
            return true;
    return false;
}

}  // namespace varnok::sense
