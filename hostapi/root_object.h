// Entry points of the host's core library: the root object, the operating
// system facts it knows, and the schema constants of the call context.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "hostapi/cim_interfaces.h"

namespace NQRVHLX20 {

class TRootObject {
public:
    static boost::shared_ptr<ILogger> GetCoreLogger();
    static boost::shared_ptr<ICIMNamespace> GetPluginManager();
};

class TOSSpecific {
public:
    static std::string GetMachineType();
};

struct TCIMSchemaHelper {
    static const char* const kContextName;
    static const char* const kPluginNSPName;
};

}  // namespace NQRVHLX20
