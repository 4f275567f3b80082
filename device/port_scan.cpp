// scsiDevice::initializeFromPort (tapes no class driver has claimed, found on
// the adapter itself) and scsiDevice::getBusType (the adapter's bus type).
#include <cstddef>
#include <string>

#include "collector/byte_readers.h"
#include "collector/host_calls.h"
#include "device/adapter_inquiry.h"
#include "device/inquiry_reply.h"
#include "device/scsi_device.h"
#include "os/win32.h"
#include "wire/scsi.h"

using varnok::collector::coreLog;
using varnok::collector::hexText;
using varnok::device::addressLines;
using varnok::device::identificationLines;
using varnok::device::inquiryDataReply;
using varnok::device::setIdentification;

namespace {

constexpr DWORD kAdapterDescriptorSize = 32;
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12, "STORAGE_PROPERTY_QUERY layout");
static_assert(offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusType) == 24, "STORAGE_ADAPTER_DESCRIPTOR layout");

// A connected sequential-access device (the whole of byte 0: peripheral
// qualifier 0) at the target id and lun that no class driver has claimed.
bool isUnclaimedTape(const inquiryDataReply::entry& entry, unsigned targetId, int lun) {
    return entry.targetId == targetId && entry.inquiry[0] == varnok::wire::scsi::kSequentialAccess && entry.lun == lun
           && entry.deviceClaimed != 1;
}

}  // namespace

// The addresses of the unclaimed tapes that takeUnclaimedTape's walk of
// each bus reaches: it finds a tape at an address exactly when one of them is.
void adapterInquiry::noteTapeAddresses() {
    const inquiryDataReply data(m_reply, m_length);
    for (unsigned bus = 0; bus < data.busCount(); ++bus)
        data.walk(data.firstEntryOffset(bus), [&](const inquiryDataReply::entry& candidate) {
            if (candidate.pathId != bus) return true;
            if (isUnclaimedTape(candidate, candidate.targetId, candidate.lun))
                m_tapeAddresses.emplace_back(candidate.targetId, candidate.lun);
            return false;
        });
}

bool adapterInquiry::holdsTapeAt(unsigned targetId, int lun) const {
    for (const std::pair<BYTE, BYTE>& address : m_tapeAddresses)
        if (address.first == targetId && address.second == lun) return true;
    return false;
}

int scsiDevice::initializeFromPort(unsigned portNumber, unsigned targetId, int lun) {
    adapterInquiry adapter(portNumber);
    return initializeFromPort(adapter, targetId, lun);
}

int scsiDevice::initializeFromPort(adapterInquiry& adapter, unsigned targetId, int lun) {
    if (adapter.m_read) {
        if (!adapter.holdsTapeAt(targetId, lun)) return -1;
        // The descriptor keeps the adapter handle it holds.
        if (handle == -1 || devicePath != adapter.m_path) {
            if (!openPath(adapter.m_path)) return -1;
            devicePath = adapter.m_path;
        }
    } else {
        // Not read yet, or it failed before: open and ask again.
        if (adapter.m_absent) return -1;
        if (!openPath(adapter.m_path)) {
            const DWORD error = GetLastError();
            adapter.m_absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
            return -1;
        }
        devicePath = adapter.m_path;
        if (!inquiryDataReply::query(windowsHandle(), adapter.m_reply, adapter.m_length)) {
            closeHandle();
            return -1;
        }
        adapter.m_read = true;
        adapter.noteTapeAddresses();
    }
    return takeUnclaimedTape(adapter.m_port, adapter.m_reply, adapter.m_length, targetId, lun);
}

int scsiDevice::takeUnclaimedTape(unsigned portNumber, const BYTE* reply, DWORD length, unsigned targetId, int lun) {
    // The first unclaimed tape at the target id and lun, bus by bus.
    const inquiryDataReply data(reply, length);
    std::size_t passed = 0;  // entries passed over before the match
    inquiryDataReply::entry match = {};
    unsigned bus = 0;
    for (; bus < data.busCount(); ++bus) {
        data.walk(data.firstEntryOffset(bus), [&](const inquiryDataReply::entry& candidate) {
            if (candidate.pathId != bus) return true;  // past this bus's entries
            if (isUnclaimedTape(candidate, targetId, lun)) {
                match = candidate;
                return true;
            }
            ++passed;
            return false;
        });
        if (match.inquiry != nullptr) break;
    }
    if (match.inquiry == nullptr) return -1;

    std::string summary;
    for (std::size_t i = 0; i < passed; ++i) summary += "Wrong one...continuing to next...\n";
    setIdentification(*this, match.inquiry);
    summary += identificationLines(*this) + addressLines(portNumber, bus, targetId, match.lun);
    coreLog(3, summary);

    this->targetId = static_cast<std::int32_t>(targetId);
    pathId = static_cast<std::int32_t>(bus);
    this->lun = match.lun;
    this->portNumber = static_cast<std::int32_t>(portNumber);
    deviceType = kTape;
    return 1;
}

BYTE scsiDevice::getBusType() {
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageAdapterProperty;
    query.QueryType = PropertyStandardQuery;
    alignas(8) BYTE reply[kAdapterDescriptorSize] = {};

    if (!openPath(getDevicePath())) return 0;

    const unsigned long replyAddress =
        static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(reply) & 0xFFFFFFFFu);
    DWORD returned = 0;
    if (!DeviceIoControl(windowsHandle(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, reply, sizeof reply, &returned,
                         nullptr)) {
        coreLog(0, "Varnok: Get Bus Type Failed: " + std::to_string(GetLastError()) + " " + hexText(replyAddress)
                      + "\n");
        closeHandle();
        return 0;
    }
    const BYTE busType = reply[offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusType)];
    coreLog(3, "Get Bus Type Passed: " + std::string(" ") + hexText(replyAddress) + " BusType: " + hexText(busType)
              + "\n");
    return busType;
}
