// Writes a machine description as the JSON text the simulated machine's
// loader reads (machines/README.md): what the loader reads back from it is
// the description written. Byte blocks (inquiry data, log pages, sectors,
// adapter replies) go out as hex exactly as they stand; a field that holds
// its default is left out.
#pragma once

#include <string>

#include "os/sim/machine_description.h"

namespace varnok::capture {

std::string writeMachineDescription(const sim::MachineDescription& machine);

}  // namespace varnok::capture
