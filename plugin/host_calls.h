// What every part of the collector needs of the host: a line to the core
// logger, and the call context that goes with a class lookup.
#pragma once

#include <string>

#include "hostapi/hostapi.h"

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
