// The key of a SCSI unit in instance ids, object paths and reports:
// "Port:2|Target:5|Bus:0|Lun:0" (port, target id, path id, lun, in decimal).
#pragma once

#include <string>

namespace varnok::wire {

inline std::string deviceKey(unsigned port, unsigned target, unsigned bus, unsigned lun) {
    return "Port:" + std::to_string(port) + "|Target:" + std::to_string(target) + "|Bus:" + std::to_string(bus) +
           "|Lun:" + std::to_string(lun);
}

}  // namespace varnok::wire
