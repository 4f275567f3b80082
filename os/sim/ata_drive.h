// The ATA disk of a simulated unit: IDENTIFY DEVICE and the SMART commands.
#pragma once

#include "os/sim/machine_description.h"
#include "os/storage_blocks.h"

namespace varnok::sim {

// What the drive described by ata does with one command: its data-in bytes
// and the task file afterwards, or the abort of a command it does not take.
os::AtaAnswer executeAta(const AtaDescription& ata, const os::AtaRegisters& request);

}  // namespace varnok::sim
