// The storage bus types whose disks get the SMART commands: the ATA bus type,
// and the values that the host's class definitions add through a
// SmartBusTypes qualifier on a property declaration of a SMART class.
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "hostapi/hostapi.h"

namespace varnok::smart {

// STORAGE_BUS_TYPE values, the ATA bus type first; none is 0 (the value of
// a failed bus-type query).
typedef std::vector<int> smartBusTypeList;

// The bus types as the host's SMART classes carry them now. A qualifier whose
// value is not a list of bus types (integers from 1 to 127) is left out with
// a level-1 line; a class the host lacks adds nothing.
smartBusTypeList readSmartBusTypes(const boost::shared_ptr<NQRVHLX20::ICIMNamespace>& cimNamespace,
                                   const NQRVHLX20::TCIMContext& callContext);

bool getsSmartCommands(int busType, const smartBusTypeList& busTypes);

}  // namespace varnok::smart
