#include "os/caller_memory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace varnok::os {

bool callerMemoryReachable(std::uint64_t address, std::uint64_t length, bool forWriting) {
    if (length == 0) return true;
    if (address + length < address) return false;  // wraps around
    const std::uint64_t end = address + length;
    // The mappings in address order: "start-end perms offset dev inode path".
    std::ifstream maps("/proc/self/maps");
    std::uint64_t reached = address;
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0, stop = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &stop, perms) != 3) return false;
        if (stop <= reached) continue;
        if (start > reached) return false;  // a hole before the rest of the range
        if (perms[0] != 'r' || (forWriting && perms[1] != 'w')) return false;
        reached = stop;
        if (reached >= end) return true;
    }
    return false;
}

}  // namespace varnok::os
