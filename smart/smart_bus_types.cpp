// Reading the SmartBusTypes qualifiers of the SMART classes.
#include "smart/smart_bus_types.h"

#include <algorithm>
#include <string>

#include "os/win32.h"
#include "smart/smart_support.h"

using namespace NQRVHLX20;

namespace varnok::smart {

namespace {

const char kQualifierName[] = "SmartBusTypes";
const int kLastBusType = 0x7F;  // BusTypeMaxReserved

// The bus types of a list of integers from 1 to 127; false for any other
// value. An empty list, whatever its element type, adds none.
bool busTypesOf(const TCIMValue& value, smartBusTypeList& busTypes) {
    if (!value.IsArray())
        return false;
    smartBusTypeList found;
    for (const TCIMValue& element : value.GetArray()) {
        if (!element.IsInteger())
            return false;
        const int number = static_cast<int>(element);
        if (number < 1 || number > kLastBusType)
            return false;
        found.push_back(number);
    }
    for (int busType : found)
        if (!getsSmartCommands(busType, busTypes))
            busTypes.push_back(busType);
    return true;
}

void addClass(const boost::shared_ptr<ICIMNamespace>& cimNamespace, const char* className,
              const TCIMContext& callContext, smartBusTypeList& busTypes) {
    const boost::shared_ptr<ICIMClass> smartClass = cimNamespace->GetClass(className, callContext);
    if (!smartClass)
        return;  // making its instances says so
    std::vector<boost::shared_ptr<ICIMPropertyDecl> > declarations;
    smartClass->EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(&declarations), TCIMContext());
    std::vector<boost::shared_ptr<ICIMQualifier> > qualifiers;
    for (const boost::shared_ptr<ICIMPropertyDecl>& declaration : declarations) {
        qualifiers.clear();
        declaration->EnumerateQualifiers(TAddToVectorCallback<ICIMQualifier>(&qualifiers), TCIMContext());
        for (const boost::shared_ptr<ICIMQualifier>& qualifier : qualifiers) {
            if (qualifier->GetName(TCIMContext()) != kQualifierName)
                continue;
            if (!busTypesOf(qualifier->GetValue(TCIMContext()), busTypes))
                coreLog(1, std::string(kQualifierName) + " on " + className + "." +
                               declaration->GetName(TCIMContext()) +
                               " is not a list of bus types from 1 to 127; its bus types are ignored");
        }
    }
}

}  // namespace

smartBusTypeList readSmartBusTypes(const boost::shared_ptr<ICIMNamespace>& cimNamespace,
                                   const TCIMContext& callContext) {
    smartBusTypeList busTypes = {BusTypeAta};
    for (const char* className : kSmartClasses)
        addClass(cimNamespace, className, callContext, busTypes);
    return busTypes;
}

bool getsSmartCommands(int busType, const smartBusTypeList& busTypes) {
    return std::find(busTypes.begin(), busTypes.end(), busType) != busTypes.end();
}

}  // namespace varnok::smart
