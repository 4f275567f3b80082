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
// Their fixed parts are named here, and the readers look for these names.

// "Requesting Log Sense Page: 2e": a page is asked for.
constexpr const char kPageAskedPrefix[] = "Requesting Log Sense Page: ";
inline std::string pageAsked(unsigned code) { return kPageAskedPrefix + hexText(code); }

// The summary lines of a drive that name its address: the adapter, then
// bus, target id and lun, without a line break after the last.
constexpr const char kAdapterField[] = "SCSI Host Adapter: ";
constexpr const char kBusField[] = "SCSI Bus: ";
constexpr const char kTargetField[] = " Scsi ID: ";
constexpr const char kLunField[] = " LUN: ";
inline std::string addressLines(unsigned port, unsigned bus, unsigned target, unsigned lun) {
    return kAdapterField + std::to_string(port) + "\n" + kBusField + std::to_string(bus) + kTargetField +
           std::to_string(target) + kLunField + std::to_string(lun);
}

// The summary lines of a drive that name its identification: vendor
// (followed by afterVendor), product and firmware level, each ending in a
// line break.
constexpr const char kVendorField[] = "Vendor: ";
constexpr const char kProductField[] = "Product: ";
constexpr const char kFirmwareField[] = "Firmware Level: ";
inline std::string identificationLines(const std::string& vendor, const std::string& product,
                                       const std::string& firmware, const char* afterVendor = "") {
    return kVendorField + vendor + afterVendor + "\n" + kProductField + product + "\n" + kFirmwareField + firmware +
           "\n";
}

// The failures of a SCSI pass-through command, each a line of its own, in
// either form of the command (the buffered one and the direct one).
constexpr const char kBufferedControl[] = "IOCTL_SCSI_PASS_THROUGH";
constexpr const char kDirectControl[] = "IOCTL_SCSI_PASS_THROUGH_DIRECT";
constexpr const char kBufferedExiting[] = "Exiting scsiPassThrough::execSCSIPassThrough()";
constexpr const char kDirectExiting[] = "Exiting scsiPassThrough::execSCSIPassThroughDirect()";
// The control call failed: "IOCTL_SCSI_PASS_THROUGH error. Error Code: 31".
constexpr const char kControlFailedText[] = " error. Error Code: ";
inline std::string controlFailed(const char* controlName, unsigned long error) {
    return controlName + std::string(kControlFailedText) + std::to_string(error);
}
// The command answered CHECK CONDITION: "SCSI Sense Data: key asc ascq\n".
constexpr const char kSenseDataPrefix[] = "SCSI Sense Data: ";
inline std::string senseData(unsigned key, unsigned asc, unsigned ascq) {
    return kSenseDataPrefix + std::to_string(key) + " " + std::to_string(asc) + " " + std::to_string(ascq) + "\n";
}
// The command was not sent: "WHY... " and the form's exiting line.
constexpr const char kNotSentMark[] = "... ";
inline std::string notSent(const std::string& why, const std::string& exiting) { return why + kNotSentMark + exiting; }

// The bus type of a disk's adapter: "Get Bus Type Passed:  ADDRESS BusType: b\n",
// or the query failed: "Varnok: Get Bus Type Failed: ERROR ADDRESS\n".
constexpr const char kBusTypePassedPrefix[] = "Get Bus Type Passed: ";
constexpr const char kBusTypeField[] = " BusType: ";
constexpr const char kBusTypeFailedPrefix[] = "Varnok: Get Bus Type Failed: ";
inline std::string busTypePassed(unsigned long replyAddress, unsigned busType) {
    return kBusTypePassedPrefix + std::string(" ") + hexText(replyAddress) + kBusTypeField + hexText(busType) + "\n";
}
inline std::string busTypeFailed(unsigned long error, unsigned long replyAddress) {
    return kBusTypeFailedPrefix + std::to_string(error) + " " + hexText(replyAddress) + "\n";
}

// A disk's ATA command failed: "ATA FEATURES" (its features register in hex)
// "command returned fail: ERROR" (the Windows error in hex); the SMART error
// log could not be read: "SMART read log command returned fail: ERROR" (in
// decimal).
constexpr const char kAtaPrefix[] = "ATA ";
constexpr const char kCommandReturnedFail[] = "command returned fail: ";
constexpr const char kReadLogFailedPrefix[] = "SMART read log command returned fail: ";
inline std::string ataCommandFailed(unsigned features, unsigned long error) {
    return kAtaPrefix + hexText(features) + kCommandReturnedFail + hexText(error);
}
inline std::string readLogFailed(unsigned long error) { return kReadLogFailedPrefix + std::to_string(error); }

}  // namespace varnok::collector::logline
