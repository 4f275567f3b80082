// The lines of the core log that varnok's health and metrics read back to
// tell why a drive has no data and where a query ended, each declared once:
// the collector writes them from here, and cli/collector_log.cpp reads them
// with the readers of collector/log_line_readers.h. A line's text is the
// collector's own and does not change; what a reader takes from it is what
// its writer put in.
#pragma once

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

// The summary lines of a drive that name its address: the adapter, then
// bus, target id and lun, without a line break after the last.
inline std::string addressLines(unsigned port, unsigned bus, unsigned target, unsigned lun) {
    return "SCSI Host Adapter: " + std::to_string(port) + "\n" + "SCSI Bus: " + std::to_string(bus)
           + " Scsi ID: " + std::to_string(target) + " LUN: " + std::to_string(lun);
}

// The summary lines of a drive that name its identification: vendor
// (followed by afterVendor), product and firmware level, each ending in a
// line break.
inline std::string identificationLines(const std::string& vendor, const std::string& product,
                                       const std::string& firmware, const char* afterVendor = "") {
    return "Vendor: " + vendor + afterVendor + "\n" + "Product: " + product + "\n" + "Firmware Level: " + firmware +
           "\n";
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
// The bus type of a disk's adapter: "Get Bus Type Passed:  ADDRESS BusType: b\n",
// or the query failed: "Varnok: Get Bus Type Failed: ERROR ADDRESS\n".
inline std::string busTypePassed(unsigned long replyAddress, unsigned busType) {
    return "Get Bus Type Passed: " + std::string(" ") + hexText(replyAddress) + " BusType: " + hexText(busType) + "\n";
}
inline std::string busTypeFailed(unsigned long error, unsigned long replyAddress) {
    return "Varnok: Get Bus Type Failed: " + std::to_string(error) + " " + hexText(replyAddress) + "\n";
}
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
}  // namespace varnok::collector::logline
