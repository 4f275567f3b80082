// The storage bus types whose disks get the SMART commands in this query:
// the ATA bus type, and the values that the host's class definitions add
// through a SmartBusTypes qualifier on a property declaration of a SMART
// class (collector/smart_bus_types.h).
#pragma once

#include <boost/shared_ptr.hpp>

#include "collector/smart_bus_types.h"
#include "hostapi/hostapi.h"

namespace varnok::smart {

using collector::getsSmartCommands;
using collector::smartBusTypeList;

// The bus types as the host's SMART classes carry them now. A qualifier whose
// value is not a list of bus types (integers from 1 to 127) is left out with
// a level-1 line; a class the host lacks adds nothing.
smartBusTypeList readSmartBusTypes(const boost::shared_ptr<NQRVHLX20::ICIMNamespace>& cimNamespace,
                                   const NQRVHLX20::TCIMContext& callContext);

}  // namespace varnok::smart
