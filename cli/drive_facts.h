// What one drive's data says, worked out once: identity, cleaning, TapeAlert
// flags, error counters, logged SMART errors and temperatures. The health
// rules and the metric families read these facts and nothing else of the
// drive's pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/drive_survey.h"
#include "cli/tapealert_flags.h"

namespace varnok::cli {

struct TapeAlertFact {
    unsigned number = 0;                // 01h..40h
    bool set = false;
    const TapeAlertFlag* flag = nullptr;  // nullptr: a reserved number
    const char* name = "";              // the flag's name, or "reserved flag"
    bool cleaning = false;              // 14h or 15h: a cleaning request
    // How grave a set flag is: the table's severity, but a cleaning request
    // counts as a warning (the drive still works; it asks to be cleaned).
    TapeAlertSeverity severity = TapeAlertSeverity::Informational;
};

struct ErrorCounterFact {
    std::uint8_t page = 0;
    const char* direction = "";  // "write", "read", "verify"
    std::optional<std::uint64_t> corrected;
    std::optional<std::uint64_t> uncorrected;
};

struct LoggedErrors {
    // The drive's own count: the error-log count, or the number of the newest
    // record when that is larger (the count the error log holds is one byte).
    std::uint64_t count = 0;
    std::optional<std::uint64_t> newestPowerOnHours;  // the newest record's
};

// The exception page 2Fh reports: its additional sense code and qualifier.
struct InformationalException {
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};

struct DriveFacts {
    const Drive* drive = nullptr;
    DriveKind kind = DriveKind::Ata;
    std::string id;              // "ata:SERIAL" or "scsi:Port:p|Target:t|Bus:b|Lun:l"
    std::string model;           // without pad blanks
    std::string serial;          // without pad blanks; empty for a SCSI drive without a unit serial number
    std::string identification;  // model and serial, or vendor and product, for people
    std::string location;        // the SCSI address; empty for ATA disks
    std::string node;            // live: the Linux device node it answers on; else empty

    DriveLogFacts logFacts;  // why the collector returned no data for it, as far as its log says

    std::optional<int> temperatureCelsius;
    std::optional<int> referenceTemperatureCelsius;  // SCSI drives that report one

    // ATA disks.
    bool smartSeen = false;          // the SMART status and error log instance was there
    bool thresholdExceeded = false;  // SMART RETURN STATUS: a threshold exceeded
    bool errorLogRead = false;
    std::optional<LoggedErrors> loggedErrors;  // unset: neither the log nor a record was read

    // SCSI drives.
    bool anyLogPage = false;      // the collector returned some page
    bool anyCheckedPage = false;  // one of the pages the facts come from
    std::optional<bool> cleaningRequired;   // unset: no page says either way
    std::vector<std::string> cleaningSources;  // what asks for cleaning, for people
    std::vector<TapeAlertFact> tapeAlerts;     // the flags the page holds, in its order
    std::vector<ErrorCounterFact> errorCounters;  // write, read, verify: the pages returned
    std::optional<InformationalException> informationalException;  // unset: no page 2Fh, or no parameter 0000h
};

DriveFacts driveFacts(const Drive& drive);

}  // namespace varnok::cli
