// The SCSI side of a simulated unit: INQUIRY and LOG SENSE answers, and the
// device instance ids of the setup-class nodes.
#pragma once

#include <cstdint>
#include <string>

#include "os/sim/machine_description.h"
#include "os/storage_blocks.h"

namespace varnok::sim {

// What a SCSI command leaves behind: status, data-in bytes, sense bytes.
using os::ScsiAnswer;

// The unit's answer to a CDB of cdbLength bytes (bytes beyond it read as zero).
ScsiAnswer executeScsi(const UnitDescription& unit, const std::uint8_t* cdb, unsigned cdbLength);

// The device instance id of a node: its own, or one derived from the unit.
std::string deviceInstanceId(const MachineDescription& machine, const NodeDescription& node);

}  // namespace varnok::sim
