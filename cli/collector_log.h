// What the collector's own log says about a drive it returned no data for:
// whether its sweep skipped it or read it and a command failed, and, for a
// disk, the bus type of its adapter. health reads it to say why a drive has
// no data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace varnok::cli {

struct DriveLogFacts {
    bool seen = false;     // the log names this drive
    bool skipped = false;  // SCSI: its product holds no keyword, so its pages were not asked for
    std::optional<unsigned> busType;  // ATA: the STORAGE_BUS_TYPE of its adapter; 0 when that query failed
    std::string failure;   // the command failure the log shows for it, if any
};

struct Drive;

// Fills logFacts of every drive from the lines of the queries' core log. A
// SCSI drive is found by the address its discovery logged; a disk by the
// inquiry product its discovery logged, which its model holds (when the
// lines of several disks fit one model and disagree, it stays unseen).
void readCollectorLog(const std::vector<host::LogLine>& lines, std::vector<Drive>& drives);

// "SATA (bus type 11)", "bus type 42".
std::string busTypeText(unsigned busType);

}  // namespace varnok::cli
