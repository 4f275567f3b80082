// scsiDevice::initialize: the index-th present device of a setup class,
// opened and identified through the storage stack.
#include <memory>
#include <string>

#include "collector/byte_readers.h"
#include "collector/host_calls.h"
#include "collector/owned_handle.h"
#include "device/device_quirks.h"
#include "device/inquiry_reply.h"
#include "device/scsi_device.h"
#include "device/scsi_pass_through.h"
#include "os/win32.h"
#include "wire/scsi.h"

using varnok::collector::coreLog;
using varnok::collector::deviceInfoList;
using varnok::collector::textUpToZero;
using varnok::device::addressLines;
using varnok::device::hasQuirk;
using varnok::device::identificationLines;
using varnok::device::inquiryDataReply;
using varnok::device::kInquiryReplySize;
using varnok::device::quirkEffect;
using varnok::device::setIdentification;

namespace {

constexpr DWORD kMaxClassGuids = 16;
constexpr ULONG kDeviceIdLength = 200;
const BYTE kStandardInquiry[varnok::wire::scsi::kInquiryCdbLength] = {
    varnok::wire::scsi::kInquiry, 0x00, 0x00, 0x00, varnok::wire::scsi::kStandardInquiryLength, 0x00};
const char kRaidMessage[] = "Exiting sense log data collection because there is a RAID.";

// The GUIDs of a setup class, at most kMaxClassGuids; none for a name that
// is no class.
DWORD classGuids(const std::string& className, GUID (&guids)[kMaxClassGuids]) {
    DWORD count = 0;
    if (!SetupDiClassGuidsFromNameA(className.c_str(), guids, kMaxClassGuids, &count)
        && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return 0;
    return count > kMaxClassGuids ? kMaxClassGuids : count;
}

// The device instance id of a member of a device list; empty when the
// configuration manager gives none.
std::string deviceInstanceId(DEVINST instance) {
    char id[kDeviceIdLength] = {};
    if (CM_Get_Device_IDA(instance, id, kDeviceIdLength, 0) != CR_SUCCESS) return std::string();
    return textUpToZero(id, kDeviceIdLength - 1);
}

// The path the index-th device of a class opens on, and what it is taken
// for; false for a class other than "diskdrive" and "tapedrive". The number
// in the path is the index itself.
bool classDevicePath(const std::string& className, unsigned index, std::string& path, scsiDevice::deviceKind& kind) {
    if (className == "diskdrive") {
        kind = scsiDevice::kDisk;
        path = "\\\\.\\PHYSICALDRIVE" + std::to_string(index);
        return true;
    }
    if (className == "tapedrive") {
        kind = scsiDevice::kTape;
        path = "\\\\.\\Tape" + std::to_string(index);
        return true;
    }
    return false;
}

// Port, bus, target id and lun from IOCTL_SCSI_GET_ADDRESS; all 0 when the
// device will not tell.
void readScsiAddress(scsiDevice& device) {
    SCSI_ADDRESS address = {};
    address.Length = sizeof address;
    DWORD returned = 0;
    if (DeviceIoControl(device.windowsHandle(), IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof address,
                        &returned, nullptr)) {
        device.portNumber = address.PortNumber;
        device.pathId = address.PathId;
        device.targetId = address.TargetId;
        device.lun = address.Lun;
    } else {
        coreLog(3, "IOCTL_SCSI_GET_ADDRESS failed");
        device.portNumber = device.pathId = device.targetId = device.lun = 0;
    }
}

}  // namespace

int scsiDevice::initialize(std::string className, unsigned index) {
    coreLog(3, "About to get class guids from name");
    GUID guids[kMaxClassGuids] = {};
    const DWORD guidCount = classGuids(className, guids);
    // A class without a GUID has no devices: the enumeration ends here.
    if (guidCount == 0) return -1;

    // One summary collects the lines of every GUID's device list.
    std::string summary;
    for (DWORD g = 0; g < guidCount; ++g) {
        const int result = initializeClassMember(guids[g], className, index, summary);
        if (result != kNextClassGuid) return result;
    }
    return 1;
}

// Member number index of the class GUID's device list: opened, addressed and
// identified.
int scsiDevice::initializeClassMember(const GUID& classGuid, const std::string& className, unsigned index,
                                      std::string& summary) {
    const deviceInfoList devs(SetupDiGetClassDevsA(&classGuid, nullptr, nullptr, DIGCF_PRESENT));
    coreLog(3, "Called digetclassdevs...about to get properties");
    if (!devs) {
        // Without the device list no index of the class can be reached:
        // the walk of this class ends here, as at the end of the list.
        summary += "Error returned (handle invalid) from call "
                   "SetupDiGetClassDevs(&guids[index],NULL,NULL,DIGCF_PRESENT): "
                   + std::to_string(GetLastError()) + "\n";
        coreLog(3, summary);
        return -1;
    }

    SP_DEVINFO_DATA devInfo = {};
    devInfo.cbSize = sizeof devInfo;
    if (!SetupDiEnumDeviceInfo(devs.get(), index, &devInfo)) {
        // Past the last member: the end of the walk.
        const DWORD error = GetLastError();
        if (error == ERROR_NO_MORE_ITEMS) closeHandle();
        summary += "Error returned from call SetupDiEnumDeviceInfo(devs," + std::to_string(index)
                   + ",&devInfo): " + std::to_string(error) + "\n";
        coreLog(3, summary);
        return -1;
    }
    deviceId = deviceInstanceId(devInfo.DevInst);
    summary += deviceId + "\n";

    std::string path;
    if (!classDevicePath(className, index, path, deviceType)) return -1;
    devicePath = path;
    coreLog(3, path);
    if (!openPath(path)) return 0;

    readScsiAddress(*this);
    return identifyFromAdapter(summary);
}

// The device's entry in its adapter's inquiry data (bus pathId, target id
// and lun as the address gave them); the INQUIRY command when the adapter
// will not list its devices.
int scsiDevice::identifyFromAdapter(std::string& summary) {
    BYTE reply[kInquiryReplySize] = {};
    DWORD returned = 0;
    if (!inquiryDataReply::query(windowsHandle(), reply, returned)) return identifyByInquiry(summary);

    const inquiryDataReply data(reply, returned);
    inquiryDataReply::entry match = {};
    const bool found = static_cast<unsigned>(pathId) < data.busCount()
                       && data.walk(data.firstEntryOffset(pathId), [&](const inquiryDataReply::entry& candidate) {
                              if (candidate.targetId == targetId && candidate.lun == lun) {
                                  match = candidate;
                                  return true;
                              }
                              summary += "Wrong one...continuing to next...\n";
                              return false;
                          });
    if (!found) {
        // No identification of an earlier device may be carried over.
        vendor.clear();
        product.clear();
        firmware.clear();
        return kNextClassGuid;
    }

    setIdentification(*this, match.inquiry);
    summary += identificationLines(*this);
    if (hasQuirk(*this, quirkEffect::takenAsTape)) deviceType = kTape;
    summary += addressLines(static_cast<unsigned>(portNumber), match.pathId, match.targetId, match.lun)
               + " Version: " + std::to_string(match.inquiry[2]) + "\n";
    coreLog(3, summary);
    if (hasQuirk(*this, quirkEffect::endsClassWalk)) {
        coreLog(3, kRaidMessage);
        return -1;
    }
    return kNextClassGuid;
}

// Standard INQUIRY sent to the device itself. Its summary starts afresh; a
// device that ends the walk (here also by its vendor) stops it; otherwise the
// device is found and the remaining GUIDs are not visited.
int scsiDevice::identifyByInquiry(std::string& summary) {
    std::unique_ptr<scsiPassThrough> command(new scsiPassThrough);
    if (command->execSCSICommand(*this, kStandardInquiry, sizeof kStandardInquiry) != 0) return -1;

    setIdentification(*this, command->getDataBuffer());
    summary = identificationLines(*this, " ");
    if (hasQuirk(*this, quirkEffect::takenAsTape)) deviceType = kTape;
    summary += "GetInquiryData failed with error: " + std::to_string(GetLastError());
    coreLog(3, summary);
    if (hasQuirk(*this, quirkEffect::endsClassWalk) || hasQuirk(*this, quirkEffect::endsClassWalkByInquiry)) {
        coreLog(3, kRaidMessage);
        return -1;
    }
    return 1;
}
