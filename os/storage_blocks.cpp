#include "os/storage_blocks.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "os/backend.h"
#include "os/caller_memory.h"
#include "wire/ata.h"
#include "wire/bytes.h"
#include "wire/scsi.h"

namespace varnok::os {
namespace {

// SCSI_PASS_THROUGH and SCSI_PASS_THROUGH_DIRECT, 64-bit layout.
constexpr std::size_t kOffScsiStatus = 2;
constexpr std::size_t kOffPathId = 3;
constexpr std::size_t kOffTargetId = 4;
constexpr std::size_t kOffLun = 5;
constexpr std::size_t kOffCdbLength = 6;
constexpr std::size_t kOffSenseInfoLength = 7;
constexpr std::size_t kOffDataIn = 8;
constexpr std::size_t kOffDataTransferLength = 12;
constexpr std::size_t kOffTimeOutValue = 16;
constexpr std::size_t kOffDataBuffer = 24;  // offset (buffered) or address (direct)
constexpr std::size_t kOffSenseInfoOffset = 32;
constexpr std::size_t kOffCdb = 36;

// SENDCMDINPARAMS without its one-byte bBuffer; the SENDCMDOUTPARAMS header;
// ATA_PASS_THROUGH up to its data; IDEREGS.
constexpr DWORD kDriveRequestLength = 32;
constexpr DWORD kDriveReplyHeader = 16;
constexpr DWORD kIdePassThroughHeader = 12;
constexpr DWORD kRegisterLength = 8;
constexpr BYTE kSmartIdeError = 0x01;  // DriverStatus.bDriverError of a command the drive refused

constexpr std::size_t kAdapterDescriptorSize = 32;
constexpr std::uint8_t kInitiatorBusId = 7;

using wire::littleEndian32;
using wire::littleEndian64;
using wire::putLittleEndian32;
namespace ata = wire::ata;

// Reads seven of the eight register bytes; the last carries nothing here, and writeRegisters()
// fills it with zero.
AtaRegisters readRegisters(const BYTE* at) {
    AtaRegisters r;
    r.features = at[0];
    r.sectorCount = at[1];
    r.sectorNumber = at[2];
    r.cylinderLow = at[3];
    r.cylinderHigh = at[4];
    r.driveHead = at[5];
    r.command = at[6];
    return r;
}

void writeRegisters(BYTE* at, const AtaRegisters& r) {
    const BYTE bytes[kRegisterLength] = {r.features,     r.sectorCount, r.sectorNumber, r.cylinderLow,
                                         r.cylinderHigh, r.driveHead,   r.command,      0};
    std::memcpy(at, bytes, kRegisterLength);
}

}  // namespace

// --- SCSI pass-through -------------------------------------------------------

ScsiPassThroughCall::ScsiPassThroughCall(bool direct, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize)
    : m_direct(direct), m_in(in), m_inSize(inSize), m_out(out), m_outSize(outSize) {}

// The members are filled before the field checks, so request() means something only once this has
// returned 0.
DWORD ScsiPassThroughCall::decode() {
    if (!m_in || m_inSize < kScsiPassThroughLength || !m_out || m_outSize < kScsiPassThroughLength)
        return ERROR_INVALID_PARAMETER;
    // reply() builds its header from this copy, so fields the answer does not change go back as
    // they came, even when in and out are one buffer.
    std::memcpy(m_header, m_in, kScsiPassThroughLength);
    const unsigned length = wire::littleEndian16(m_header);
    ScsiRequest& r = m_request;
    r.direct = m_direct;
    r.pathId = m_header[kOffPathId];
    r.targetId = m_header[kOffTargetId];
    r.lun = m_header[kOffLun];
    r.cdbLength = m_header[kOffCdbLength];
    r.senseLength = m_header[kOffSenseInfoLength];
    r.dataIn = m_header[kOffDataIn];
    r.dataLength = littleEndian32(m_header + kOffDataTransferLength);
    r.timeoutSeconds = littleEndian32(m_header + kOffTimeOutValue);
    std::memcpy(r.cdb, m_header + kOffCdb, sizeof r.cdb);
    m_dataBuffer = littleEndian64(m_header + kOffDataBuffer);
    m_senseOffset = littleEndian32(m_header + kOffSenseInfoOffset);
    // The block must state exactly 56 bytes as its own length, and a CDB of 1 to 16 bytes keeps
    // later users of cdbLength inside the 16-byte cdb array.
    if (length != kScsiPassThroughLength || r.cdbLength < 1 || r.cdbLength > 16 ||
        r.dataIn > SCSI_IOCTL_DATA_UNSPECIFIED)
        return ERROR_INVALID_PARAMETER;
    // Sense bytes go into the output block in both forms, so they must start behind the header and
    // end within it: 32 bytes at offset 56 need an output of at least 88. The sum is made in 64
    // bits because an offset near the 32-bit limit would otherwise wrap and pass.
    if (r.senseLength > 0 &&
        (m_senseOffset < kScsiPassThroughLength || std::uint64_t(m_senseOffset) + r.senseLength > m_outSize))
        return ERROR_INVALID_PARAMETER;
    if (r.dataLength > 0) {
        if (m_direct) {
            if (m_dataBuffer == 0) return ERROR_INVALID_PARAMETER;
            // More than an adapter moves at once fails on its length; the
            // port driver then locks the caller's pages before it sends the
            // command, and pages that are not there fail the call.
            if (r.dataLength > kMaximumTransferLength) return ERROR_INVALID_PARAMETER;
            // The last argument is true for data-in and unspecified transfers, the same cases in
            // which reply() copies into this buffer.
            if (!callerMemoryReachable(m_dataBuffer, r.dataLength, r.dataIn != SCSI_IOCTL_DATA_OUT))
                return kErrorNoAccess;
        } else {
            // Data going out is measured against the larger of the two sizes; data coming back
            // must fit the output size, since reply() writes it there.
            const std::uint64_t room = r.dataIn == SCSI_IOCTL_DATA_OUT ? std::max(m_inSize, m_outSize) : m_outSize;
            // The offset is compared with room first, so the subtraction cannot go below zero and
            // offset plus length is never formed. An offset of 80 with 512 bytes needs a room of
            // 592.
            if (m_dataBuffer < kScsiPassThroughLength || m_dataBuffer > room || r.dataLength > room - m_dataBuffer)
                return ERROR_INVALID_PARAMETER;
        }
    }
    return 0;
}

// Copies data and sense first, then writes the header with the final lengths. How far decode() let
// each range reach is what keeps these copies inside the caller's memory.
IoResult ScsiPassThroughCall::reply(const ScsiAnswer& answer, std::optional<std::uint32_t> reportedData) {
    const ScsiRequest& r = m_request;
    std::uint32_t moved = 0;
    // An unspecified direction counts as data-in here. A device that delivers less than was asked
    // for leaves the rest of the buffer untouched.
    if (r.dataIn != SCSI_IOCTL_DATA_OUT && r.dataLength > 0 && !answer.data.empty()) {
        moved = std::min<std::uint32_t>(r.dataLength, static_cast<std::uint32_t>(answer.data.size()));
        BYTE* target = m_direct ? reinterpret_cast<BYTE*>(static_cast<std::uintptr_t>(m_dataBuffer))
                                : m_out + static_cast<std::size_t>(m_dataBuffer);
        std::memcpy(target, answer.data.data(), moved);
    }
    std::uint32_t senseMoved = 0;
    if (r.senseLength > 0 && !answer.sense.empty()) {
        senseMoved = std::min<std::uint32_t>(r.senseLength, static_cast<std::uint32_t>(answer.sense.size()));
        std::memcpy(m_out + m_senseOffset, answer.sense.data(), senseMoved);
    }
    // This comes after the copy, so it changes only the reported figures. With 512 bytes requested
    // and 100 delivered, a reported 600 becomes 512 while 100 bytes were copied. The cap also
    // keeps the returned count below within the block that decode() checked.
    if (reportedData) moved = r.dataIn != SCSI_IOCTL_DATA_OUT ? std::min(*reportedData, r.dataLength) : 0;
    std::uint8_t header[kScsiPassThroughLength];
    std::memcpy(header, m_header, sizeof header);
    header[kOffScsiStatus] = answer.status;
    header[kOffSenseInfoLength] = static_cast<std::uint8_t>(senseMoved);
    putLittleEndian32(header + kOffDataTransferLength, moved);
    std::memcpy(m_out, header, kScsiPassThroughLength);

    std::uint64_t returned = kScsiPassThroughLength;
    // The call reports the furthest end reached in the block, not a sum of parts. Buffered, with
    // 18 sense bytes at 56 and 96 data bytes at 88, the ends are 74 and 184, so 184 is returned.
    // Direct data lies outside the block and does not count.
    if (senseMoved > 0) returned = std::max<std::uint64_t>(returned, m_senseOffset + senseMoved);
    if (!m_direct && moved > 0) returned = std::max<std::uint64_t>(returned, m_dataBuffer + moved);
    return ioSucceeded(static_cast<DWORD>(returned));
}

// --- ATA commands -------------------------------------------------------------

std::uint32_t ataDataInLength(const AtaRegisters& r) {
    // Only a SMART log read takes its length from the sector count; the other reads move one
    // sector. A log read with a count of zero yields 0, which the receive path of decode()
    // refuses.
    if (!ata::readsData(r.command, r.features)) return 0;
    const std::size_t sectors = r.command == ata::kSmart && r.features == ata::kSmartReadLog ? r.sectorCount : 1;
    return static_cast<std::uint32_t>(ata::kSectorSize * sectors);
}

AtaCall::AtaCall(DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize)
    : m_code(code), m_in(in), m_inSize(inSize), m_out(out), m_outSize(outSize) {}

// Sets m_registers and m_dataLength for the backend and for reply(). The pass-through form accepts
// any command, while the two drive calls are limited to IDENTIFY DEVICE and SMART.
DWORD AtaCall::decode() {
    if (m_code == IOCTL_IDE_PASS_THROUGH) {
        // Any command, data in, one buffer for both ways.
        if (!m_in || !m_out || m_inSize < kIdePassThroughHeader || m_outSize < kIdePassThroughHeader)
            return ERROR_INVALID_PARAMETER;
        m_registers = readRegisters(m_in);
        m_dataLength = littleEndian32(m_in + 8);
        // Both sizes are known to be at least 12 here, so the subtractions cannot wrap. The length
        // must cover what the command moves; a larger one is accepted, and reply() zeroes the
        // surplus.
        if (m_dataLength > m_inSize - kIdePassThroughHeader || m_dataLength > m_outSize - kIdePassThroughHeader ||
            m_dataLength < ataDataInLength(m_registers))
            return ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (m_code != SMART_SEND_DRIVE_COMMAND && m_code != SMART_RCV_DRIVE_DATA) return ERROR_INVALID_FUNCTION;
    // IDENTIFY DEVICE and the data-in SMART functions go through the receive
    // call, the other SMART functions through send.
    if (!m_in || m_inSize < kDriveRequestLength) return ERROR_INVALID_PARAMETER;
    const DWORD bufferSize = littleEndian32(m_in);
    // The registers start behind the four-byte buffer size, unlike the pass-through block, where
    // they come first.
    m_registers = readRegisters(m_in + 4);
    const AtaRegisters& r = m_registers;
    const bool receive = m_code == SMART_RCV_DRIVE_DATA;
    const bool dataIn = ata::readsData(r.command, r.features);
    // Each command has one permitted call: a data-in command sent through the send call is
    // refused, and so is a command without data in sent through the receive call.
    if (receive != dataIn || (r.command != ata::kIdentifyDevice && r.command != ata::kSmart))
        return ERROR_INVALID_PARAMETER;
    m_dataLength = receive ? ataDataInLength(r) : kRegisterLength;
    // For a receive, the stated buffer size must cover the data and the data must not be empty;
    // for a send, the stated size must be zero, although eight register bytes come back.
    if (receive ? bufferSize < m_dataLength || m_dataLength == 0 : bufferSize != 0) return ERROR_INVALID_PARAMETER;
    // Checked last, so a malformed request gets ERROR_INVALID_PARAMETER even if the output is also
    // too short. A send needs 16 + 8 = 24 bytes.
    if (!m_out || m_outSize < kDriveReplyHeader + m_dataLength) return ERROR_INSUFFICIENT_BUFFER;
    return 0;
}

IoResult AtaCall::reply(const AtaAnswer& answer) {
    if (m_code == IOCTL_IDE_PASS_THROUGH) {
        writeRegisters(m_out, answer.registers);
        // The whole data area is cleared, so an aborted or short answer leaves zeros instead of
        // the caller's old bytes. The length field and the returned count still tell only what was
        // moved.
        std::memset(m_out + kIdePassThroughHeader, 0, m_dataLength);
        const DWORD moved =
            answer.aborted ? 0 : std::min<DWORD>(m_dataLength, static_cast<DWORD>(answer.data.size()));
        if (moved > 0) std::memcpy(m_out + kIdePassThroughHeader, answer.data.data(), moved);
        putLittleEndian32(m_out + 8, moved);
        return ioSucceeded(kIdePassThroughHeader + moved);
    }
    std::memset(m_out, 0, kDriveReplyHeader);
    // An aborted command still ends as a successful call: the failure shows only in the driver
    // status bytes, the length field stays zero and just the 16-byte header is returned.
    if (answer.aborted) {
        m_out[4] = kSmartIdeError;              // DriverStatus.bDriverError
        m_out[5] = answer.registers.features;   // DriverStatus.bIDEError: the error register
        return ioSucceeded(kDriveReplyHeader);
    }
    // The full expected length is reported even when the answer holds fewer bytes; the remainder
    // of a receive is zero.
    putLittleEndian32(m_out, m_dataLength);
    if (m_code == SMART_RCV_DRIVE_DATA) {
        std::memset(m_out + kDriveReplyHeader, 0, m_dataLength);
        std::memcpy(m_out + kDriveReplyHeader, answer.data.data(),
                    std::min<std::size_t>(m_dataLength, answer.data.size()));
    } else {
        writeRegisters(m_out + kDriveReplyHeader, answer.registers);
    }
    return ioSucceeded(kDriveReplyHeader + m_dataLength);
}

// --- adapter and address queries ----------------------------------------------

Bytes adapterBusInfo(unsigned buses, const std::vector<InquiryEntry>& entries) {
    Bytes reply(4 + 8 * std::size_t(buses), 0);
    reply[0] = static_cast<std::uint8_t>(buses);
    // The entries of each bus, in the order given.
    std::vector<std::vector<const InquiryEntry*> > ofBus(buses);
    std::size_t total = reply.size();
    for (const InquiryEntry& unit : entries)
        if (unit.pathId < buses) {
            ofBus[unit.pathId].push_back(&unit);
            total += (12 + unit.inquiry.size() + 3) & ~std::size_t(3);
        }
    reply.reserve(total);
    for (std::size_t bus = 0; bus < buses; ++bus) {
        const std::size_t busData = 4 + 8 * bus;
        reply[busData + 1] = kInitiatorBusId;
        std::size_t previous = 0;  // offset of the previous entry of this bus
        unsigned count = 0;
        for (const InquiryEntry* listed : ofBus[bus]) {
            const InquiryEntry& unit = *listed;
            const std::size_t entry = reply.size();
            if (count == 0) putLittleEndian32(&reply[busData + 4], static_cast<std::uint32_t>(entry));
            else putLittleEndian32(&reply[previous + 8], static_cast<std::uint32_t>(entry));
            ++count;
            // SCSI_INQUIRY_DATA: PathId, TargetId, Lun, DeviceClaimed,
            // InquiryDataLength, NextInquiryDataOffset, the inquiry bytes.
            const std::size_t size = (12 + unit.inquiry.size() + 3) & ~std::size_t(3);
            reply.resize(entry + size, 0);
            reply[entry + 0] = unit.pathId;
            reply[entry + 1] = unit.targetId;
            reply[entry + 2] = unit.lun;
            reply[entry + 3] = unit.claimed ? 1 : 0;
            putLittleEndian32(&reply[entry + 4], static_cast<std::uint32_t>(unit.inquiry.size()));
            std::copy(unit.inquiry.begin(), unit.inquiry.end(), reply.begin() + static_cast<std::ptrdiff_t>(entry + 12));
            previous = entry;
        }
        reply[busData] = static_cast<std::uint8_t>(std::min(count, 255u));
    }
    return reply;
}

IoResult copyReply(const Bytes& reply, BYTE* out, DWORD outSize) {
    // Nothing is written unless the whole reply fits.
    if (!out || outSize < reply.size()) return ioFailed(ERROR_INSUFFICIENT_BUFFER);
    std::copy(reply.begin(), reply.end(), out);
    return ioSucceeded(static_cast<DWORD>(reply.size()));
}

IoResult scsiAddressReply(std::uint8_t port, std::uint8_t path, std::uint8_t target, std::uint8_t lun, BYTE* out,
                          DWORD outSize) {
    if (!out || outSize < 8) return ioFailed(ERROR_INSUFFICIENT_BUFFER);
    putLittleEndian32(out, 8);
    out[4] = port;
    out[5] = path;
    out[6] = target;
    out[7] = lun;
    return ioSucceeded(8);
}

// The query type at offset 4 is judged before the property at offset 0, so a query wrong in both
// gets ERROR_INVALID_PARAMETER, not ERROR_NOT_SUPPORTED.
DWORD checkAdapterPropertyQuery(const BYTE* in, DWORD inSize) {
    if (!in || inSize < 12) return ERROR_INVALID_PARAMETER;
    if (littleEndian32(in + 4) != PropertyStandardQuery) return ERROR_INVALID_PARAMETER;
    if (littleEndian32(in) != StorageAdapterProperty) return ERROR_NOT_SUPPORTED;
    return 0;
}

IoResult adapterDescriptorReply(std::uint8_t busType, BYTE* out, DWORD outSize) {
    // Eight bytes hold Version and Size, enough for a caller to learn the full size of 32 and ask
    // again with a larger buffer.
    if (!out || outSize < 8) return ioFailed(ERROR_INSUFFICIENT_BUFFER);
    std::uint8_t descriptor[kAdapterDescriptorSize] = {};
    putLittleEndian32(descriptor + 0, kAdapterDescriptorSize);  // Version
    putLittleEndian32(descriptor + 4, kAdapterDescriptorSize);  // Size
    putLittleEndian32(descriptor + 8, kMaximumTransferLength);  // MaximumTransferLength
    putLittleEndian32(descriptor + 12, 0x21);                   // MaximumPhysicalPages
    putLittleEndian32(descriptor + 16, 0x3);                    // AlignmentMask
    descriptor[22] = 1;                                 // CommandQueueing
    descriptor[23] = 1;                                 // AcceleratedTransfer
    descriptor[24] = busType;                           // BusType
    const DWORD length = std::min<DWORD>(outSize, kAdapterDescriptorSize);
    std::memcpy(out, descriptor, length);
    return ioSucceeded(length);
}

// --- device paths --------------------------------------------------------------

namespace {

std::string upperCase(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 may have.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "123" -> 123; no sign, no leading zeros, nothing else.
std::optional<std::uint32_t> decimal(const std::string& text) {
    // Nine digits reach at most 999999999, so the 32-bit value cannot overflow. "0" passes, while
    // "007" and the empty text do not.
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<DevicePath> parseDevicePath(const std::string& fileName) {
    const std::string upper = upperCase(fileName);
    const std::string disk = "\\\\.\\PHYSICALDRIVE";
    const std::string tape = "\\\\.\\TAPE";
    const std::string scsi = "\\\\.\\SCSI";
    std::optional<std::uint32_t> number;
    DevicePath path;
    // compare() clips to the text's length, so a name shorter than the prefix simply differs, and
    // substr() below starts within the text.
    if (upper.compare(0, disk.size(), disk) == 0) {
        path.kind = DevicePath::Kind::Disk;
        number = decimal(upper.substr(disk.size()));
    } else if (upper.compare(0, tape.size(), tape) == 0) {
        path.kind = DevicePath::Kind::Tape;
        number = decimal(upper.substr(tape.size()));
    } else if (upper.compare(0, scsi.size(), scsi) == 0 && upper.size() > scsi.size() + 1 && upper.back() == ':') {
        path.kind = DevicePath::Kind::Adapter;
        // Drops the trailing colon, so \\.\SCSI2: yields 2. The size test above demands at least
        // one character between prefix and colon.
        number = decimal(upper.substr(scsi.size(), upper.size() - scsi.size() - 1));
    }
    // Catches both an unknown prefix, which never set number, and a known one with a malformed
    // number.
    if (!number) return std::nullopt;
    path.number = *number;
    return path;
}

// --- setup classes ------------------------------------------------------------

const GUID kTapeDriveClassGuid = {0x6D807884, 0x7D21, 0x11CF, {0x80, 0x1C, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
const GUID kDiskDriveClassGuid = {0x4D36E967, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

const GUID* setupClassGuid(const std::string& className) {
    const std::string upper = upperCase(className);
    if (upper == "TAPEDRIVE") return &kTapeDriveClassGuid;
    if (upper == "DISKDRIVE") return &kDiskDriveClassGuid;
    return nullptr;
}

// A GUID has no padding bytes, so comparing raw memory compares exactly its fields.
bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

const char* deviceTypeIdName(std::uint8_t peripheralType) {
    switch (peripheralType) {
    case wire::scsi::kDirectAccess: return "DISK";
    case wire::scsi::kSequentialAccess: return "SEQUENTIAL";
    case wire::scsi::kCdDvd: return "CDROM";
    case wire::scsi::kOpticalMemory: return "OPTICAL";
    case wire::scsi::kMediumChanger: return "CHANGER";
    default: return "OTHER";
    }
}

CONFIGRET copyDeviceId(const std::string& id, PSTR buffer, ULONG length) {
    // The terminator needs room too. A 10-character id in a buffer of 5 gives 4 characters and the
    // terminator; with length 0 the buffer is not touched.
    if (length < id.size() + 1) {
        if (length > 0) {
            std::memcpy(buffer, id.data(), length - 1);
            buffer[length - 1] = '\0';
        }
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, id.c_str(), id.size() + 1);
    return CR_SUCCESS;
}

}  // namespace varnok::os
