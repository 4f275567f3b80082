// Entry of the SCSI log sense collection for a query: sweeps the tape drives
// and then the disk drives, and delivers the instances of the class asked for.
#include <cstddef>
#include <iterator>

#include "collector/log_lines.h"
#include "sense/sense_collector.h"
#include "sense/sense_support.h"

using namespace NQRVHLX20;
using varnok::collector::coreLog;

namespace {

// The raw page class and the vendor page classes, each compared once; the
// name is read afresh for each comparison.
bool isServedClass(const boost::shared_ptr<ICIMClass>& requested) {
    if (requested->GetName(TCIMContext()) == varnok::sense::kRawPageClass)
        return true;
    for (std::size_t row = 0; row < std::size(varnok::sense::kTapeFamilies); ++row)
        if (varnok::collector::firstRowOfItsClass(row)
            && requested->GetName(TCIMContext()) == varnok::sense::kTapeFamilies[row].className)
            return true;
    return false;
}

}  // namespace

void TSenseCollector::collectSCSISenseData(boost::shared_ptr<ICIMNamespace> cimNamespace,
                                           const cimClassList& classes) {
    coreLog(3, varnok::collector::logline::kSenseCollectorCalled);
    senseDeviceRecordList records;
    if (classes.empty() || !isServedClass(classes[0]))
        return;

    // Read once for both sweeps.
    const varnok::sense::productKeywordList listedProducts = varnok::sense::readProductKeywords(cimNamespace);
    coreLog(3, varnok::collector::logline::kSweepStarts);
    sweepDeviceClass("tapedrive", records, listedProducts);
    coreLog(3, "Initializing SCSI Disk Drives ...");
    sweepDeviceClass("diskdrive", records, listedProducts);

    deliverInstances(cimNamespace, classes, records);
}
