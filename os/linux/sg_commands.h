// How the commands the Linux backend lets through reach a device: the plain
// SCSI and ATA requests of the storage blocks sent as SG_IO (ATA commands inside ATA PASS-THROUGH (16)), with the
// kernel's answer turned into what Windows would report.
#pragma once

#include <scsi/sg.h>

#include <cstdint>
#include <functional>
#include <string>

#include "os/machine.h"
#include "os/read_only_layer.h"
#include "os/storage_blocks.h"

namespace varnok::os::linuxdev {

// Sends one SG_IO request on an open SCSI generic node: the ioctl's result
// (-1 with errno set on failure). Tests record the requests instead.
typedef std::function<int(int fd, sg_io_hdr_t& header)> SgIoFunction;
int kernelSgIo(int fd, sg_io_hdr_t& header);

// The read-only rule and the texts of a command for the log
// (scsiRefusal, ataRefusal, describe) are the os/ layer's.
using os::ataRefusal;
using os::describe;
using os::scsiRefusal;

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
