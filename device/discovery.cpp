// scsiDevice::initialize: the index-th present device of a setup class,
// opened and identified through the storage stack.
#include <memory>
#include <string>

#include "collector/byte_readers.h"
#include "collector/host_calls.h"
#include "collector/owned_handle.h"
#include "device/inquiry_reply.h"
#include "device/scsi_device.h"
#include "device/scsi_pass_through.h"
#include "os/win32.h"

using varnok::collector::contains;
using varnok::collector::coreLog;
using varnok::collector::deviceInfoList;
using varnok::collector::textUpToZero;
using varnok::device::inquiryDataReply;
using varnok::device::setIdentification;

namespace {

constexpr DWORD kMaxClassGuids = 16;
constexpr DWORD kInquiryReplySize = 1024;
constexpr ULONG kDeviceIdLength = 200;
const char kRaidMessage[] = "Exiting sense log data collection because there is a RAID.";

bool isCartridgeDrive(const std::string& product) {
    return contains(product, "GoVault") || contains(product, "RDX-USB");
}

}  // namespace

int scsiDevice::initialize(std::string className, unsigned index) {
    std::string summary;

    coreLog(3, "About to get class guids from name");
    GUID guids[kMaxClassGuids] = {};
    DWORD guidCount = 0;
    if (!SetupDiClassGuidsFromNameA(className.c_str(), guids, kMaxClassGuids, &guidCount)
        && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        guidCount = 0;
    if (guidCount > kMaxClassGuids) guidCount = kMaxClassGuids;
    // A class without a GUID has no devices: the enumeration ends here.
    if (guidCount == 0) return -1;

    for (DWORD g = 0; g < guidCount; ++g) {
        deviceInfoList devs(SetupDiGetClassDevsA(&guids[g], nullptr, nullptr, DIGCF_PRESENT));
        coreLog(3, "Called digetclassdevs...about to get properties");
        if (!devs.valid()) {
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
            const DWORD error = GetLastError();
            if (error == ERROR_NO_MORE_ITEMS) closeHandle();
            summary += "Error returned from call SetupDiEnumDeviceInfo(devs," + std::to_string(index)
                       + ",&devInfo): " + std::to_string(error) + "\n";
            coreLog(3, summary);
            return -1;
        }

        char idBuffer[kDeviceIdLength] = {};
        if (CM_Get_Device_IDA(devInfo.DevInst, idBuffer, kDeviceIdLength, 0) == CR_SUCCESS) {
            deviceId = textUpToZero(idBuffer, kDeviceIdLength - 1);
        } else {
            deviceId.clear();
        }
        summary += deviceId + "\n";

        std::string path;
        if (className == "diskdrive") {
            deviceType = kDisk;
            path = "\\\\.\\PHYSICALDRIVE" + std::to_string(index);
        } else if (className == "tapedrive") {
            deviceType = kTape;
            path = "\\\\.\\Tape" + std::to_string(index);
        } else {
            return -1;
        }
        devicePath = path;
        coreLog(3, path);

        HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        if (opened == INVALID_HANDLE_VALUE) return 0;
        adoptHandle(opened);

        SCSI_ADDRESS address = {};
        address.Length = sizeof address;
        DWORD returned = 0;
        if (DeviceIoControl(opened, IOCTL_SCSI_GET_ADDRESS, nullptr, 0, &address, sizeof address, &returned,
                            nullptr)) {
            portNumber = address.PortNumber;
            pathId = address.PathId;
            targetId = address.TargetId;
            lun = address.Lun;
        } else {
            coreLog(3, "IOCTL_SCSI_GET_ADDRESS failed");
            portNumber = pathId = targetId = lun = 0;
        }

        BYTE reply[kInquiryReplySize] = {};
        returned = 0;
        if (!DeviceIoControl(opened, IOCTL_SCSI_GET_INQUIRY_DATA, nullptr, 0, reply, sizeof reply, &returned,
                             nullptr)) {
            // The adapter would not list its devices: ask the device itself.
            std::unique_ptr<scsiPassThrough> command(new scsiPassThrough);
            const BYTE inquiry[6] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
            if (command->execSCSICommand(*this, inquiry, sizeof inquiry) != 0) return -1;

            summary.clear();
            setIdentification(*this, command->getDataBuffer());
            summary += "Vendor: " + vendor + " \n";
            summary += "Product: " + product + "\n";
            summary += "Firmware Level: " + firmware + "\n";
            if (isCartridgeDrive(product)) deviceType = kTape;
            summary += "GetInquiryData failed with error: " + std::to_string(GetLastError());
            coreLog(3, summary);
            if (contains(product, "RAID") || contains(vendor, "DGC")) {
                coreLog(3, kRaidMessage);
                return -1;
            }
            return 1;
        }

        const inquiryDataReply data(reply, returned < sizeof reply ? returned : sizeof reply);
        inquiryDataReply::entry match = {};
        bool found = false;
        if (static_cast<unsigned>(pathId) < data.busCount()) {
            found = data.walk(data.firstEntryOffset(pathId), [&](const inquiryDataReply::entry& candidate) {
                if (candidate.targetId == targetId && candidate.lun == lun) {
                    match = candidate;
                    return true;
                }
                summary += "Wrong one...continuing to next...\n";
                return false;
            });
        }
        if (!found) {
            // No identification of an earlier device may be carried over.
            vendor.clear();
            product.clear();
            firmware.clear();
            continue;
        }

        setIdentification(*this, match.inquiry);
        summary += "Vendor: " + vendor + "\n";
        summary += "Product: " + product + "\n";
        summary += "Firmware Level: " + firmware + "\n";
        if (isCartridgeDrive(product)) deviceType = kTape;
        summary += "SCSI Host Adapter: " + std::to_string(portNumber) + "\n";
        summary += "SCSI Bus: " + std::to_string(match.pathId) + " Scsi ID: " + std::to_string(match.targetId)
                   + " LUN: " + std::to_string(match.lun) + " Version: " + std::to_string(match.inquiry[2]) + "\n";
        coreLog(3, summary);
        if (contains(product, "RAID")) {
            coreLog(3, kRaidMessage);
            return -1;
        }
    }
    return 1;
}
