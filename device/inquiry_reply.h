// inquiryDataReply: bounded reading of an IOCTL_SCSI_GET_INQUIRY_DATA reply
// (SCSI_ADAPTER_BUS_INFO, its SCSI_BUS_DATA and the chained SCSI_INQUIRY_DATA
// entries). Nothing outside the bytes the call returned is ever read. With
// it, the identification a descriptor takes from inquiry data and the
// summary lines that name identification and address.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "collector/byte_readers.h"
#include "collector/log_lines.h"
#include "device/scsi_device.h"
#include "os/win32.h"
#include "wire/bytes.h"
#include "wire/scsi.h"

namespace varnok::device {

// Standard inquiry data as the identification reads it (bytes 0..35).
constexpr std::size_t kStandardInquiryLength = wire::scsi::kStandardInquiryLength;

// The reply buffer of IOCTL_SCSI_GET_INQUIRY_DATA.
constexpr DWORD kInquiryReplySize = 1024;

// vendor (bytes 8-15), product (16-31) and firmware (32-35) from inquiry
// data, each up to its first NUL byte, trailing blanks kept.
inline void setIdentification(scsiDevice& device, const BYTE* inquiry) {
    device.vendor = collector::textUpToZero(inquiry + wire::scsi::kVendor, wire::scsi::kVendorLength);
    device.product = collector::textUpToZero(inquiry + wire::scsi::kProduct, wire::scsi::kProductLength);
    device.firmware = collector::textUpToZero(inquiry + wire::scsi::kRevision, wire::scsi::kRevisionLength);
}

// The summary lines naming the identification: vendor (followed by
// afterVendor), product and firmware level, each ending in a line break.
inline std::string identificationLines(const scsiDevice& device, const char* afterVendor = "") {
    return collector::logline::identificationLines(device.vendor, device.product, device.firmware, afterVendor);
}

// The summary lines naming an address: the adapter, then bus, target id and
// lun, without a line break after the last.
inline std::string addressLines(unsigned port, unsigned bus, unsigned target, unsigned lun) {
    return collector::logline::addressLines(port, bus, target, lun);
}

// The inquiry data of every device on the adapter behind handle, bounded by
// what the call returned.
class inquiryDataReply {
public:
    struct entry {
        BYTE pathId;
        BYTE targetId;
        BYTE lun;
        BYTE deviceClaimed;
        ULONG nextOffset;
        const BYTE* inquiry;  // kStandardInquiryLength readable bytes
    };

    inquiryDataReply(const BYTE* bytes, std::size_t length) : m_bytes(bytes), m_length(length) {}

    // IOCTL_SCSI_GET_INQUIRY_DATA on handle into reply; false when it fails.
    static bool query(HANDLE handle, BYTE (&reply)[kInquiryReplySize], DWORD& length) {
        length = 0;
        if (!DeviceIoControl(handle, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, reply, kInquiryReplySize, &length,
                             nullptr))
            return false;
        if (length > kInquiryReplySize) length = kInquiryReplySize;
        return true;
    }

    unsigned busCount() const { return m_length > 0 ? m_bytes[0] : 0; }

    // InquiryDataOffset of a bus; 0 when its SCSI_BUS_DATA is not in the reply.
    ULONG firstEntryOffset(unsigned bus) const {
        const std::size_t at = kBusDataStart + bus * sizeof(SCSI_BUS_DATA) + offsetof(SCSI_BUS_DATA, InquiryDataOffset);
        return at + sizeof(ULONG) <= m_length ? readUlong(at) : 0;
    }

    // Walks the chain from offset, calling visit(entry) until it returns true.
    // An offset of 0, an entry whose header or inquiry bytes are not wholly in
    // the reply, or an entry met before ends the walk. True if visit stopped it.
    template <typename Visit>
    bool walk(ULONG offset, Visit visit) const {
        std::vector<bool> visited(m_length, false);
        while (offset != 0 && offset < m_length && !visited[offset]
               && m_length - offset >= kEntryHeaderLength + kStandardInquiryLength) {
            visited[offset] = true;
            const BYTE* at = m_bytes + offset;
            entry current{at[offsetof(SCSI_INQUIRY_DATA, PathId)],
                          at[offsetof(SCSI_INQUIRY_DATA, TargetId)],
                          at[offsetof(SCSI_INQUIRY_DATA, Lun)],
                          at[offsetof(SCSI_INQUIRY_DATA, DeviceClaimed)],
                          readUlong(offset + offsetof(SCSI_INQUIRY_DATA, NextInquiryDataOffset)),
                          at + kEntryHeaderLength};
            if (visit(current)) return true;
            offset = current.nextOffset;
        }
        return false;
    }

private:
    static constexpr std::size_t kBusDataStart = offsetof(SCSI_ADAPTER_BUS_INFO, BusData);
    static constexpr std::size_t kEntryHeaderLength = offsetof(SCSI_INQUIRY_DATA, InquiryData);
    static_assert(kBusDataStart == 4 && sizeof(SCSI_BUS_DATA) == 8, "SCSI_ADAPTER_BUS_INFO layout");
    static_assert(kEntryHeaderLength == 12, "SCSI_INQUIRY_DATA layout");

    ULONG readUlong(std::size_t at) const { return wire::littleEndian32(m_bytes + at); }

    const BYTE* m_bytes;
    std::size_t m_length;
};

}  // namespace varnok::device
