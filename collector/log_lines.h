// The lines of the core log that varnok's health and metrics read back to
// tell why a drive has no data and where a query ended, each declared once:
// the collector writes them from here, and cli/collector_log.cpp reads them
// with the reader beside each. A line's text is the collector's own and does
// not change; what a reader takes from it is what its writer put in.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "collector/byte_readers.h"

namespace varnok::collector::logline {

// --- fixed lines ----------------------------------------------------------------

// Each query calls both collectors, in this order.
constexpr const char kSenseCollectorCalled[] = "Calling collectSCSISenseData";
constexpr const char kSmartCollectorCalled[] = "Calling collectIDESMARTData";
// The sweep of the SCSI drives starts; it ends by delivering its instances,
// so a sweep without this last line ended with an exception.
constexpr const char kSweepStarts[] = "Initializing SCSI Tapes Drives ...";
constexpr const char kSweepDelivers[] = "Enter deliverInstances";
// The walk of the disks for SMART data starts.
constexpr const char kSmartWalkStarts[] = "Retrieving IDE SMART Data ...";
// A drive of the sweep: its product holds no keyword, so its pages are not
// asked for; it is read; it was found by the adapter scan (and is read).
constexpr const char kDriveSkipped[] = "Skipping log sense data here in Varnok for other scsi devices.";
constexpr const char kTapeRead[] = "Retrieve log sense data for tapes.";
constexpr const char kDriverlessFound[] = "Found Device without Driver...";
// Its list of supported pages is asked for; that list, or a page, could not be read.
constexpr const char kPageListAsked[] = "Requesting list of supported log Sense Pages...";
constexpr const char kPageListFailed[] = "Error retrieving list of supported log Sense Pages";
constexpr const char kPageFailed[] = "Error retrieving log Sense Page";

// --- lines with facts in them ----------------------------------------------------

// "Requesting Log Sense Page: 2e": a page is asked for.
inline std::string pageAsked(unsigned code) { return "Requesting Log Sense Page: " + hexText(code); }
inline std::optional<unsigned> readPageAsked(const std::string& line) {
    const char prefix[] = "Requesting Log Sense Page: ";
    if (!startsWith(line, prefix) || line.size() == sizeof prefix - 1) return std::nullopt;
    char* end = nullptr;
    const unsigned long code = std::strtoul(line.c_str() + sizeof prefix - 1, &end, 16);
    if (*end != '\0') return std::nullopt;
    return static_cast<unsigned>(code);
}

// The summary lines of a drive that name its address: the adapter, then
// bus, target id and lun, without a line break after the last.
struct Address {
    unsigned port = 0, bus = 0, target = 0, lun = 0;
};
inline std::string addressLines(unsigned port, unsigned bus, unsigned target, unsigned lun) {
    return "SCSI Host Adapter: " + std::to_string(port) + "\n" + "SCSI Bus: " + std::to_string(bus)
           + " Scsi ID: " + std::to_string(target) + " LUN: " + std::to_string(lun);
}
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

// The summary lines of a drive that name its identification: vendor
// (followed by afterVendor), product and firmware level, each ending in a
// line break.
inline std::string identificationLines(const std::string& vendor, const std::string& product,
                                       const std::string& firmware, const char* afterVendor = "") {
    return "Vendor: " + vendor + afterVendor + "\n" + "Product: " + product + "\n" + "Firmware Level: " + firmware +
           "\n";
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

// The failures of a SCSI pass-through command, each a line of its own.
// The control call failed: "IOCTL_SCSI_PASS_THROUGH error. Error Code: 31".
inline std::string controlFailed(const char* controlName, unsigned long error) {
    return std::string(controlName) + " error. Error Code: " + std::to_string(error);
}
// The command answered CHECK CONDITION: "SCSI Sense Data: key asc ascq\n".
inline std::string senseData(unsigned key, unsigned asc, unsigned ascq) {
    return "SCSI Sense Data: " + std::to_string(key) + " " + std::to_string(asc) + " " + std::to_string(ascq) + "\n";
}
// The command was not sent: "WHY... Exiting scsiPassThrough::FORM()".
inline std::string notSent(const std::string& why, const std::string& exiting) { return why + "... " + exiting; }
// Whether a line is one of these, and its first line as the reports quote it.
inline bool isCommandFailure(const std::string& line) {
    return startsWith(line, "IOCTL_SCSI_PASS_THROUGH") || startsWith(line, "SCSI Sense Data: ") ||
           line.find("... Exiting scsiPassThrough::") != std::string::npos;
}
inline std::string commandFailureText(const std::string& line) { return line.substr(0, line.find('\n')); }

// The bus type of a disk's adapter: "Get Bus Type Passed:  ADDRESS BusType: b\n",
// or the query failed: "Varnok: Get Bus Type Failed: ERROR ADDRESS\n".
inline std::string busTypePassed(unsigned long replyAddress, unsigned busType) {
    return "Get Bus Type Passed: " + std::string(" ") + hexText(replyAddress) + " BusType: " + hexText(busType) + "\n";
}
inline std::optional<unsigned> readBusTypePassed(const std::string& line) {
    if (!startsWith(line, "Get Bus Type Passed: ")) return std::nullopt;
    const std::size_t at = line.find(" BusType: ");
    if (at == std::string::npos) return std::nullopt;
    return static_cast<unsigned>(std::strtoul(line.c_str() + at + 10, nullptr, 16));
}
inline std::string busTypeFailed(unsigned long error, unsigned long replyAddress) {
    return "Varnok: Get Bus Type Failed: " + std::to_string(error) + " " + hexText(replyAddress) + "\n";
}
inline bool isBusTypeFailed(const std::string& line) { return startsWith(line, "Varnok: Get Bus Type Failed: "); }

// A disk's ATA command failed: "ATA FEATURES" (its features register in hex)
// "command returned fail: ERROR" (the Windows error in hex); the SMART error
// log could not be read: "SMART read log command returned fail: ERROR" (in
// decimal).
inline std::string ataCommandFailed(unsigned features, unsigned long error) {
    return "ATA " + hexText(features) + "command returned fail: " + hexText(error);
}
inline std::string readLogFailed(unsigned long error) {
    return "SMART read log command returned fail: " + std::to_string(error);
}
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
