#include "cli/smart_bus_types.h"

#include "cli/collector_log.h"

using namespace NQRVHLX20;

namespace varnok::cli {

collector::smartBusTypeList smartBusTypes(host::Host& host) {
    return collector::smartBusTypes(host.dataNamespace(), TCIMContext(),
                                    [](const char*, const boost::shared_ptr<ICIMPropertyDecl>&) {});
}

std::string busTypesText(const collector::smartBusTypeList& busTypes) {
    std::string text;
    for (std::size_t i = 0; i < busTypes.size(); ++i)
        text += (i == 0 ? "" : i + 1 == busTypes.size() ? " and " : ", ") +
                busTypeText(static_cast<unsigned>(busTypes[i]));
    return text;
}

}  // namespace varnok::cli
