// The varnok command line: parses the arguments and runs the subcommand.
#pragma once

#include <ostream>

namespace varnok::cli {

// The exit status of a run that ran out of memory: whatever it had done so
// far, it ends with one line, "varnok: out of memory", and this status (no
// bit of health's verdicts, nor any other status).
constexpr int kOutOfMemoryStatus = 64;

// Exit status: 0 done, 1 the query ended with an exception, 2 bad input,
// kOutOfMemoryStatus (cli/standard_streams.h adds 3 for output that could
// not be written).
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace varnok::cli
