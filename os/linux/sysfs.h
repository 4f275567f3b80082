// What sysfs tells about the SCSI hosts and devices of a Linux machine, read
// under a root directory given (normally /sys): each device's address, type,
// bound driver, SCSI generic node, inquiry and unit serial number bytes, and
// each host's driver and transport. Nothing here opens a device. The tree is
// read as os/linux/rooted_files.h says; what is passed over in it is told
// through the notice function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/linux/rooted_files.h"

namespace varnok::os::linuxdev {

struct ScsiUnit {
    unsigned host = 0;
    unsigned channel = 0;
    unsigned target = 0;
    unsigned lun = 0;
    std::uint8_t type = 0x1F;  // peripheral device type
    std::string driver;        // bound upper driver ("st", "sd", ...), empty for none
    std::string sgNode;        // "sg3", empty without a SCSI generic node
    Bytes inquiry;             // standard inquiry bytes
    Bytes unitSerial;          // the unit serial number page (80h) as sysfs shows it, empty if none
    Bytes ataInformation;      // the ATA information page (89h), empty if none
    std::string hostDriver;    // the host's proc_name ("ahci", "ata_piix", "usb-storage", ...)

    std::string address() const;  // "h:c:t:l"
    bool claimed() const;         // an upper driver (st, sd, sr, osst, ch) is bound
};

// Every SCSI device under root/bus/scsi/devices, by host, channel, target,
// lun. An entry whose name is not an address as the kernel writes it, with
// each part from 0 to 255 (what the Windows structures hold), is no device.
std::vector<ScsiUnit> readScsiUnits(const std::string& sysRoot, const Notice& notice = Notice());

struct ScsiHost {
    unsigned number = 0;
    std::string driver;        // proc_name
    std::uint8_t busType = 1;  // hostBusType
};

// Every SCSI host under root/class/scsi_host, by number.
std::vector<ScsiHost> readScsiHosts(const std::string& sysRoot, const Notice& notice = Notice());

// The STORAGE_BUS_TYPE Windows would report for the host's adapter.
std::uint8_t hostBusType(const std::string& sysRoot, unsigned host);

// Windows' bus type for a host by its transport class and driver: the one table.
std::uint8_t busTypeOf(const std::vector<std::string>& transportClasses, const std::string& hostDriver);

}  // namespace varnok::os::linuxdev
