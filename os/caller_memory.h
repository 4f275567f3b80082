// Whether a range of the caller's memory can be read or written, as Windows
// probes the buffer a direct pass-through names before a driver sees it: a
// call with a wild data pointer fails instead of faulting in the copy.
#pragma once

#include <cstdint>

namespace varnok::os {

// Every byte of [address, address + length) lies in a mapping of this
// process that allows reading, and writing too when forWriting.
bool callerMemoryReachable(std::uint64_t address, std::uint64_t length, bool forWriting);

}  // namespace varnok::os
