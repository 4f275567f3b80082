// The side-by-side timings: rounds in which every command, or every query on
// every machine, is timed once, each figure's processor times written as one
// line of samples (samples.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace varnok::bench {

struct Command {
    std::string label;
    std::vector<std::string> argv;
    int status = 0;  // the exit status it ends with when it works
    double limitSeconds = 0;  // wall time after which it is stopped and the timing fails; 0: none
};

// Runs every command once a round, the round's first command taking turns,
// its output to /dev/null; writes "LABEL seconds..." (processor time, user
// and system, of the child). Returns 1 when a command did not run or ended
// with another status than its own.
int timeCommands(unsigned rounds, const std::vector<Command>& commands, std::ostream& samples);

// Queries every class on every machine once a round, machine by machine (the
// round's first machine taking turns, each machine loaded afresh into a host
// of its own); a query's sample is its processor time, averaged over as many
// queries as fill about 20 ms, at most 20 (counted in the first round, kept
// after), each query started with the processor caches emptied of its data.
// Writes "query/CLASS/MACHINE seconds...", MACHINE being the file's name
// without directory and extension.
// Times `varnok metrics --live` on generated sysfs trees of each number of
// units side by side, as timeCommands does, each tree made first in a
// directory of its own under TMPDIR (four SCSI hosts; every eighth unit a
// tape drive bound to st, the others disks bound to sd, each with a SCSI
// generic node that is a plain file: the commands sent to it fail, and the
// run reads no drive). A run may take 120 s (twice the target of the
// larger tree): a scan that grows faster than its units ends the timing
// instead of running for hours. Writes "live-N seconds...".
int timeLiveScans(unsigned rounds, const std::string& varnok, const std::vector<unsigned>& units,
                  std::ostream& samples);

int timeQueries(unsigned rounds, const std::vector<std::string>& machineFiles, const std::vector<std::string>& classes,
                std::ostream& samples);

}  // namespace varnok::bench
