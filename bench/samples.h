// Figures measured round by round, side by side with the figures they are
// compared with: each round times every one of them once, so that a change of
// the machine's load between rounds moves them together. A figure is its
// median over the rounds with the bounds that median can be trusted within;
// a ratio or a growth exponent is taken within each round first.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace varnok::bench {

// Samples by figure name, in round order.
typedef std::map<std::string, std::vector<double> > SampleTable;

// One line "name v1 v2 ...", as readSamples reads it.
void writeSamples(std::ostream& out, const std::string& name, const std::vector<double>& values);
// Every line of the files; a name given twice keeps the later samples.
// Throws std::runtime_error for a file that cannot be read or a bad line.
SampleTable readSamples(const std::string& path);

struct Estimate {
    double median = 0;
    // The median's distribution-free 95 % confidence bounds (order statistics
    // of the samples); with fewer than 6 samples, the smallest and largest.
    double low = 0, high = 0;
    std::size_t count = 0;
};
Estimate estimate(std::vector<double> values);

// The value of each round from the values of two figures in that round.
template <typename Combine>
std::vector<double> perRound(const std::vector<double>& a, const std::vector<double>& b, Combine combine) {
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        out.push_back(combine(a[i], b[i]));
    return out;
}

// A target of the form "figure <= limit" judged on an estimate: met when the
// upper bound is within the limit, missed when even the lower bound is over
// it, and not judged when the bounds straddle it.
enum class Verdict { Met, Missed, Unsure };
Verdict judgeAtMost(const Estimate& figure, double limit);

}  // namespace varnok::bench
