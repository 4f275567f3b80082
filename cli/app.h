// The varnok command line: parses the arguments and runs the subcommand.
#pragma once

#include <ostream>

namespace varnok::cli {

// Exit status: 0 done, 1 the query ended with an exception, 2 bad input
// (cli/standard_streams.h adds 3 for output that could not be written).
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace varnok::cli
