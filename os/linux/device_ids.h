// How Windows would name and class the SCSI devices that sysfs lists: the
// members of the TapeDrive and DiskDrive setup classes, and the device
// instance id of each ("SCSI\SEQUENTIAL&VEN_...\h&c&t&l", "IDE\DISK...",
// "USBSTOR\DISK&VEN_...").
#pragma once

#include <string>
#include <vector>

#include "os/linux/sysfs.h"
#include "os/machine.h"

namespace varnok::os::linuxdev {

// Every address part fits the one-byte fields of the Windows structures.
bool addressable(const ScsiUnit& unit);
// Tapes bound to st (or osst); disks bound to sd.
bool memberOf(const ScsiUnit& unit, SetupClass setupClass);
// The members among units, in their order (host, channel, target, lun).
std::vector<ScsiUnit> classMembers(const std::vector<ScsiUnit>& units, SetupClass setupClass);

// Peripheral types 00h and 01h: what the collector reads.
bool isDisk(const ScsiUnit& unit);
bool isTape(const ScsiUnit& unit);
// A disk behind an ATA or SATA host (busType is its host's, hostBusType):
// Windows names it IDE\DISK... and it answers ATA commands.
bool isAtaDisk(const ScsiUnit& unit, std::uint8_t busType);

// The inquiry data's vendor (8), product (16) and revision (4) fields,
// trailing blanks and zero bytes cut.
std::string inquiryVendor(const ScsiUnit& unit);
std::string inquiryProduct(const ScsiUnit& unit);
std::string inquiryRevision(const ScsiUnit& unit);

// The unit's device instance id; busType is its host's (hostBusType).
std::string deviceInstanceId(const ScsiUnit& unit, std::uint8_t busType);

// From the ATA information page (IDENTIFY DEVICE data), or else from the
// inquiry data: the drive's model and firmware revision, trailing blanks cut.
std::string ataModel(const ScsiUnit& unit);
std::string ataFirmware(const ScsiUnit& unit);
// The unit serial number page's serial, every byte as the device gives it.
std::string unitSerialNumber(const ScsiUnit& unit);

}  // namespace varnok::os::linuxdev
