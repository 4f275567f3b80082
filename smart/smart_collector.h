// TSMARTCollector: the ATA SMART collection of one query, from the walk over
// the disks to the committed SMART instances. Its operations use no data of
// their own; the plug-in object inherits them.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "collector/host_calls.h"
#include "hostapi/hostapi.h"
#include "os/win_types.h"

class TSMARTCollector {
public:
    void collectIDESMARTData(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, const cimClassList& classes);
    void retrieveIDESMARTData(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, const cimClassList& classes);
    std::string getAttributeName(int id);
    void decodeSMARTErrorLog(const BYTE* logSector, const std::string& serial,
                             boost::shared_ptr<NQRVHLX20::ICIMInstance> errorLogInstance,
                             boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace,
                             const NQRVHLX20::TCIMContext& callContext, const cimClassList& classes);
};
