// An IOCTL_SCSI_GET_INQUIRY_DATA reply of any shape, walked bus by bus as
// discovery and the port scan walk it.
#include <cstddef>
#include <cstdint>

#include "device/inquiry_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const varnok::device::inquiryDataReply reply(data, size);
    unsigned entries = 0;
    for (unsigned bus = 0; bus < reply.busCount(); ++bus) {
        reply.walk(reply.firstEntryOffset(bus), [&](const varnok::device::inquiryDataReply::entry& found) {
            scsiDevice device;
            varnok::device::setIdentification(device, found.inquiry);
            entries += device.vendor.size() + found.targetId;
            return false;
        });
    }
    return entries == 0xFFFFFFFFu;
}
