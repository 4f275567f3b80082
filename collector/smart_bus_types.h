// The storage bus types whose disks get the SMART commands, as the collector
// decides them and varnok names them: the ATA bus type always, and the
// values of the SmartBusTypes qualifiers on the property declarations of the
// SMART classes (STORAGE_BUS_TYPE values from 1 to 127, each qualifier an
// array of them).
#pragma once

#include <algorithm>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "collector/property_qualifiers.h"
#include "collector/served_classes.h"
#include "hostapi/hostapi.h"

namespace varnok::collector {

constexpr const char kSmartBusTypesQualifier[] = "SmartBusTypes";

// BusTypeAta: its disks get the SMART commands whatever the classes say.
constexpr int kAtaBusType = 3;
// The bus types a qualifier may list: BusTypeUnknown (0, also the value of a
// failed bus-type query) is none, and BusTypeMaxReserved (7Fh) is the last.
constexpr int kFirstBusType = 1;
constexpr int kLastBusType = 0x7F;

// The bus types in the order they were added, each once, the ATA bus type first.
typedef std::vector<int> smartBusTypeList;

inline bool getsSmartCommands(int busType, const smartBusTypeList& busTypes) {
    return std::find(busTypes.begin(), busTypes.end(), busType) != busTypes.end();
}

// Adds the bus types of a qualifier's value, an array of integers from 1 to
// 127, that busTypes does not hold yet. Any other value adds none and gives
// false; an empty array, whatever its element type, adds none and gives true.
inline bool addSmartBusTypes(const NQRVHLX20::TCIMValue& value, smartBusTypeList& busTypes) {
    if (!value.IsArray())
        return false;
    smartBusTypeList found;
    for (const NQRVHLX20::TCIMValue& element : value.GetArray()) {
        if (!element.IsInteger())
            return false;
        const int number = static_cast<int>(element);
        if (number < kFirstBusType || number > kLastBusType)
            return false;
        found.push_back(number);
    }
    for (int busType : found)
        if (!getsSmartCommands(busType, busTypes))
            busTypes.push_back(busType);
    return true;
}

// The bus types as the host's SMART classes carry them now, each class looked
// up with callContext; a class the host lacks adds nothing. Each qualifier
// whose value is not a list of bus types adds none and is handed to
// malformed(className, declaration).
template <class Malformed>
smartBusTypeList smartBusTypes(const boost::shared_ptr<NQRVHLX20::ICIMNamespace>& cimNamespace,
                               const NQRVHLX20::TCIMContext& callContext, Malformed malformed) {
    smartBusTypeList busTypes = {kAtaBusType};
    for (const char* className : kSmartClasses) {
        const boost::shared_ptr<NQRVHLX20::ICIMClass> smartClass = cimNamespace->GetClass(className, callContext);
        if (!smartClass)
            continue;
        forEachPropertyQualifier(smartClass, kSmartBusTypesQualifier,
                                 [&](const boost::shared_ptr<NQRVHLX20::ICIMPropertyDecl>& declaration,
                                     const NQRVHLX20::TCIMValue& value) {
                                     if (!addSmartBusTypes(value, busTypes))
                                         malformed(className, declaration);
                                 });
    }
    return busTypes;
}

}  // namespace varnok::collector
