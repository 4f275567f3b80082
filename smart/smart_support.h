// Small helpers of the SMART collection: the SMART class names (from
// collector/served_classes.h), the requested-class test and the making of one
// instance.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "collector/host_calls.h"
#include "collector/served_classes.h"
#include "hostapi/hostapi.h"

namespace varnok::smart {

using collector::coreLog;
using collector::kAttributeClass;
using collector::kErrorClass;
using collector::kErrorCommandClass;
using collector::kErrorLogClass;
using collector::kLogCommandClass;
using collector::kRecordInLogClass;
using collector::kSmartClasses;
using collector::pluginCallContext;

// Whether the first requested class is className; its name is read afresh.
inline bool isRequested(const cimClassList& classes, const char* className) {
    return !classes.empty() && classes[0]->GetName(NQRVHLX20::TCIMContext()) == className;
}

// A new instance of className, the class looked up anew. When the host has no
// such class or makes no instance, the line is logged at level 1 and the
// result is null: that instance is skipped.
inline boost::shared_ptr<NQRVHLX20::ICIMInstance> newInstance(
    const boost::shared_ptr<NQRVHLX20::ICIMNamespace>& cimNamespace, const char* className,
    const NQRVHLX20::TCIMContext& callContext) {
    boost::shared_ptr<NQRVHLX20::ICIMClass> cimClass = cimNamespace->GetClass(className, callContext);
    if (!cimClass) {
        coreLog(1, std::string("The host knows no class ") + className + "; instance skipped");
        return boost::shared_ptr<NQRVHLX20::ICIMInstance>();
    }
    boost::shared_ptr<NQRVHLX20::ICIMInstance> instance = cimClass->CreateInstance(NQRVHLX20::TCIMContext());
    if (!instance)
        coreLog(1, std::string("The host created no instance of ") + className + "; instance skipped");
    return instance;
}

inline NQRVHLX20::TCIMValue byteValue(BYTE value) { return NQRVHLX20::TCIMValue(static_cast<std::uint8_t>(value)); }

}  // namespace varnok::smart
