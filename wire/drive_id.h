// The kinds of drive the collector reads and the id of a drive in reports,
// metrics and node lists: the kind's name, a colon and the drive's key
// ("ata:SERIAL", "scsi:Port:2|Target:5|Bus:0|Lun:0").
#pragma once

#include <cstddef>
#include <string>

namespace varnok::wire {

enum class DriveKind { Ata, Scsi };
// The kinds number 0 to kDriveKindCount - 1, in the order above.
constexpr std::size_t kDriveKindCount = 2;

// The kind's name, as ids and labels write it. Every kind has its own case,
// so a new kind without a name does not compile quietly.
inline const char* driveKindName(DriveKind kind) {
    switch (kind) {
    case DriveKind::Ata: return "ata";
    case DriveKind::Scsi: return "scsi";
    }
    return "";
}

inline std::string driveId(DriveKind kind, const std::string& key) {
    return std::string(driveKindName(kind)) + ":" + key;
}

}  // namespace varnok::wire
