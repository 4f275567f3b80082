// Entry of the SCSI log sense collection for a query: sweeps the tape drives
// and then the disk drives, and delivers the instances of the class asked for.
#include "sense/sense_collector.h"
#include "sense/sense_support.h"

using namespace NQRVHLX20;
using varnok::collector::coreLog;

namespace {

const char* const kServedClasses[] = {
    "QRVSG_SCSISenseRawData",     "QRVSG_DDS4SensePageData",    "QRVSG_DDS5SensePageData",
    "QRVSG_DDS6SensePageData",    "QRVSG_VS160SensePageData",   "QRVSG_QuantumSensePageData",
    "QRVSG_GoVaultSensePageData", "QRVSG_RDXUSBSensePageData",  "QRVSG_LTO4SensePageData",
};

bool isServedClass(const boost::shared_ptr<ICIMClass>& requested) {
    for (const char* served : kServedClasses)
        if (requested->GetName(TCIMContext()) == served)
            return true;
    return false;
}

}  // namespace

void TSenseCollector::collectSCSISenseData(boost::shared_ptr<ICIMNamespace> cimNamespace,
                                                const cimClassList& classes) {
    coreLog(3, "Calling collectSCSISenseData");
    senseDeviceRecordList records;
    if (classes.empty() || !isServedClass(classes[0]))
        return;

    coreLog(3, "Initializing SCSI Tapes Drives ...");
    sweepDeviceClass("tapedrive", records);
    coreLog(3, "Initializing SCSI Disk Drives ...");
    sweepDeviceClass("diskdrive", records);

    deliverInstances(cimNamespace, classes, records);
}
