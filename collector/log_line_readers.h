// The readers of the log lines of collector/log_lines.h, for varnok's
// reports: each takes from a line the facts its writer there put in, and
// refuses a line its writer does not write. They look for the fixed parts
// that header names.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "collector/log_lines.h"

namespace varnok::collector::logline {

// The page code of "Requesting Log Sense Page: 2e".
inline std::optional<unsigned> readPageAsked(const std::string& line) {
    const std::size_t prefix = std::strlen(kPageAskedPrefix);
    if (!startsWith(line, kPageAskedPrefix) || line.size() == prefix) return std::nullopt;
    char* end = nullptr;
    const unsigned long code = std::strtoul(line.c_str() + prefix, &end, 16);
    if (*end != '\0') return std::nullopt;
    return static_cast<unsigned>(code);
}

struct Address {
    unsigned port = 0, bus = 0, target = 0, lun = 0;
};

// The address within a summary that holds the address lines.
inline std::optional<Address> readAddressLines(const std::string& summary) {
    const std::size_t at = summary.find(kAdapterField);
    if (at == std::string::npos) return std::nullopt;
    const std::string format = std::string(kAdapterField) + "%u\n" + kBusField + "%u" + kTargetField + "%u" +
                               kLunField + "%u";
    Address address;
    if (std::sscanf(summary.c_str() + at, format.c_str(), &address.port, &address.bus, &address.target,
                    &address.lun) != 4)
        return std::nullopt;
    return address;
}

// Whether a line is a drive's summary as the sweep writes it (its address or
// its identification lines), or one holding its identification lines; and
// the product those name, pad blanks kept.
inline bool isDriveSummary(const std::string& line) {
    return line.find(kAdapterField) != std::string::npos || line.find(std::string("\n") + kProductField) != std::string::npos;
}
inline bool holdsIdentification(const std::string& line) {
    return line.find(std::string("\n") + kProductField) != std::string::npos || startsWith(line, kVendorField);
}
inline std::optional<std::string> readProduct(const std::string& summary) {
    std::size_t at = summary.find(std::string("\n") + kProductField);
    if (at != std::string::npos) ++at;
    else if (startsWith(summary, kVendorField)) at = summary.find(kProductField);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + std::strlen(kProductField), end = summary.find('\n', start);
    return summary.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Whether a line is a pass-through failure (either form's control call, the
// sense data, a command not sent), and its first line as the reports quote it.
inline bool isCommandFailure(const std::string& line) {
    return startsWith(line, (std::string(kBufferedControl) + kControlFailedText).c_str()) ||
           startsWith(line, (std::string(kDirectControl) + kControlFailedText).c_str()) ||
           startsWith(line, kSenseDataPrefix) ||
           line.find(std::string(kNotSentMark) + kBufferedExiting) != std::string::npos ||
           line.find(std::string(kNotSentMark) + kDirectExiting) != std::string::npos;
}
inline std::string commandFailureText(const std::string& line) { return line.substr(0, line.find('\n')); }

// The bus type of "Get Bus Type Passed: ..."; whether a line says the query failed.
inline std::optional<unsigned> readBusTypePassed(const std::string& line) {
    if (!startsWith(line, kBusTypePassedPrefix)) return std::nullopt;
    const std::size_t at = line.find(kBusTypeField);
    if (at == std::string::npos) return std::nullopt;
    return static_cast<unsigned>(std::strtoul(line.c_str() + at + std::strlen(kBusTypeField), nullptr, 16));
}
inline bool isBusTypeFailed(const std::string& line) { return startsWith(line, kBusTypeFailedPrefix); }

// An ATA command's failure: its features register (none for the read log
// command) and the Windows error.
struct AtaFailure {
    std::optional<unsigned> features;
    unsigned long error = 0;
};
inline std::optional<AtaFailure> readAtaFailure(const std::string& line) {
    AtaFailure failure;
    char* end = nullptr;
    if (startsWith(line, kReadLogFailedPrefix)) {
        failure.error = std::strtoul(line.c_str() + std::strlen(kReadLogFailedPrefix), &end, 10);
        return failure;
    }
    const std::size_t prefix = std::strlen(kAtaPrefix), at = line.find(kCommandReturnedFail);
    if (!startsWith(line, kAtaPrefix) || at == std::string::npos || at == prefix) return std::nullopt;
    // The features digits run into "command" ("ATA dacommand ..."): they are read apart.
    const std::string digits = line.substr(prefix, at - prefix);
    failure.features = static_cast<unsigned>(std::strtoul(digits.c_str(), &end, 16));
    if (*end != '\0') return std::nullopt;
    failure.error = std::strtoul(line.c_str() + at + std::strlen(kCommandReturnedFail), &end, 16);
    return failure;
}

}  // namespace varnok::collector::logline
