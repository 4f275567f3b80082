// The TapeAlert flags of a tape drive (log page 2Eh, one parameter per flag,
// parameter code = flag number): each flag's name, severity and what to do.
#pragma once

namespace varnok::cli {

enum class TapeAlertSeverity { Informational, Warning, Critical };

struct TapeAlertFlag {
    unsigned number;  // 01h..40h
    const char* name;
    TapeAlertSeverity severity;
    const char* action;
};

// The flag with this number; nullptr for the reserved numbers.
const TapeAlertFlag* findTapeAlertFlag(unsigned number);

// Flags 14h (clean now) and 15h (clean periodic) ask for cleaning of the drive.
bool isCleaningRequest(unsigned number);

const char* severityName(TapeAlertSeverity severity);

}  // namespace varnok::cli
