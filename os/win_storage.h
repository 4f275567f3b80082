// Storage control codes and the request and reply layouts of the SCSI, storage
// property, SMART and IDE pass-through interfaces, as 64-bit Windows lays them out.
#pragma once

#include "os/win_types.h"

#ifdef _WIN32
#include <ntddscsi.h>
#include <winioctl.h>
#else

#include "os/win_storage_layout.inc"

#endif  // _WIN32

// The IDE pass-through block is in no system header, and not every set of
// system headers has its control code; both builds use these.
#ifndef IOCTL_IDE_PASS_THROUGH
#define IOCTL_IDE_PASS_THROUGH 0x0004D028u
#endif

#pragma pack(push, 1)
struct ATA_PASS_THROUGH {
    IDEREGS IdeReg;
    ULONG DataBufferSize;
    UCHAR DataBuffer[1];
};
#pragma pack(pop)


