// The SMART walk over the "diskdrive" class: every disk behind an ATA adapter
// is read and yields its error-log instance, one attribute instance per used
// slot, and the records of its summary error log.
#include <cstddef>
#include <string>
#include <vector>

#include "device/scsi_exception.h"
#include "os/win32.h"
#include "smart/smart_collector.h"
#include "smart/smart_command.h"
#include "smart/smart_support.h"

using namespace NQRVHLX20;
using namespace varnok::smart;

namespace {

namespace ata = varnok::smart::ata;

struct diskData {
    std::string serial;
    int status = 0;
    BYTE smartData[smartCommand::kSmartDataLength] = {};
    BYTE thresholds[smartCommand::kThresholdLength] = {};
};

void addAttribute(TSMARTCollector& plugin, const boost::shared_ptr<ICIMNamespace>& cimNamespace,
                  const TCIMContext& callContext, const cimClassList& classes, const diskData& disk, int slot) {
    const BYTE* entry = disk.smartData + ata::smartData::kEntrySize * slot;
    const BYTE* threshold = disk.thresholds + ata::thresholds::kEntrySize * slot;
    const BYTE id = entry[ata::attribute::kId];
    boost::shared_ptr<ICIMInstance> instance = newInstance(cimNamespace, kAttributeClass, callContext);
    if (!instance)
        return;

    std::vector<TCIMValue> raw;
    for (std::size_t i = 0; i < ata::attribute::kRawLength; ++i)
        raw.push_back(byteValue(entry[ata::attribute::kRaw + i]));

    const BYTE flags = entry[ata::attribute::kFlags];
    instance->SetProperty("attribID", byteValue(id), TCIMContext());
    instance->SetProperty("flags", byteValue(flags), TCIMContext());
    instance->SetProperty("value", byteValue(entry[ata::attribute::kValue]), TCIMContext());
    instance->SetProperty("worst", byteValue(entry[ata::attribute::kWorst]), TCIMContext());
    instance->SetProperty("threshold", byteValue(threshold[ata::thresholds::kThreshold]), TCIMContext());
    instance->SetProperty("attribName", TCIMValue(plugin.getAttributeName(id)), TCIMContext());
    instance->SetProperty("type", byteValue(flags & ata::attribute::kPreFailureFlag), TCIMContext());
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
        if (device.getBusType() != BusTypeAta) {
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
            errorLog->SetProperty("offlineCollectionStatus", byteValue(disk.smartData[ata::smartData::kOfflineCollectionStatus]),
                                  TCIMContext());
            errorLog->SetProperty("selftestExecutionStatus", byteValue(disk.smartData[ata::smartData::kSelftestExecutionStatus]),
                                  TCIMContext());
        }

        for (int slot = 0; slot < ata::smartData::kAttributeSlots; ++slot)
            if (disk.smartData[ata::smartData::kEntrySize * slot + ata::attribute::kId] != 0)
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
            // The low byte of the 16-bit device error count.
            errorLog->SetProperty("errorCount", byteValue(logSector[ata::errorLog::kErrorCount]), TCIMContext());
            if (isRequested(classes, kErrorLogClass))
                errorLog->Commit(TCIMContext());
        }
        decodeSMARTErrorLog(logSector, disk.serial, errorLog, cimNamespace, callContext, classes);

        errorLog.reset();
        device.closeHandle();
    }
}
