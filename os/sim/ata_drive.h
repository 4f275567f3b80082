// The ATA disk of a simulated unit: IDENTIFY DEVICE and the SMART commands,
// reached through the SMART drive-command and IDE pass-through control calls.
#pragma once

#include "os/sim/machine_description.h"
#include "os/sim/unit_faults.h"
#include "os/storage_blocks.h"
#include "os/win32.h"

namespace varnok::sim {

// Answers one SMART or IDE pass-through control call (SMART_SEND_DRIVE_COMMAND,
// SMART_RCV_DRIVE_DATA, IOCTL_IDE_PASS_THROUGH) for a unit with an ata part.
// in/out are the caller's buffers as given to DeviceIoControl; faults is the
// unit's counter (commands "identify", "smartStatus", "readData",
// "readThresholds", "readLog").
os::IoResult ataDeviceIoControl(const UnitDescription& unit, DWORD code, const BYTE* in, DWORD inSize, BYTE* out,
                                DWORD outSize, FaultCounter& faults);

}  // namespace varnok::sim
