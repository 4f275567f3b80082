// The table scripts/bench.sh prints: every figure with ours, the peer's, their
// ratio and the target, from the benchmark's JSON and the figures the script
// measured outside it (OS calls, peak memory, whole processes, sg_logs).
#pragma once

#include <string>

namespace varnok::bench {

// Prints the table; the result is 0 when every target is met (always in a
// smoke run, whose machines are too small for the targets), else 1.
int printReport(const std::string& benchmarkJson, const std::string& figuresFile, bool smoke);

}  // namespace varnok::bench
