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

// Where the collector's sweep of the SCSI drives was when its query ended
// with an exception (the sweep never reached the delivery of its instances):
// the drive it was reading and the log page it had asked that drive for last.
struct SweepEnd {
    std::string key;  // the drive key, Port:p|Target:t|Bus:b|Lun:l
    unsigned port = 0, bus = 0, target = 0, lun = 0;
    std::optional<unsigned> page;  // 0 for the list of supported pages
};

struct Drive;

// Fills logFacts of every drive from the lines of the queries' core log, and
// returns where the sweeps that did not finish ended, in log order. A SCSI
// drive is found by the address its discovery logged; a disk by the inquiry
// product its discovery logged, which its model holds (when the lines of
// several disks fit one model and disagree, it stays unseen).
std::vector<SweepEnd> readCollectorLog(const std::vector<host::LogLine>& lines, std::vector<Drive>& drives);

// "SATA (bus type 11)", "bus type 42".
std::string busTypeText(unsigned busType);

}  // namespace varnok::cli
