// Entry points of the host's core library: the root object, the operating
// system facts it knows, and the schema constants of the call context.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "hostapi/cim_interfaces.h"
#include "hostapi/hlxcore_api.h"

namespace NQRVHLX20 {

class TRootObject {
public:
    HLXCORE_API static boost::shared_ptr<ILogger> GetCoreLogger();
    HLXCORE_API static boost::shared_ptr<ICIMNamespace> GetPluginManager();
};

class TOSSpecific {
public:
    HLXCORE_API static std::string GetMachineType();
};

// Host data: imported under MSVC's ABI, or the plug-in does not link.
struct TCIMSchemaHelper {
    HLXCORE_API static const char* const kContextName;
    HLXCORE_API static const char* const kPluginNSPName;
};

}  // namespace NQRVHLX20
