// Small helpers shared by the log sense collection: the text helpers of
// collector/byte_readers.h, and the test of the tape family keywords
// (collector/served_classes.h) that decides which devices are read.
#pragma once

#include <string>

#include "collector/byte_readers.h"
#include "collector/host_calls.h"
#include "collector/served_classes.h"
#include "hostapi/hostapi.h"

namespace varnok::sense {

using collector::contains;
using collector::coreLog;
using collector::hexText;
using collector::lowerCase;
using collector::kRawPageClass;
using collector::kTapeFamilies;
using collector::newInstance;
using collector::pluginCallContext;
using collector::tapeFamily;

// True when the lower-cased text names one of the tape families.
inline bool namesTapeFamily(const std::string& lowerText) {
    for (const tapeFamily& family : kTapeFamilies)
        if (contains(lowerText, family.keyword))
            return true;
    return false;
}

}  // namespace varnok::sense
