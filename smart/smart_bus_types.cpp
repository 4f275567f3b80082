// Reading the SmartBusTypes qualifiers of the SMART classes for a query.
#include "smart/smart_bus_types.h"

#include <string>

#include "os/win32.h"
#include "smart/smart_support.h"

using namespace NQRVHLX20;

namespace varnok::smart {

static_assert(collector::kAtaBusType == BusTypeAta, "the bus type whose disks always get the SMART commands");

smartBusTypeList readSmartBusTypes(const boost::shared_ptr<ICIMNamespace>& cimNamespace,
                                   const TCIMContext& callContext) {
    return collector::smartBusTypes(
        cimNamespace, callContext, [](const char* className, const boost::shared_ptr<ICIMPropertyDecl>& declaration) {
            coreLog(1, std::string(collector::kSmartBusTypesQualifier) + " on " + className + "." +
                           declaration->GetName(TCIMContext()) + " is not a list of bus types from " +
                           std::to_string(collector::kFirstBusType) + " to " +
                           std::to_string(collector::kLastBusType) + "; its bus types are ignored");
        });
}

}  // namespace varnok::smart
