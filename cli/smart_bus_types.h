// The storage bus types whose disks the collector asks for SMART data, as the
// host's class definitions say: the ATA bus type and the values of the
// SmartBusTypes qualifiers on the SMART classes' property declarations (a
// qualifier that is not a list of bus types from 1 to 127 adds none, as the
// collector reads it).
#pragma once

#include <vector>

#include "host/host.h"

namespace varnok::cli {

std::vector<unsigned> smartBusTypes(host::Host& host);

// "ATA (bus type 3) and SATA (bus type 11)".
std::string busTypesText(const std::vector<unsigned>& busTypes);

}  // namespace varnok::cli
