// The readers of the log lines of collector/log_lines.h, for varnok's
// reports: each takes from a line the facts its writer there put in, and
// refuses a line its writer does not write.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "collector/log_lines.h"

namespace varnok::collector::logline {

inline std::optional<unsigned> readPageAsked(const std::string& line) {
    const char prefix[] = "Requesting Log Sense Page: ";
    if (!startsWith(line, prefix) || line.size() == sizeof prefix - 1) return std::nullopt;
    char* end = nullptr;
    const unsigned long code = std::strtoul(line.c_str() + sizeof prefix - 1, &end, 16);
    if (*end != '\0') return std::nullopt;
    return static_cast<unsigned>(code);
}

struct Address {
    unsigned port = 0, bus = 0, target = 0, lun = 0;
};

// The address within a summary that holds those lines.
inline std::optional<Address> readAddressLines(const std::string& summary) {
    const std::size_t at = summary.find("SCSI Host Adapter: ");
    Address address;
    if (at == std::string::npos ||
        std::sscanf(summary.c_str() + at, "SCSI Host Adapter: %u\nSCSI Bus: %u Scsi ID: %u LUN: %u", &address.port,
                    &address.bus, &address.target, &address.lun) != 4)
        return std::nullopt;
    return address;
}

// Whether a line is a drive's summary as the sweep writes it (its address or
// its identification lines), or one holding its identification lines; and
// the product those name, pad blanks kept.
inline bool isDriveSummary(const std::string& line) {
    return line.find("SCSI Host Adapter: ") != std::string::npos || line.find("\nProduct: ") != std::string::npos;
}
inline bool holdsIdentification(const std::string& line) {
    return line.find("\nProduct: ") != std::string::npos || startsWith(line, "Vendor: ");
}
inline std::optional<std::string> readProduct(const std::string& summary) {
    std::size_t at = summary.find("\nProduct: ");
    if (at != std::string::npos) ++at;
    else if (startsWith(summary, "Vendor: ")) at = summary.find("Product: ");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + 9, end = summary.find('\n', start);
    return summary.substr(start, end == std::string::npos ? std::string::npos : end - start);
}


// Whether a line is one of these, and its first line as the reports quote it.
inline bool isCommandFailure(const std::string& line) {
    return startsWith(line, "IOCTL_SCSI_PASS_THROUGH") || startsWith(line, "SCSI Sense Data: ") ||
           line.find("... Exiting scsiPassThrough::") != std::string::npos;
}
inline std::string commandFailureText(const std::string& line) { return line.substr(0, line.find('\n')); }


inline std::optional<unsigned> readBusTypePassed(const std::string& line) {
    if (!startsWith(line, "Get Bus Type Passed: ")) return std::nullopt;
    const std::size_t at = line.find(" BusType: ");
    if (at == std::string::npos) return std::nullopt;
    return static_cast<unsigned>(std::strtoul(line.c_str() + at + 10, nullptr, 16));
}

inline bool isBusTypeFailed(const std::string& line) { return startsWith(line, "Varnok: Get Bus Type Failed: "); }


struct AtaFailure {
    std::optional<unsigned> features;  // unset: the read log command
    unsigned long error = 0;
};
inline std::optional<AtaFailure> readAtaFailure(const std::string& line) {
    const char readLog[] = "SMART read log command returned fail: ";
    AtaFailure failure;
    char* end = nullptr;
    if (startsWith(line, readLog)) {
        failure.error = std::strtoul(line.c_str() + sizeof readLog - 1, &end, 10);
        return failure;
    }
    const std::size_t at = line.find("command returned fail: ");
    if (!startsWith(line, "ATA ") || at == std::string::npos || at == 4) return std::nullopt;
    // The features digits run into "command" ("ATA dacommand ..."): they are read apart.
    const std::string digits = line.substr(4, at - 4);
    failure.features = static_cast<unsigned>(std::strtoul(digits.c_str(), &end, 16));
    if (*end != '\0') return std::nullopt;
    failure.error = std::strtoul(line.c_str() + at + 23, &end, 16);
    return failure;
}


}  // namespace varnok::collector::logline
