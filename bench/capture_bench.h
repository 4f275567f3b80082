// The cost of anonymising a capture: each machine is captured through the
// recording layer while every served class is queried, as varnok capture
// does on a live machine, and the description it makes is anonymised.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace varnok::bench {

// One line a machine: its units, the bytes of its description, and the
// median time of anonymising it over rounds.
int timeAnonymize(unsigned rounds, const std::vector<std::string>& machinePaths, std::ostream& out);

}  // namespace varnok::bench
