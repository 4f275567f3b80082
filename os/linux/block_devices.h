// The whole-disk block devices the kernel lists (root/block; partitions are
// not listed there), each with what it is: a SCSI device (a disk of sd, a
// CD/DVD drive of sr, ...) by its address, a virtio disk, an NVMe namespace,
// or another device by its driver. Devices that are no drive are left out:
// loop, zram and ram disks, device-mapper and md arrays. Read as
// os/linux/rooted_files.h says; nothing is opened.
#pragma once

#include <string>
#include <vector>

#include "os/linux/rooted_files.h"
#include "os/live_machine.h"

namespace varnok::os::linuxdev {

using os::BlockDevice;
using os::BlockKind;

// In name order.
std::vector<BlockDevice> readBlockDevices(const std::string& sysRoot, const Notice& notice = Notice());

// Whether the SCSI generic driver is there (root/module/sg): without it no
// SCSI device has a generic node.
bool scsiGenericLoaded(const std::string& sysRoot, const Notice& notice = Notice());

}  // namespace varnok::os::linuxdev
