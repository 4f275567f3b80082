/*
 * Stores benchmark samples as text lines, reads them back into a table by name, and reduces a list
 * of samples to a median with bounds. The verdict on a limit rests on those bounds, not on the
 * median.
 */
#include "bench/samples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace varnok::bench {

void writeSamples(std::ostream& out, const std::string& name, const std::vector<double>& values) {
    out << name;
    for (double value : values) {
        char text[32];
        // Nine significant digits survive, so a value read back can differ slightly from the one
        // written.
        std::snprintf(text, sizeof text, " %.9g", value);
        out << text;
    }
    out << "\n";
}

SampleTable readSamples(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    SampleTable table;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream fields(line);
        std::string name;
        if (!(fields >> name))
            continue;
        std::vector<double> values;
        double value;
        while (fields >> value)
            values.push_back(value);
        // The loop also stops at a token that isn't a number; only running out of line sets eof.
        if (!fields.eof())
            throw std::runtime_error(path + ":" + std::to_string(number) + ": not a number after " + name);
        table[name] = values;
    }
    return table;
}

Estimate estimate(std::vector<double> values) {
    Estimate e;
    e.count = values.size();
    if (values.empty()) {
        e.median = e.low = e.high = std::nan("");
        return e;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    e.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    // The k-th smallest and k-th largest bound the median with about 95 %
    // confidence, k from the normal approximation of the binomial.
    const double fromEnds = (static_cast<double>(n) - 1.96 * std::sqrt(static_cast<double>(n))) / 2;
    // Testing before the cast keeps a negative fromEnds, as with n = 2, out of the unsigned type.
    // For n = 20, fromEnds is about 5.6, so k = 5 picks values[5] and values[14].
    const std::size_t k = fromEnds < 1 ? 0 : static_cast<std::size_t>(fromEnds);
    e.low = values[k];
    e.high = values[n - 1 - k];
    return e;
}

// NaN bounds from an empty sample list fail both comparisons and give Unsure.
Verdict judgeAtMost(const Estimate& figure, double limit) {
    if (figure.high <= limit)
        return Verdict::Met;
    if (figure.low > limit)
        return Verdict::Missed;
    return Verdict::Unsure;
}

}  // namespace varnok::bench
