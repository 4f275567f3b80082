// TSenseCollector: the SCSI log sense collection of one query, from the sweep
// of the tape and disk classes to the committed page instances. Its
// operations use no data of their own; the plug-in object inherits them.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "collector/host_calls.h"
#include "device/scsi_log_sense.h"
#include "hostapi/hostapi.h"
#include "sense/product_keywords.h"
#include "sense/sense_device_record.h"

class TSenseCollector {
public:
    void collectSCSISenseData(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, const cimClassList& classes);
    // listedProducts: product identifications read as a family's are, beyond
    // the family keywords (readProductKeywords).
    void sweepDeviceClass(std::string className, senseDeviceRecordList& records,
                          const varnok::sense::productKeywordList& listedProducts = {});
    void storeLogPage(scsiLogSense& pageReader, rawPageList& rawPages);
    pageValueList convertPageToValues(const BYTE* page, int length);
    void deliverInstances(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, const cimClassList& classes,
                          senseDeviceRecordList& records);
    void addRawPages(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, scsiDevice device,
                     pageValueLists pageValues);
    void addTranslatedPages(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, scsiDevice device,
                            rawPageList rawPages, boost::shared_ptr<NQRVHLX20::ICIMInstance> instance);
};
