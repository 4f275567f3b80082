// The table scripts/bench.sh prints: every figure with ours, the peer's, their
// ratio, the bounds the figure can be trusted within, the target and the
// verdict, from the benchmark's JSON, the samples of the side-by-side
// timings (samples.h) and the single figures the script measured (OS calls,
// peak memory, page counts).
#pragma once

#include <string>

namespace varnok::bench {

// Prints the table; the result is 1 when a target is missed (never in a
// smoke run, whose machines are too small for the targets), else 0. A target
// whose figure's bounds straddle it is not judged and does not fail the run.
int printReport(const std::string& benchmarkJson, const std::string& figuresFile, const std::string& samplesFile,
                bool smoke);

}  // namespace varnok::bench
