// One look at every drive of a machine through the host's queries: the ATA
// disks with their SMART data and the SCSI drives (tape and cartridge drives)
// with their raw log pages, keyed as the collector keys them. health and
// metrics read nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/collector_log.h"
#include "cli/page_parameters.h"
#include "collector/smart_bus_types.h"
#include "host/host.h"
#include "wire/drive_id.h"

namespace varnok::cli {

using wire::DriveKind;

struct SmartAttribute {
    unsigned id = 0;
    unsigned value = 0, worst = 0, threshold = 0;
    bool preFailure = false;  // the pre-failure bit of the flags
    std::string name;
    std::vector<std::uint8_t> raw;  // six bytes as stored, least significant first
    // The raw bytes as a little-endian number (48 bits for the usual six).
    std::uint64_t rawValue() const;
};

struct SmartErrorRecord {
    std::int64_t recordId = 0;     // the drive's error count at this error
    std::uint64_t lifeHours = 0;   // power-on hours when it occurred
};

// A query that ended with an exception at a drive: varnok left the drive out
// and collected the others again.
struct QueryEnd {
    std::string className;
    std::string error;
    std::optional<unsigned> page;          // the log page asked for last (0: the list of pages)
    std::optional<std::size_t> pageLength;  // the length that page's header states, when its answer was seen
};

struct Drive {
    DriveKind kind = DriveKind::Ata;
    std::string key;       // ATA: the serial without its blanks; SCSI: Port:p|Target:t|Bus:b|Lun:l
    std::string serial;    // as the collector reports it (ATA) or the machine has it (SCSI: VPD page 80h), blanks kept
    std::string model;     // model (ATA) or vendor and product (SCSI), blanks kept
    bool knownToHost = false;  // a device instance of the host's own providers
    std::string node;          // live: the Linux device node it answers on ("/dev/nst0"); else empty

    // ATA: the SMART error-log instance was seen (status and error count).
    bool smartSeen = false;
    unsigned smartStatus = 0;             // 1: the drive reports a threshold exceeded
    std::optional<unsigned> errorCount;  // unset: the error log was not read
    std::vector<SmartAttribute> attributes;
    std::vector<SmartErrorRecord> errorRecords;
    // The bus types whose disks the collector asks for SMART data (the host's
    // class definitions, cli/smart_bus_types.h).
    collector::smartBusTypeList smartBusTypes;

    // SCSI: the raw pages in the order the collector committed them.
    std::vector<LogPage> pages;
    const LogPage* page(std::uint8_t code) const;

    // Queries of this drive's kind that ended with an exception: "CLASS: what".
    std::vector<std::string> queryErrors;

    // Why the collector returned no data for it, as far as its log says.
    DriveLogFacts logFacts;

    // Set when a query ended at this drive and the others were collected without it.
    std::optional<QueryEnd> endedQuery;
};

struct QueryFailure {
    std::string className;
    std::string error;
    std::string device;  // the drive id the query ended at, when the log says; else empty
};

// A block device of a live machine that the collector does not read, and why.
struct UnreadDevice {
    std::string node;  // "/dev/vda"
    std::string kind;  // what it is: "virtio", "nvme", "scsi", "other"
    std::string code;  // why it is not read (README, health)
    std::string text;  // the same for people, with what would have it read
};

struct Survey {
    std::vector<Drive> drives;
    // Live: the kernel's block devices that no drive of the survey answers on.
    std::vector<UnreadDevice> unread;
    bool live = false;
    std::vector<QueryFailure> failures;
    std::vector<SweepEnd> sweepEnds;  // where the unfinished sweeps of the SCSI drives ended
    unsigned errorLogLines = 0;  // core-log lines of the error levels 0 and 1
    double seconds = 0;          // how long the queries took
    double finishedAt = 0;       // when they ended: seconds since 1970-01-01 00:00 UTC
    std::string hostName;        // of the machine varnok ran on
};

// Drive id ("ata:SERIAL", "scsi:Port:...") -> the device node it answers on.
typedef std::map<std::string, std::string> DeviceNodes;

// What the machine itself tells of its drives, beside the host's queries.
struct MachineDrives {
    bool live = false;
    DeviceNodes nodes;  // live: the device node of each drive
    // SCSI drive id -> its unit serial number (VPD page 80h), as the machine has it.
    std::map<std::string, std::string> serials;
    // Live: every block device of the kernel that may be a drive, with the
    // reason it is not read when the machine alone tells it (code empty: the
    // collector may read it; the survey decides).
    std::vector<UnreadDevice> blockDevices;
};

// The core log of a survey handed out as it is made. The survey reads each
// line as it is logged, those of level 3 whatever keep says (they tell where
// a sweep ended and why a drive has no data), and has the host keep only the
// lines of the levels keep takes (every line without it); those are moved
// here as each query ends. The lines the host held before are taken so too.
struct SurveyLog {
    std::function<bool(int level)> keep;
    std::vector<host::LogLine> lines;  // in log order
};

// Runs the queries on the host and gathers their instances into drives,
// each with its node and serial number when the machine has them, and the
// block devices no drive answers on. Without a SurveyLog the core log stays
// in the host.
Survey surveyDrives(host::Host& host, const MachineDrives& machine = {}, SurveyLog* log = nullptr);

// Whether the collector returned data (SMART data, a log page) for some drive.
bool anyDriveRead(const Survey& survey);

// The exit status bit of health and metrics for a run that read no drive.
constexpr int kNothingReadStatus = 32;

// What a run that read no drive says on stderr: one line, and with --live
// what the collector needs and the devices it could not read.
std::string nothingReadNote(const Survey& survey);

// Text without the blanks drives pad their fields with: leading and trailing
// blanks removed, inner runs of blanks made one.
std::string trimmedField(const std::string& text);

}  // namespace varnok::cli
