// The classes the collector serves, in one place: the raw page class, the
// tape families with their vendor page classes, the SMART classes and the
// association sections. The dispatcher, the collectors and every list of
// served classes are built from these tables.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::collector {

constexpr const char* kRawPageClass = "QRVSG_SCSISenseRawData";

// The tape families, each a keyword of the lower-cased identification and the
// vendor page class it yields, in the order they are tested. Which text the
// keywords are matched in, for reading pages and for delivery, is said by the
// family rows of the drive database (device/device_quirks.h).
struct tapeFamily {
    const char* keyword;
    const char* className;
};

inline constexpr tapeFamily kTapeFamilies[] = {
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

constexpr const char* kAttributeClass = "QRVSG_IDESMARTAttrib";
constexpr const char* kErrorLogClass = "QRVSG_IDESMARTErrorLog";
constexpr const char* kRecordInLogClass = "QRVSG_IDESMARTRecordInLog";
constexpr const char* kErrorClass = "QRVSG_IDESMARTError";
constexpr const char* kErrorCommandClass = "QRVSG_IDESMARTErrorCmdData";
constexpr const char* kLogCommandClass = "QRVSG_IDESMARTLogCmdData";

inline constexpr const char* kSmartClasses[] = {kAttributeClass, kErrorLogClass,     kRecordInLogClass,
                                                kErrorClass,     kErrorCommandClass, kLogCommandClass};

// One association class: which instances it pairs, by which keys, and the
// reference properties it sets (the device's first). In the order the
// dispatcher tests the names.
struct associationSection {
    const char* associationClass;
    const char* outerClass;
    const char* outerKey;
    const char* innerClass;
    const char* innerKey;
    const char* innerReference;
    const char* outerReference;
    bool innerListFirst;
};

inline constexpr associationSection kAssociationSections[] = {
    {"QRVSG_SCSISensePageDataForDevice", "QRVSG_SCSISensePageData", "instanceId", "QRVSG_SCSIDevice", "deviceId",
     "ManagedElement", "Stats", false},
    {"QRVSG_IDESMARTUseOfMessageLog", "QRVSG_IDESMARTErrorLog", "Name", "QRVSG_ATADevice", "serialNum",
     "Dependent", "Antecedent", true},
    {"QRVSG_IDESMARTElementStatisticalData", "QRVSG_IDESMARTAttrib", "InstanceID", "QRVSG_ATADevice",
     "serialNum", "ManagedElement", "Stats", false},
};

// Whether row is the first row of the family table with its vendor page
// class (two families yield the DDS6 class).
constexpr bool firstRowOfItsClass(std::size_t row) {
    for (std::size_t earlier = 0; earlier < row; ++earlier)
        if (std::string_view(kTapeFamilies[earlier].className) == kTapeFamilies[row].className)
            return false;
    return true;
}

// The vendor page classes, each once, in the order of the family table.
inline const std::vector<std::string>& vendorPageClasses() {
    static const std::vector<std::string> classes = [] {
        std::vector<std::string> names;
        for (std::size_t row = 0; row < std::size(kTapeFamilies); ++row)
            if (firstRowOfItsClass(row))
                names.push_back(kTapeFamilies[row].className);
        return names;
    }();
    return classes;
}

// Every served class, each once: the raw page class, the vendor page
// classes, the SMART classes, the association classes.
inline const std::vector<std::string>& servedClasses() {
    static const std::vector<std::string> classes = [] {
        std::vector<std::string> names = {kRawPageClass};
        names.insert(names.end(), vendorPageClasses().begin(), vendorPageClasses().end());
        names.insert(names.end(), std::begin(kSmartClasses), std::end(kSmartClasses));
        for (const associationSection& section : kAssociationSections)
            names.push_back(section.associationClass);
        return names;
    }();
    return classes;
}

}  // namespace varnok::collector
