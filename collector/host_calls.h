// What every part of the collector needs of the host: the class list a query
// names, a line to the core logger, and the call context that goes with a
// class lookup.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "hostapi/hostapi.h"

// The classes of one query, as the host hands them to ProvideInstances; only
// the first one counts.
typedef std::vector<boost::shared_ptr<NQRVHLX20::ICIMClass> > cimClassList;

namespace varnok::collector {

// Levels: 0 and 1 errors, 3 progress, 4 device identification, 100 a notice.
inline void coreLog(int level, const std::string& text) {
    NQRVHLX20::TRootObject::GetCoreLogger()->Log(level, text);
}

// The context GetClass on the namespace receives; every other host call
// gets an empty one.
inline NQRVHLX20::TCIMContext pluginCallContext() {
    NQRVHLX20::TCIMContext context;
    context[NQRVHLX20::TCIMSchemaHelper::kContextName] = NQRVHLX20::TCIMValue(NQRVHLX20::TCIMSchemaHelper::kPluginNSPName);
    return context;
}

}  // namespace varnok::collector
