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
using collector::newInstance;
using collector::pluginCallContext;

// Whether the first requested class is className; its name is read afresh.
inline bool isRequested(const cimClassList& classes, const char* className) {
    return !classes.empty() && classes[0]->GetName(NQRVHLX20::TCIMContext()) == className;
}

// Commits the instance when it exists and className is the first requested class.
inline void commitIfRequested(const cimClassList& classes, const boost::shared_ptr<NQRVHLX20::ICIMInstance>& instance,
                              const char* className) {
    if (instance && isRequested(classes, className))
        instance->Commit(NQRVHLX20::TCIMContext());
}

inline NQRVHLX20::TCIMValue byteValue(BYTE value) { return NQRVHLX20::TCIMValue(static_cast<std::uint8_t>(value)); }

}  // namespace varnok::smart
