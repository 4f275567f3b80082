// deviceLog: one line to the host's core logger.
#pragma once

#include <string>

#include "hostapi/hostapi.h"

namespace varnok::device {

// Progress and ordinary failures go at level 3.
inline void deviceLog(const std::string& text, int level = 3) {
    NQRVHLX20::TRootObject::GetCoreLogger()->Log(level, text);
}

}  // namespace varnok::device
