// Entry of the ATA SMART collection for a query: acts only for the SMART classes.
#include "collector/log_lines.h"
#include "smart/smart_collector.h"
#include "smart/smart_support.h"

using namespace NQRVHLX20;
using namespace varnok::smart;

void TSMARTCollector::collectIDESMARTData(boost::shared_ptr<ICIMNamespace> cimNamespace,
                                          const cimClassList& classes) {
    coreLog(3, varnok::collector::logline::kSmartCollectorCalled);
    if (classes.empty())
        return;
    const std::string requested = classes[0]->GetName(TCIMContext());
    for (const char* className : kSmartClasses) {
        if (requested == className) {
            coreLog(3, varnok::collector::logline::kSmartWalkStarts);
            retrieveIDESMARTData(cimNamespace, classes);
            return;
        }
    }
}
