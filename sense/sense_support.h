// Small helpers shared by the log sense collection: the text helpers of
// collector/byte_readers.h and the names of the served-class table.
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

}  // namespace varnok::sense
