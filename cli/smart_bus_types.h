// The storage bus types whose disks the collector asks for SMART data, as the
// host's class definitions say, read as the collector reads them
// (collector/smart_bus_types.h), and their names for a reason.
#pragma once

#include <string>

#include "collector/smart_bus_types.h"
#include "host/host.h"

namespace varnok::cli {

// A qualifier that is not a list of bus types adds none, as in the
// collector; the collector's own read of it logs that, this one does not.
collector::smartBusTypeList smartBusTypes(host::Host& host);

// "ATA (bus type 3) and SATA (bus type 11)".
std::string busTypesText(const collector::smartBusTypeList& busTypes);

}  // namespace varnok::cli
