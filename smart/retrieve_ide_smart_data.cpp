// The SMART walk over the "diskdrive" class: every disk behind an ATA adapter
// is read and yields its error-log instance, one attribute instance per used
// slot, and the records of its summary error log.
#include <cstddef>
#include <string>
#include <vector>

#include "device/scsi_exception.h"
#include "smart/smart_collector.h"
#include "smart/smart_command.h"
#include "smart/smart_support.h"

using namespace NQRVHLX20;
using namespace varnok::smart;

namespace {

constexpr BYTE kAtaBusType = 3;
constexpr int kAttributeSlots = 30;
constexpr int kSlotSize = 12;
constexpr std::size_t kOfflineStatus = 360;  // sector byte 362
constexpr std::size_t kSelftestStatus = 361;  // sector byte 363
constexpr std::size_t kErrorCountLow = 452;

struct diskData {
    std::string serial;
    int status = 0;
    BYTE smartData[smartCommand::kSmartDataLength] = {};
    BYTE thresholds[smartCommand::kThresholdLength] = {};
};

void addAttribute(TSMARTCollector& plugin, const boost::shared_ptr<ICIMNamespace>& cimNamespace,
                  const TCIMContext& callContext, const cimClassList& classes, const diskData& disk, int slot) {
    const BYTE* entry = disk.smartData + kSlotSize * slot;
    const BYTE id = entry[0];
    boost::shared_ptr<ICIMInstance> instance = newInstance(cimNamespace, kAttributeClass, callContext);
    if (!instance)
        return;

    std::vector<TCIMValue> raw;
    for (int i = 5; i <= 10; ++i)
        raw.push_back(byteValue(entry[i]));

    instance->SetProperty("attribID", byteValue(id), TCIMContext());
    instance->SetProperty("flags", byteValue(entry[1]), TCIMContext());
    instance->SetProperty("value", byteValue(entry[3]), TCIMContext());
    instance->SetProperty("worst", byteValue(entry[4]), TCIMContext());
    instance->SetProperty("threshold", byteValue(disk.thresholds[kSlotSize * slot + 1]), TCIMContext());
    instance->SetProperty("attribName", TCIMValue(plugin.getAttributeName(id)), TCIMContext());
    instance->SetProperty("type", byteValue(entry[1] & 1), TCIMContext());
    instance->SetProperty("rawVal", TCIMValue(TCIMType(eCIMUInt8), 0, raw), TCIMContext());
    instance->SetProperty("InstanceID", TCIMValue(disk.serial + " " + std::to_string(id)), TCIMContext());
    if (isRequested(classes, kAttributeClass))
        instance->Commit(TCIMContext());
}

}  // namespace

void TSMARTCollector::retrieveIDESMARTData(boost::shared_ptr<ICIMNamespace> cimNamespace,
                                                const cimClassList& classes) {
    const TCIMContext callContext = pluginCallContext();
    scsiDevice device;
    for (unsigned index = 0;; ++index) {
        const int found = device.initialize("diskdrive", index);
        if (found == -1)
            return;
        if (found == 0)
            continue;
        if (device.getBusType() != kAtaBusType) {
            device.closeHandle();
            continue;
        }

        smartCommand command;
        diskData disk;
        try {
            disk.serial = command.getSerialNumber(device);
            disk.status = command.getSMARTStatus(device);
            command.readSMARTData(device, disk.smartData);
            command.readSMARTThresholds(device, disk.thresholds);
        } catch (scsiException& failure) {
            // The next initialize closes the handle before it opens a device.
            coreLog(3, failure.message);
            continue;
        }
        coreLog(3, "Got Attribs, now getting log...");

        boost::shared_ptr<ICIMInstance> errorLog = newInstance(cimNamespace, kErrorLogClass, callContext);
        if (errorLog) {
            errorLog->SetProperty("CreationClassName", TCIMValue(kErrorLogClass), TCIMContext());
            errorLog->SetProperty("Name", TCIMValue(disk.serial), TCIMContext());
            errorLog->SetProperty("smartStatus", byteValue(static_cast<BYTE>(disk.status)), TCIMContext());
            errorLog->SetProperty("offlineCollectionStatus", byteValue(disk.smartData[kOfflineStatus]),
                                  TCIMContext());
            errorLog->SetProperty("selftestExecutionStatus", byteValue(disk.smartData[kSelftestStatus]),
                                  TCIMContext());
        }

        for (int slot = 0; slot < kAttributeSlots; ++slot)
            if (disk.smartData[kSlotSize * slot] != 0)
                addAttribute(*this, cimNamespace, callContext, classes, disk, slot);

        BYTE logSector[smartCommand::kSectorSize];
        try {
            command.readSMARTErrorLog(device, logSector);
        } catch (scsiException& failure) {
            coreLog(3, failure.message);
            if (errorLog && isRequested(classes, kErrorLogClass))
                errorLog->Commit(TCIMContext());
            continue;
        }
        coreLog(3, "Got log, parsing...");

        if (errorLog) {
            errorLog->SetProperty("errorCount", byteValue(logSector[kErrorCountLow]), TCIMContext());
            if (isRequested(classes, kErrorLogClass))
                errorLog->Commit(TCIMContext());
        }
        decodeSMARTErrorLog(logSector, disk.serial, errorLog, cimNamespace, callContext, classes);

        errorLog.reset();
        device.closeHandle();
    }
}
