// The commands the Linux backend lets through to a device, and how they go:
// the read-only rule, and the plain SCSI and ATA requests of the storage
// blocks sent as SG_IO (ATA commands inside ATA PASS-THROUGH (16)), with the
// kernel's answer turned into what Windows would report.
#pragma once

#include <scsi/sg.h>

#include <cstdint>
#include <functional>
#include <string>

#include "os/machine.h"
#include "os/storage_blocks.h"

namespace varnok::os::linuxdev {

// Sends one SG_IO request on an open SCSI generic node: the ioctl's result
// (-1 with errno set on failure). Tests record the requests instead.
typedef std::function<int(int fd, sg_io_hdr_t& header)> SgIoFunction;
int kernelSgIo(int fd, sg_io_hdr_t& header);

// Read-only by construction: INQUIRY, and LOG SENSE with PPC and SP clear,
// with no data going to the device. Empty when allowed, else the reason.
std::string scsiRefusal(const ScsiRequest& request);
// IDENTIFY DEVICE and the SMART reads: READ DATA, READ ATTRIBUTE THRESHOLDS,
// RETURN STATUS, READ LOG. Empty when allowed, else the reason.
std::string ataRefusal(const AtaRegisters& registers);

// For the log: "SCSI 4d 00 40 00 00 00 00 ff ff 00" and
// "ATA b0 features d0 count 01 lba 00 4f c2 device a0".
std::string describe(const ScsiRequest& request);
std::string describe(const AtaRegisters& registers);

// How one request ends: a Windows error for a call that fails, or the answer.
ScsiOutcome sendScsi(const SgIoFunction& sgIo, int fd, const ScsiRequest& request);
// dataLength: the data-in bytes of the command (ataDataInLength).
AtaOutcome sendAta(const SgIoFunction& sgIo, int fd, const AtaRegisters& registers, std::uint32_t dataLength);

// Windows errors for a failing system call, and for the host and driver
// status of an SG_IO request (0 when they report nothing wrong).
DWORD windowsError(int errnoValue);
DWORD transportError(const sg_io_hdr_t& header);

constexpr DWORD kErrorSemTimeout = 121;
constexpr DWORD kErrorBusy = 170;

}  // namespace varnok::os::linuxdev
