// scsiDevice::initializeFromPort (tapes no class driver has claimed, found on
// the adapter itself) and scsiDevice::getBusType (the adapter's bus type).
#include <cstddef>
#include <string>

#include "collector/byte_readers.h"
#include "collector/host_calls.h"
#include "collector/log_lines.h"
#include "device/adapter_inquiry.h"
#include "device/inquiry_reply.h"
#include "device/scsi_device.h"
#include "os/win32.h"
#include "wire/scsi.h"

using varnok::collector::coreLog;
using varnok::device::addressLines;
using varnok::device::identificationLines;
using varnok::device::inquiryDataReply;
using varnok::device::setIdentification;

namespace {

constexpr DWORD kAdapterDescriptorSize = 32;
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12, "STORAGE_PROPERTY_QUERY layout");
static_assert(offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusType) == 24, "STORAGE_ADAPTER_DESCRIPTOR layout");

// A connected sequential-access device (the whole of byte 0: peripheral
// qualifier 0) that no class driver has claimed.
bool isUnclaimedTape(const inquiryDataReply::entry& entry) {
    return entry.inquiry[0] == varnok::wire::scsi::kSequentialAccess && entry.deviceClaimed != 1;
}

}  // namespace

void adapterInquiry::openFailed(DWORD error) {
    m_absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (m_absent && m_keptForSweep)
        coreLog(3, "Passing over SCSI port " + std::to_string(m_port) + " for this sweep: " + m_path
                       + " answers no such device (Error Code: " + std::to_string(error) + ")");
}

bool adapterInquiry::readReply(HANDLE handle) {
    if (!inquiryDataReply::query(handle, m_reply, m_length)) return false;
    m_read = true;
    noteTapes();
    return true;
}

// Each bus's chain from its first entry, up to the first entry of another
// bus: every entry met there is one a search for a tape passes over, unless
// it is the tape searched for.
void adapterInquiry::noteTapes() {
    const inquiryDataReply data(m_reply, m_length);
    std::size_t passed = 0;
    for (unsigned bus = 0; bus < data.busCount(); ++bus)
        data.walk(data.firstEntryOffset(bus), [&](const inquiryDataReply::entry& candidate) {
            if (candidate.pathId != bus) return true;  // past this bus's entries
            if (isUnclaimedTape(candidate))
                m_tapes.push_back(tape{static_cast<BYTE>(bus), candidate.targetId, candidate.lun, passed,
                                       static_cast<std::size_t>(candidate.inquiry - m_reply)});
            ++passed;
            return false;
        });
}

const adapterInquiry::tape* adapterInquiry::tapeAt(unsigned targetId, int lun) const {
    for (const tape& found : m_tapes)
        if (found.targetId == targetId && found.lun == lun) return &found;
    return nullptr;
}

int scsiDevice::initializeFromPort(unsigned portNumber, unsigned targetId, int lun) {
    adapterInquiry adapter(portNumber, false);
    return initializeFromPort(adapter, targetId, lun);
}

int scsiDevice::initializeFromPort(adapterInquiry& adapter, unsigned targetId, int lun) {
    if (adapter.wasRead()) {
        if (adapter.tapeAt(targetId, lun) == nullptr) return -1;
        // The descriptor keeps the adapter handle it holds.
        if (handle == -1 || devicePath != adapter.path()) {
            if (!openPath(adapter.path())) return -1;
            devicePath = adapter.path();
        }
    } else {
        // Not read yet, or it failed before: open and ask again.
        if (adapter.isAbsent()) return -1;
        if (!openPath(adapter.path())) {
            adapter.openFailed(GetLastError());
            return -1;
        }
        devicePath = adapter.path();
        if (!adapter.readReply(windowsHandle())) {
            closeHandle();
            return -1;
        }
    }
    return takeUnclaimedTape(adapter, targetId, lun);
}

int scsiDevice::takeUnclaimedTape(const adapterInquiry& adapter, unsigned targetId, int lun) {
    const adapterInquiry::tape* match = adapter.tapeAt(targetId, lun);
    if (match == nullptr) return -1;

    std::string summary;
    for (std::size_t i = 0; i < match->passed; ++i) summary += "Wrong one...continuing to next...\n";
    setIdentification(*this, adapter.inquiryOf(*match));
    summary += identificationLines(*this) + addressLines(adapter.port(), match->bus, targetId, match->lun);
    coreLog(3, summary);

    this->targetId = static_cast<std::int32_t>(targetId);
    pathId = static_cast<std::int32_t>(match->bus);
    this->lun = match->lun;
    this->portNumber = static_cast<std::int32_t>(adapter.port());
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
        coreLog(0, varnok::collector::logline::busTypeFailed(GetLastError(), replyAddress));
        closeHandle();
        return 0;
    }
    const BYTE busType = reply[offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusType)];
    coreLog(3, varnok::collector::logline::busTypePassed(replyAddress, busType));
    return busType;
}
