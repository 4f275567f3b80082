// What every part of the collector needs of the host: the class list a query
// names, a line to the core logger, the call context that goes with a class
// lookup, and the lookup of a class or a new instance that a host may lack.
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

// The host's class className, looked up anew. When the host knows no such
// class, a level-1 line says so and what follows from it, and the result is
// null.
inline boost::shared_ptr<NQRVHLX20::ICIMClass> hostClass(const boost::shared_ptr<NQRVHLX20::ICIMNamespace>& cimNamespace,
                                                         const std::string& className,
                                                         const NQRVHLX20::TCIMContext& callContext,
                                                         const char* consequence) {
    boost::shared_ptr<NQRVHLX20::ICIMClass> cimClass = cimNamespace->GetClass(className, callContext);
    if (!cimClass)
        coreLog(1, "The host knows no class " + className + "; " + consequence);
    return cimClass;
}

// A new instance of className, the class looked up anew. When the host has no
// such class or makes no instance, a level-1 line says so and the result is
// null: that instance is skipped.
inline boost::shared_ptr<NQRVHLX20::ICIMInstance> newInstance(
    const boost::shared_ptr<NQRVHLX20::ICIMNamespace>& cimNamespace, const std::string& className,
    const NQRVHLX20::TCIMContext& callContext) {
    boost::shared_ptr<NQRVHLX20::ICIMClass> cimClass = hostClass(cimNamespace, className, callContext, "instance skipped");
    if (!cimClass)
        return boost::shared_ptr<NQRVHLX20::ICIMInstance>();
    boost::shared_ptr<NQRVHLX20::ICIMInstance> instance = cimClass->CreateInstance(NQRVHLX20::TCIMContext());
    if (!instance)
        coreLog(1, "The host created no instance of " + className + "; instance skipped");
    return instance;
}

}  // namespace varnok::collector
