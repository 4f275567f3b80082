#include "cli/smart_bus_types.h"

#include <algorithm>

#include "cli/collector_log.h"
#include "collector/served_classes.h"

using namespace NQRVHLX20;

namespace varnok::cli {
namespace {

constexpr unsigned kAtaBusType = 3;
constexpr int kLastBusType = 0x7F;

bool addBusTypes(const TCIMValue& value, std::vector<unsigned>& busTypes) {
    if (!value.IsArray())
        return false;
    std::vector<unsigned> found;
    for (const TCIMValue& element : value.GetArray()) {
        if (!element.IsInteger())
            return false;
        const int number = static_cast<int>(element);
        if (number < 1 || number > kLastBusType)
            return false;
        found.push_back(static_cast<unsigned>(number));
    }
    for (unsigned busType : found)
        if (std::find(busTypes.begin(), busTypes.end(), busType) == busTypes.end())
            busTypes.push_back(busType);
    return true;
}

}  // namespace

std::vector<unsigned> smartBusTypes(host::Host& host) {
    std::vector<unsigned> busTypes = {kAtaBusType};
    const boost::shared_ptr<ICIMNamespace> data = host.dataNamespace();
    for (const char* className : collector::kSmartClasses) {
        const boost::shared_ptr<ICIMClass> smartClass = data->GetClass(className, TCIMContext());
        if (!smartClass)
            continue;
        std::vector<boost::shared_ptr<ICIMPropertyDecl> > declarations;
        smartClass->EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(&declarations), TCIMContext());
        for (const boost::shared_ptr<ICIMPropertyDecl>& declaration : declarations) {
            std::vector<boost::shared_ptr<ICIMQualifier> > qualifiers;
            declaration->EnumerateQualifiers(TAddToVectorCallback<ICIMQualifier>(&qualifiers), TCIMContext());
            for (const boost::shared_ptr<ICIMQualifier>& qualifier : qualifiers)
                if (qualifier->GetName(TCIMContext()) == "SmartBusTypes")
                    addBusTypes(qualifier->GetValue(TCIMContext()), busTypes);
        }
    }
    return busTypes;
}

std::string busTypesText(const std::vector<unsigned>& busTypes) {
    std::string text;
    for (std::size_t i = 0; i < busTypes.size(); ++i)
        text += (i == 0 ? "" : i + 1 == busTypes.size() ? " and " : ", ") + busTypeText(busTypes[i]);
    return text;
}

}  // namespace varnok::cli
