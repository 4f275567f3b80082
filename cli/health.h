// The health verdict of each drive: every rule is one row of the rule table
// in health.cpp; a drive's verdict is the gravest severity its rules found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cli/drive_facts.h"

namespace varnok::cli {

// In rising order of gravity. A note never changes the verdict.
enum class Severity { Note, Unknown, Warning, Failing };
enum class Verdict { Passed, Unknown, Warning, Failing };

typedef std::variant<std::int64_t, std::string> ReasonValue;

struct Reason {
    Severity severity = Severity::Note;
    std::string code;  // the rule's code
    std::string text;  // what was found and, where there is something to do, what
    std::vector<std::pair<std::string, ReasonValue> > values;
};

// A drive's facts with the verdict its rules give and the reasons for it.
struct DriveHealth : DriveFacts {
    Verdict verdict = Verdict::Passed;
    std::vector<Reason> reasons;
};

struct RuleRow {
    const char* code;
    DriveKind kind;
    Severity severity;
    const char* summary;  // what the rule looks at, for people
    void (*check)(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found);
};

// The rule table, in the order the rules run.
const std::vector<RuleRow>& healthRules();

DriveHealth assessDrive(const Drive& drive);
std::vector<DriveHealth> assessDrives(const Survey& survey);

const char* verdictName(Verdict verdict);
const char* severityName(Severity severity);

// "varnok: the query of CLASS ended with an error: WHAT", and the drive it
// ended at when the log names one, for a line on stderr.
std::string queryFailureText(const QueryFailure& failure);

// Exit status of `varnok health`: 0 when every drive PASSED, else the sum of
// 4 (some WARNING), 8 (some FAILING), 16 (some UNKNOWN, or a query that
// ended with an exception) and 32 (no drive was read: none was found, or
// none returned any data, so nothing was judged).
int healthExitStatus(const std::vector<DriveHealth>& drives, const Survey& survey);

}  // namespace varnok::cli
