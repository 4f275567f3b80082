// What the collector's own log says about a drive it returned no data for:
// whether its sweep skipped it or read it and a command failed, and, for a
// disk, the bus type of its adapter. health reads it to say why a drive has
// no data.
#pragma once

#include <map>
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

// Reads the core log's lines one at a time, in log order, so that they need
// not be held together; finish() gives what they told.
class CollectorLogReader {
public:
    CollectorLogReader();
    ~CollectorLogReader();
    CollectorLogReader(const CollectorLogReader&) = delete;
    CollectorLogReader& operator=(const CollectorLogReader&) = delete;

    void read(const std::string& text);
    // As readCollectorLog: fills logFacts of every drive and returns where the
    // unfinished sweeps ended. Once only.
    std::vector<SweepEnd> finish(std::vector<Drive>& drives);

private:
    enum class Phase { None, Sense, Smart };
    struct WalkedDisk;  // one disk of a SMART walk
    void sweepEnds();

    std::map<std::string, DriveLogFacts> m_scsi;  // by drive key
    std::vector<WalkedDisk> m_disks;
    std::vector<SweepEnd> m_ends;
    Phase m_phase = Phase::None;
    std::optional<SweepEnd> m_at;  // the SCSI drive the sweep is at, and the page it asked for last
    bool m_sweeping = false;       // a sweep is under way: it has not delivered its instances
    std::string m_commandError;    // the last pass-through failure of that drive
    // The drive's supported-pages list is being read; a failure then left it
    // empty (an answer other than GOOD counts as an empty list).
    bool m_readingList = false, m_failureOfTheList = false;
};

// Fills logFacts of every drive from the lines of the queries' core log, and
// returns where the sweeps that did not finish ended, in log order. A SCSI
// drive is found by the address its discovery logged; a disk by the inquiry
// product its discovery logged, which its model holds (when the lines of
// several disks fit one model and disagree, it stays unseen).
std::vector<SweepEnd> readCollectorLog(const std::vector<host::LogLine>& lines, std::vector<Drive>& drives);

// "SATA (bus type 11)", "bus type 42".
std::string busTypeText(unsigned busType);

}  // namespace varnok::cli
