// The request and reply blocks of the Windows storage control calls, shared
// by every backend: the blocks a caller hands to DeviceIoControl are checked
// as the Windows port and disk drivers check them and turned into plain
// requests (a SCSI command for a path, target and lun; an ATA command with
// its registers); the answers are written back in the Windows layouts, byte
// for byte. A backend only executes the plain requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/win32.h"

namespace varnok::os {

typedef std::vector<std::uint8_t> Bytes;

// How a control call ended: its last error when it failed, the byte count it
// reports when it succeeded.
struct IoResult {
    bool ok = false;
    DWORD error = 0;
    DWORD returned = 0;
};

inline IoResult ioFailed(DWORD error) { return IoResult{false, error, 0}; }
inline IoResult ioSucceeded(DWORD returned) { return IoResult{true, 0, returned}; }

// --- SCSI pass-through (IOCTL_SCSI_PASS_THROUGH and its direct form) -------

constexpr std::size_t kScsiPassThroughLength = 56;  // the header of both forms, 64-bit layout

// One SCSI command as the caller asked for it.
struct ScsiRequest {
    std::uint8_t pathId = 0;
    std::uint8_t targetId = 0;
    std::uint8_t lun = 0;
    std::uint8_t cdb[16] = {};
    unsigned cdbLength = 0;
    std::uint8_t dataIn = SCSI_IOCTL_DATA_IN;  // SCSI_IOCTL_DATA_OUT, _IN or _UNSPECIFIED
    std::uint32_t dataLength = 0;              // bytes of the data transfer
    std::uint32_t timeoutSeconds = 0;
    std::uint32_t senseLength = 0;             // room for sense bytes
    bool direct = false;                       // came as IOCTL_SCSI_PASS_THROUGH_DIRECT
};

// What the command left: SCSI status, the data-in bytes the device moved, the
// sense bytes (with CHECK CONDITION).
struct ScsiAnswer {
    std::uint8_t status = 0;
    Bytes data;
    Bytes sense;
};

// A pass-through call on its way through a backend: decode() checks the block
// and yields the request; reply() writes the answer into the caller's block.
class ScsiPassThroughCall {
public:
    ScsiPassThroughCall(bool direct, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize);

    // 0, or the error the port driver refuses the block with.
    DWORD decode();
    bool direct() const { return m_direct; }
    const ScsiRequest& request() const { return m_request; }

    // Status, sense and the lengths actually moved go back in the header; the
    // data into the block (buffered) or the caller's buffer (direct). The
    // result is the byte count the call reports. reportedData, when given, is
    // the data length reported instead of what was moved (capped at the
    // request's), as a port driver that over- or under-reports gives it; the
    // bytes beyond those moved are left as the caller's block had them.
    IoResult reply(const ScsiAnswer& answer, std::optional<std::uint32_t> reportedData = std::nullopt);

private:
    bool m_direct;
    const BYTE* m_in;
    DWORD m_inSize;
    BYTE* m_out;
    DWORD m_outSize;
    std::uint8_t m_header[kScsiPassThroughLength] = {};
    std::uint64_t m_dataBuffer = 0;  // offset (buffered) or address (direct)
    std::uint32_t m_senseOffset = 0;
    ScsiRequest m_request;
};

// --- ATA commands (SMART drive commands, IDE pass-through) ------------------

// The task file: what IDEREGS carries, in its order.
struct AtaRegisters {
    std::uint8_t features = 0;  // the error register after a command
    std::uint8_t sectorCount = 0;
    std::uint8_t sectorNumber = 0;
    std::uint8_t cylinderLow = 0;
    std::uint8_t cylinderHigh = 0;
    std::uint8_t driveHead = 0;
    std::uint8_t command = 0;  // the status register after a command
};

// Data-in bytes a command moves: IDENTIFY DEVICE and the SMART reads; zero
// for every other command.
std::uint32_t ataDataInLength(const AtaRegisters& registers);

// What the drive did: aborted or not, the task file afterwards, data in.
struct AtaAnswer {
    bool aborted = false;
    AtaRegisters registers;
    Bytes data;
};

// A SMART_SEND_DRIVE_COMMAND, SMART_RCV_DRIVE_DATA or IOCTL_IDE_PASS_THROUGH
// call on its way through a backend. The request is read in full by decode(),
// so the caller's in and out may be one block.
class AtaCall {
public:
    AtaCall(DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize);

    // 0, or the error the disk driver refuses the block with.
    DWORD decode();
    const AtaRegisters& registers() const { return m_registers; }
    // Data-in bytes the caller's block has room for and the command moves.
    std::uint32_t dataLength() const { return m_dataLength; }

    // The reply in the call's layout: SENDCMDOUTPARAMS with the driver status
    // of an aborted command, or the pass-through block with the registers.
    IoResult reply(const AtaAnswer& answer);

private:
    DWORD m_code;
    const BYTE* m_in;
    DWORD m_inSize;
    BYTE* m_out;
    DWORD m_outSize;
    AtaRegisters m_registers;
    std::uint32_t m_dataLength = 0;  // drive commands: data length; pass-through: DataBufferSize
};

// --- adapter and address queries --------------------------------------------

// One logical unit of an adapter as IOCTL_SCSI_GET_INQUIRY_DATA lists it.
struct InquiryEntry {
    std::uint8_t pathId = 0;
    std::uint8_t targetId = 0;
    std::uint8_t lun = 0;
    bool claimed = false;  // a class driver owns the unit
    Bytes inquiry;
};

// SCSI_ADAPTER_BUS_INFO with one SCSI_BUS_DATA per bus and the entries of each
// bus chained in the order given, each on a 4-byte boundary.
Bytes adapterBusInfo(unsigned buses, const std::vector<InquiryEntry>& entries);

// A whole reply into the caller's buffer, or ERROR_INSUFFICIENT_BUFFER.
IoResult copyReply(const Bytes& reply, BYTE* out, DWORD outSize);

// SCSI_ADDRESS.
IoResult scsiAddressReply(std::uint8_t port, std::uint8_t path, std::uint8_t target, std::uint8_t lun, BYTE* out,
                          DWORD outSize);

// The MaximumTransferLength an adapter descriptor reports.
constexpr std::uint32_t kMaximumTransferLength = 0x20000;

// A STORAGE_PROPERTY_QUERY for the adapter property (standard query): 0, or
// the error Windows gives for a query it does not answer.
DWORD checkAdapterPropertyQuery(const BYTE* in, DWORD inSize);
// STORAGE_ADAPTER_DESCRIPTOR of an adapter of this bus type, cut to the buffer.
IoResult adapterDescriptorReply(std::uint8_t busType, BYTE* out, DWORD outSize);

// --- device paths -----------------------------------------------------------

// A device path the collector opens, in any case: \\.\PhysicalDriveN and
// \\.\TapeN (device N of the DiskDrive or TapeDrive class) and \\.\ScsiN:
// (the adapter of port N); N is decimal, without sign or leading zeros.
struct DevicePath {
    enum class Kind { Disk, Tape, Adapter };
    Kind kind = Kind::Disk;
    std::uint32_t number = 0;
};

std::optional<DevicePath> parseDevicePath(const std::string& fileName);

// --- setup classes ----------------------------------------------------------

extern const GUID kTapeDriveClassGuid;
extern const GUID kDiskDriveClassGuid;

// The class a setup class name stands for ("TapeDrive" or "DiskDrive", in any
// case); nullptr for every other name.
const GUID* setupClassGuid(const std::string& className);
bool sameGuid(const GUID& a, const GUID& b);

// The device type part of a SCSI device instance id ("SEQUENTIAL", "DISK", ...).
const char* deviceTypeIdName(std::uint8_t peripheralType);
// A device instance id into CM_Get_Device_IDA's buffer: CR_SUCCESS, or, when it
// does not fit, as much as fits (still terminated) and CR_BUFFER_SMALL.
CONFIGRET copyDeviceId(const std::string& id, PSTR buffer, ULONG length);

}  // namespace varnok::os
