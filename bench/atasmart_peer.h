// libatasmart, the peer of the SMART walk: its blob interface fed with the
// IDENTIFY, SMART data and threshold sectors of one of our disks. Kept in a
// file of its own: its header and ours define the same truth values.
#pragma once

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

namespace varnok::bench {

// Each iteration loads the blob and parses identity, status, SMART data and attributes.
void libatasmartParse(benchmark::State& state, const std::vector<std::uint8_t>& blob);

}  // namespace varnok::bench
