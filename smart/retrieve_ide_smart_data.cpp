// The SMART walk over the "diskdrive" class: every disk behind an ATA adapter
// (or one of the bus types the host's class definitions add) is read and yields its error-log instance, one attribute instance per used
// slot, and the records of its summary error log.
#include <cstddef>
#include <string>
#include <vector>

#include "device/scsi_exception.h"
#include "os/win32.h"
#include "smart/smart_bus_types.h"
#include "smart/smart_collector.h"
#include "smart/smart_command.h"
#include "smart/smart_support.h"

using namespace NQRVHLX20;
using namespace varnok::smart;

namespace {

namespace ata = varnok::wire::ata;

struct diskData {
    std::string serial;
    int status = 0;
    BYTE smartData[smartCommand::kSmartDataLength] = {};
    BYTE thresholds[smartCommand::kThresholdLength] = {};
};

// The instances of one SMART query: every disk's go with the same
// namespace, call context and requested classes.
class smartInstances {
public:
    smartInstances(TSMARTCollector& collector, const boost::shared_ptr<ICIMNamespace>& cimNamespace,
                   const cimClassList& classes)
        : m_collector(collector), m_namespace(cimNamespace), m_classes(classes), m_callContext(pluginCallContext()) {}

    // Reads one open disk on an ATA adapter and makes its instances: the
    // error log, the attributes, then the records of its summary error log.
    // A disk whose data cannot be read keeps its handle open for the next
    // discovery call to close.
    void addDisk(scsiDevice& device) {
        smartCommand command;
        diskData disk;
        if (!readData(command, device, disk))
            return;
        coreLog(3, "Got Attribs, now getting log...");

        boost::shared_ptr<ICIMInstance> errorLog = newErrorLog(disk);
        for (int slot = 0; slot < ata::smartData::kAttributeSlots; ++slot)
            if (disk.smartData[ata::smartData::kEntrySize * slot + ata::attribute::kId] != 0)
                addAttribute(disk, slot);

        BYTE logSector[smartCommand::kSectorSize];
        try {
            command.readSMARTErrorLog(device, logSector);
        } catch (scsiException& failure) {
            coreLog(3, failure.message);
            commitIfRequested(errorLog, kErrorLogClass);
            return;
        }
        coreLog(3, "Got log, parsing...");
        if (errorLog) {
            // The low byte of the 16-bit device error count.
            errorLog->SetProperty("errorCount", byteValue(logSector[ata::errorLog::kErrorCount]), TCIMContext());
            commitIfRequested(errorLog, kErrorLogClass);
        }
        m_collector.decodeSMARTErrorLog(logSector, disk.serial, errorLog, m_namespace, m_callContext, m_classes);

        errorLog.reset();
        device.closeHandle();
    }

private:
    // Serial number, SMART status, data and thresholds; false (the failure
    // logged) when any of the four commands fails.
    static bool readData(smartCommand& command, const scsiDevice& device, diskData& disk) {
        try {
            disk.serial = command.getSerialNumber(device);
            disk.status = command.getSMARTStatus(device);
            command.readSMARTData(device, disk.smartData);
            command.readSMARTThresholds(device, disk.thresholds);
            return true;
        } catch (scsiException& failure) {
            coreLog(3, failure.message);
            return false;
        }
    }

    // The disk's error-log instance with its first five properties; null
    // when the host makes none.
    boost::shared_ptr<ICIMInstance> newErrorLog(const diskData& disk) {
        boost::shared_ptr<ICIMInstance> errorLog = newInstance(m_namespace, kErrorLogClass, m_callContext);
        if (!errorLog)
            return errorLog;
        errorLog->SetProperty("CreationClassName", TCIMValue(kErrorLogClass), TCIMContext());
        errorLog->SetProperty("Name", TCIMValue(disk.serial), TCIMContext());
        errorLog->SetProperty("smartStatus", byteValue(static_cast<BYTE>(disk.status)), TCIMContext());
        errorLog->SetProperty("offlineCollectionStatus",
                              byteValue(disk.smartData[ata::smartData::kOfflineCollectionStatus]), TCIMContext());
        errorLog->SetProperty("selftestExecutionStatus",
                              byteValue(disk.smartData[ata::smartData::kSelftestExecutionStatus]), TCIMContext());
        return errorLog;
    }

    // The attribute of one used slot, with the threshold of the same slot.
    void addAttribute(const diskData& disk, int slot) {
        const BYTE* entry = disk.smartData + ata::smartData::kEntrySize * slot;
        const BYTE* threshold = disk.thresholds + ata::thresholds::kEntrySize * slot;
        const BYTE id = entry[ata::attribute::kId];
        boost::shared_ptr<ICIMInstance> instance = newInstance(m_namespace, kAttributeClass, m_callContext);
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
        instance->SetProperty("attribName", TCIMValue(m_collector.getAttributeName(id)), TCIMContext());
        instance->SetProperty("type", byteValue(flags & ata::attribute::kPreFailureFlag), TCIMContext());
        instance->SetProperty("rawVal", TCIMValue(TCIMType(eCIMUInt8), 0, raw), TCIMContext());
        instance->SetProperty("InstanceID", TCIMValue(disk.serial + " " + std::to_string(id)), TCIMContext());
        commitIfRequested(instance, kAttributeClass);
    }

    void commitIfRequested(const boost::shared_ptr<ICIMInstance>& instance, const char* className) const {
        varnok::smart::commitIfRequested(m_classes, instance, className);
    }

    TSMARTCollector& m_collector;
    const boost::shared_ptr<ICIMNamespace>& m_namespace;
    const cimClassList& m_classes;
    const TCIMContext m_callContext;
};

// Whether the open device sits behind an adapter whose disks get SMART
// commands (ATA, and what the host's SmartBusTypes add); any other bus type
// (without those: SATA, SCSI, RAID, USB, or 0 when the query failed) closes it.
bool onSmartAdapter(scsiDevice& device, const smartBusTypeList& busTypes) {
    if (getsSmartCommands(device.getBusType(), busTypes))
        return true;
    device.closeHandle();
    return false;
}

}  // namespace

void TSMARTCollector::retrieveIDESMARTData(boost::shared_ptr<ICIMNamespace> cimNamespace,
                                           const cimClassList& classes) {
    smartInstances instances(*this, cimNamespace, classes);
    const smartBusTypeList busTypes = readSmartBusTypes(cimNamespace, pluginCallContext());
    scsiDevice device;
    for (unsigned index = 0;; ++index) {
        const int found = device.initialize("diskdrive", index);
        if (found == -1)
            return;
        if (found == 0 || !onSmartAdapter(device, busTypes))
            continue;
        instances.addDisk(device);
    }
}
