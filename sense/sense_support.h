// Small helpers shared by the log sense collection: logging, the lower-casing
// of INQUIRY texts, the call context of the plug-in namespace, and the tape
// family keywords that decide which devices are read and which vendor page
// class a drive belongs to.
#pragma once

#include <sstream>
#include <string>

#include "hostapi/hostapi.h"

namespace varnok::sense {

inline void senseLog(int level, const std::string& text) {
    NQRVHLX20::TRootObject::GetCoreLogger()->Log(level, text);
}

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

// The context GetClass on the namespace is called with.
inline NQRVHLX20::TCIMContext pluginCallContext() {
    NQRVHLX20::TCIMContext context;
    context[NQRVHLX20::TCIMSchemaHelper::kContextName] = NQRVHLX20::TCIMValue(NQRVHLX20::TCIMSchemaHelper::kPluginNSPName);
    return context;
}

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
