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
};

// Runs every command once a round, the round's first command taking turns,
// its output to /dev/null; writes "LABEL seconds..." (processor time, user
// and system, of the child). Returns 1 when a command did not run or failed.
int timeCommands(unsigned rounds, const std::vector<Command>& commands, std::ostream& samples);

// Queries every class on every machine once a round, machine by machine (the
// round's first machine taking turns, each machine loaded afresh into a host
// of its own); a query's sample is its processor time, averaged over as many
// queries as fill about 20 ms, at most 20 (counted in the first round, kept
// after), each query started with the processor caches emptied of its data.
// Writes "query/CLASS/MACHINE seconds...", MACHINE being the file's name
// without directory and extension.
int timeQueries(unsigned rounds, const std::vector<std::string>& machineFiles, const std::vector<std::string>& classes,
                std::ostream& samples);

}  // namespace varnok::bench
