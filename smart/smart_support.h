// Small helpers of the SMART collection: the SMART class names, the
// requested-class test and the making of one instance.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "collector/host_calls.h"
#include "hostapi/hostapi.h"

namespace varnok::smart {

constexpr const char* kAttributeClass = "QRVSG_IDESMARTAttrib";
constexpr const char* kErrorLogClass = "QRVSG_IDESMARTErrorLog";
constexpr const char* kRecordInLogClass = "QRVSG_IDESMARTRecordInLog";
constexpr const char* kErrorClass = "QRVSG_IDESMARTError";
constexpr const char* kErrorCommandClass = "QRVSG_IDESMARTErrorCmdData";
constexpr const char* kLogCommandClass = "QRVSG_IDESMARTLogCmdData";

using collector::coreLog;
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
