#include "cli/health.h"

#include <algorithm>

#include "cli/drive_codes.h"
#include "cli/smart_bus_types.h"
#include "cli/page_parameters.h"
#include "host/printable.h"
#include "wire/code_text.h"

namespace varnok::cli {
namespace {

// Severity and code come from the table row, so a check function never names its own; changing a
// row's severity is enough to change what its reasons do to the verdict.
void add(std::vector<Reason>& found, const RuleRow& rule, std::string text,
         std::vector<std::pair<std::string, ReasonValue> > values = {}) {
    found.push_back(Reason{rule.severity, rule.code, std::move(text), std::move(values)});
}

// Reason values are signed, while counts arrive unsigned. Numbers above INT64_MAX are capped
// there, since a plain cast would make them negative: 2^64 - 1 becomes 9223372036854775807, not
// -1.
std::int64_t asValue(std::uint64_t number) { return static_cast<std::int64_t>(std::min<std::uint64_t>(number, INT64_MAX)); }

// --- ATA disks -------------------------------------------------------------

void smartStatusExceeded(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    // This is the drive's own judgement, taken apart from the attribute comparisons below, so one
    // disk can carry this reason and those of its attributes together.
    if (drive.thresholdExceeded)
        add(found, rule,
            "The drive reports that a SMART attribute has exceeded its threshold. Back up its data and replace the disk.",
            {{"smartStatus", 1}});
}

// Normalised values and thresholds run from 1 to 253; 0, 254 and 255 are no
// reading, and a threshold of 0 never trips.
bool validNormalised(unsigned value) { return value >= 1 && value <= 253; }

// Takes the value as a parameter so that the same test serves the present value and the worst one.
// With a threshold of 36, a value of 36 or 30 trips, 37 does not, and 0 does not either because it
// is no reading.
bool atOrBelowThreshold(const SmartAttribute& attribute, unsigned value) {
    return attribute.threshold != 0 && validNormalised(value) && value <= attribute.threshold;
}

// Shared by the threshold rules, so that their reasons carry the same five names, whichever of the
// numbers tripped.
std::vector<std::pair<std::string, ReasonValue> > attributeValues(const SmartAttribute& attribute) {
    return {{"attribute", attribute.id},
            {"name", attribute.name},
            {"value", attribute.value},
            {"worst", attribute.worst},
            {"threshold", attribute.threshold}};
}

// Gives, for id 5 and a name N, "attribute 5 (N)". It starts in lower case because the callers put
// it inside a sentence.
std::string attributeTitle(const SmartAttribute& attribute) {
    return "attribute " + std::to_string(attribute.id) + " (" + attribute.name + ")";
}

// Shows all three numbers even though a rule compares only two, so the reader can tell a present
// failure from a past one.
std::string attributeNumbers(const SmartAttribute& attribute) {
    return "value " + std::to_string(attribute.value) + ", worst " + std::to_string(attribute.worst) +
           ", threshold " + std::to_string(attribute.threshold);
}

// Does the work for both present-value rules. The flag selects which attributes are looked at, so
// an attribute is reported by exactly one of the two rules, and the severity follows from the row
// passed in. Each tripped attribute gets a reason of its own.
void attributesAtThreshold(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found, bool preFailure) {
    for (const SmartAttribute& attribute : drive.drive->attributes) {
        if (attribute.preFailure != preFailure || !atOrBelowThreshold(attribute, attribute.value))
            continue;
        const std::string what = preFailure ? "Pre-failure " : "Old-age ";
        const std::string action = preFailure ? " The disk is about to fail: back up its data and replace it."
                                              : " The disk is wearing out: plan to replace it.";
        add(found, rule,
            what + attributeTitle(attribute) + " is at or below its threshold: " + attributeNumbers(attribute) + "." +
                action,
            attributeValues(attribute));
    }
}

// The flag must agree with the row that points here: the prefail-attribute row is Failing and its
// text says that the disk is about to fail.
void preFailureAtThreshold(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    attributesAtThreshold(drive, rule, found, true);
}

// The counterpart for attributes without the pre-failure bit, whose row is only a Warning.
void oldAgeAtThreshold(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    attributesAtThreshold(drive, rule, found, false);
}

// Reports attributes that have recovered: the worst value trips the threshold, the present one
// does not. With threshold 25, worst 20 and value 40, 20 <= 25 holds and 40 <= 25 does not, so the
// attribute is reported.
void failedInThePast(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    for (const SmartAttribute& attribute : drive.drive->attributes) {
        // The second test leaves out attributes that are still at their threshold; the two rules
        // above report those, and without it they would appear twice.
        if (!atOrBelowThreshold(attribute, attribute.worst) || atOrBelowThreshold(attribute, attribute.value))
            continue;
        add(found, rule,
            "The worst value of " + attributeTitle(attribute) + " was at or below its threshold in the past: " +
                attributeNumbers(attribute) + ".",
            attributeValues(attribute));
    }
}

// An unset loggedErrors and a count of zero both give no reason here; a log that could not be read
// is the matter of errorLogUnread.
void errorLogEntries(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    if (!drive.loggedErrors || drive.loggedErrors->count == 0)
        return;
    const LoggedErrors& logged = *drive.loggedErrors;
    // The capped number is used for the text as well as for the value, so the two agree.
    const std::int64_t errors = asValue(logged.count);
    std::vector<std::pair<std::string, ReasonValue> > values = {{"errors", errors}};
    std::string text = "The SMART error log holds " + std::to_string(errors) + (errors == 1 ? " error" : " errors");
    // The hours are optional, so the sentence is built in pieces and the value is left out, not
    // set to zero, when they are unknown.
    if (logged.newestPowerOnHours) {
        text += "; the newest occurred at " + std::to_string(*logged.newestPowerOnHours) + " power-on hours";
        values.emplace_back("newestErrorPowerOnHours", asValue(*logged.newestPowerOnHours));
    }
    add(found, rule, text + ". Check the cabling and run a long self-test; back up the data if the count keeps rising.",
        values);
}

// Common part of the three sector rules. It goes by the raw count, not by the normalised value, so
// it can fire long before the attribute reaches its threshold. The parameter what must read on
// after a number, and action must be a full sentence.
void sectorCount(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found, unsigned id,
                 const char* what, const char* action) {
    for (const SmartAttribute& attribute : drive.drive->attributes) {
        // Any non-zero raw value counts. The raw bytes are little-endian: 08 01 00 00 00 00 is
        // 0x0108, so 264 sectors are reported.
        if (attribute.id != id || attribute.rawValue() == 0)
            continue;
        const std::uint64_t count = attribute.rawValue();
        add(found, rule,
            std::to_string(count) + " " + what + " (attribute " + std::to_string(id) + ", " + attribute.name + "). " +
                action,
            {{"attribute", id}, {"name", attribute.name}, {"raw", asValue(count)}});
    }
}

// The attribute ids of this rule and the next two come from the codes constants, while the
// summaries in the rule table spell them out as digits; a change to one needs the other changed
// too.
void reallocatedSectors(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    sectorCount(drive, rule, found, codes::kReallocatedSectorsAttribute, "sectors were reallocated",
                "The disk has replaced failing sectors: back up its data and watch whether the count grows.");
}

void pendingSectors(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    sectorCount(drive, rule, found, codes::kPendingSectorsAttribute, "sectors are waiting to be reallocated",
                "They could not be read: back up the data and run a long self-test.");
}

void uncorrectableSectors(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    sectorCount(drive, rule, found, codes::kUncorrectableSectorsAttribute, "sectors could not be corrected",
                "Back up the data and run a long self-test.");
}

// Asks for smartSeen first, because a disk that gave no SMART data is noSmartData's case. That
// rule returns when smartSeen is set, so a disk never gets both reasons.
void errorLogUnread(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    if (drive.smartSeen && !drive.errorLogRead)
        add(found, rule, "The SMART error log of the disk could not be read.");
}

// Why there is none: the disk's adapter, or its commands, when the log says which.
void noSmartData(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    if (drive.smartSeen || !drive.drive->attributes.empty())
        return;
    const DriveLogFacts& log = drive.logFacts;
    const collector::smartBusTypeList& read = drive.drive->smartBusTypes;
    const bool readBusType = log.busType && collector::getsSmartCommands(static_cast<int>(*log.busType), read);
    const std::string readText = "disks behind " + busTypesText(read) + " adapters";
    if (readBusType && !log.failure.empty()) {
        add(found, rule,
            "The disk's adapter is " + busTypeText(*log.busType) +
                ", whose disks the collector reads, but its SMART commands failed (" +
                log.failure +
                "). Check that SMART is enabled for the disk and look at its cabling and the controller's log.",
            {{"busType", static_cast<std::int64_t>(*log.busType)}, {"failure", log.failure}});
    } else if (log.busType && !readBusType && *log.busType != 0) {
        add(found, rule,
            "The collector reads SMART data only from " + readText + ", and this disk is on a " +
                busTypeText(*log.busType) +
                " adapter. Add its bus type to the SmartBusTypes qualifier of the SMART classes in the host's class "
                "definitions to have it read, or watch its health with the tools of its controller.",
            {{"busType", static_cast<std::int64_t>(*log.busType)}});
    } else {
        add(found, rule,
            "The collector returned no SMART data for this disk. It reads SMART data only from " + readText +
                " that answer the SMART commands.");
    }
}

// --- SCSI drives ------------------------------------------------------------

void tapeAlerts(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found, TapeAlertSeverity severity) {
    // Cleaning requests have a rule of their own.
    for (const TapeAlertFact& flag : drive.tapeAlerts) {
        if (!flag.set || flag.cleaning || flag.severity != severity)
            continue;
        std::string text = "TapeAlert flag " + wire::codeText(flag.number) + " " + flag.name + " (" + severityName(severity) + ")";
        text += flag.flag ? std::string(": ") + flag.flag->action : std::string(" is set.");
        add(found, rule, text,
            {{"flag", std::int64_t(flag.number)}, {"name", flag.name}, {"severity", severityName(severity)}});
    }
}

// This function and the next two differ only in the TapeAlert severity they pick; the health
// severity comes from their rows, which pair Critical with Failing, Warning with Warning and
// Informational with Note.
void tapeAlertCritical(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    tapeAlerts(drive, rule, found, TapeAlertSeverity::Critical);
}

void tapeAlertWarning(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    tapeAlerts(drive, rule, found, TapeAlertSeverity::Warning);
}

void tapeAlertInformational(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    tapeAlerts(drive, rule, found, TapeAlertSeverity::Informational);
}

// All sources go into a single reason, because cleaning the drive answers them together. Two
// sources A and B give "(A; B)" in the text and "A; B" as the value.
void cleaningRequired(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    if (drive.cleaningSources.empty())
        return;
    std::string joined;
    for (const std::string& source : drive.cleaningSources)
        joined += (joined.empty() ? "" : "; ") + source;
    add(found, rule, "The drive needs cleaning (" + joined + "). Clean the drive.", {{"sources", joined}});
}

void uncorrectedErrors(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found, std::uint8_t code) {
    for (const ErrorCounterFact& counter : drive.errorCounters) {
        if (counter.page != code || counter.uncorrected.value_or(0) == 0)
            continue;
        const std::uint64_t uncorrected = *counter.uncorrected;
        const std::string direction = counter.direction;
        std::vector<std::pair<std::string, ReasonValue> > values = {{"uncorrected", asValue(uncorrected)}};
        if (counter.corrected)
            values.emplace_back("corrected", asValue(*counter.corrected));
        add(found, rule,
            std::to_string(uncorrected) + " uncorrected " + direction + (uncorrected == 1 ? " error (" : " errors (") +
                direction + " error counter page " + wire::codeText(code) +
                "). Check the tapes used lately; if the count keeps rising with other tapes, clean the "
                "drive or have it serviced.",
            values);
    }
}

void uncorrectedReadErrors(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    uncorrectedErrors(drive, rule, found, codes::kReadErrorCounterPage);
}

void uncorrectedWriteErrors(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    uncorrectedErrors(drive, rule, found, codes::kWriteErrorCounterPage);
}

// Both temperatures must be known, and the comparison is strict: with a reference of 50, a drive
// at 50 C gives no reason and one at 51 C does.
void temperatureAboveReference(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    const std::optional<int> temperature = drive.temperatureCelsius, reference = drive.referenceTemperatureCelsius;
    if (temperature && reference && *temperature > *reference)
        add(found, rule,
            "The drive is at " + std::to_string(*temperature) + " C, above its reference temperature of " +
                std::to_string(*reference) + " C. Check its cooling and airflow.",
            {{"temperatureCelsius", *temperature}, {"referenceCelsius", *reference}});
}

// As the field's tools judge it: the drive's own failure prediction, whatever
// the qualifier; FFh (a report the drive was asked to make) is said so.
void failurePredicted(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    const std::optional<InformationalException>& exception = drive.informationalException;
    if (!exception || exception->asc != codes::kFailurePredictionThresholdExceeded)
        return;
    const bool test = exception->ascq == codes::kFalseFailurePrediction;
    add(found, rule,
        "The drive reports that a failure prediction threshold was exceeded (page " +
            wire::codeText(codes::kInformationalExceptionsPage) + ", ASC " + wire::codeText(exception->asc) + " ASCQ " +
            wire::codeText(exception->ascq) +
            (test ? ", the report a drive makes while its exception test is switched on). If nobody switched the "
                    "test on, back up its data and replace the drive; else switch the test off."
                  : "). Back up its data and replace the drive."),
        {{"asc", std::int64_t(exception->asc)}, {"ascq", std::int64_t(exception->ascq)}});
}

void noCheckedPages(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    if (drive.anyLogPage && !drive.anyCheckedPage)
        add(found, rule, "The drive returned none of the log pages the checks read (02h, 03h, 0Ch, 0Dh, 2Eh, 2Fh).");
}

// A drive outside the families and the listed products is never asked for pages.
void notRead(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    // A drive that was skipped but has pages all the same is not reported, since the pages are
    // proof that it was read.
    if (!drive.anyLogPage && drive.logFacts.skipped)
        add(found, rule,
            "The collector does not read this drive: its product identification holds none of the tape family "
            "keywords and none of the ProductKeywords of QRVSG_SCSISenseRawData. Add its product identification "
            "to that qualifier in the host's class definitions to have its log pages read.");
}

// The drive a query ended at, and which the others were collected without.
void queryEndedHere(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    if (!drive.drive->endedQuery)
        return;
    const QueryEnd& end = *drive.drive->endedQuery;
    std::vector<std::pair<std::string, ReasonValue> > values = {{"class", end.className}, {"error", end.error}};
    std::string where;
    if (end.page) {
        values.emplace_back("page", std::int64_t(*end.page));
        where = *end.page == 0 ? " while reading its list of supported log pages (page 00h"
                               : " while reading its log page " + wire::codeText(*end.page) + " (";
        if (end.pageLength) {
            values.emplace_back("pageLength", asValue(*end.pageLength));
            where += std::string(*end.page == 0 ? ", " : "") + "which states a length of " +
                     std::to_string(*end.pageLength) + " bytes";
            if (*end.pageLength > codes::kLargestLogPage)
                where += ", more than the " + std::to_string(codes::kLargestLogPage) +
                         " bytes a LOG SENSE can return";
            where += ")";
        } else {
            where += *end.page == 0 ? ")" : "the page it last asked for)";
        }
    }
    add(found, rule,
        "The query of " + end.className + " ended with an exception (" + end.error + ") at this drive" + where +
            ", so the collector returns no data of any drive to that query. varnok left this drive out and read the "
            "other drives again. Have the drive checked; its firmware may need an update.",
        values);
}

void noLogPages(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    if (drive.anyLogPage || drive.logFacts.skipped || drive.drive->endedQuery)
        return;
    if (!drive.logFacts.failure.empty())
        add(found, rule,
            "The collector asked this drive for its log pages and got none: " + drive.logFacts.failure +
                ". Check that the drive is powered, connected and ready.",
            {{"failure", drive.logFacts.failure}});
    else if (drive.logFacts.seen && drive.drive->queryErrors.empty())
        add(found, rule, "The collector asked this drive for its log pages and got none: it lists no supported page.");
    else
        add(found, rule, "The collector returned no log pages for this drive.");
}

// --- both -------------------------------------------------------------------

void queryFailed(const DriveFacts& drive, const RuleRow& rule, std::vector<Reason>& found) {
    // Gives one reason for each failed query. It serves both drive kinds and therefore has two
    // rows in the table.
    for (const std::string& error : drive.drive->queryErrors)
        add(found, rule, "A query ended with an exception, so this drive's data may be incomplete: " + error,
            {{"error", error}});
}

std::vector<RuleRow> makeRules() {
    const DriveKind A = DriveKind::Ata, S = DriveKind::Scsi;
    return {
        {"smart-status", A, Severity::Failing, "SMART RETURN STATUS reports a threshold exceeded", smartStatusExceeded},
        {"prefail-attribute", A, Severity::Failing, "a pre-failure attribute at or below its non-zero threshold",
         preFailureAtThreshold},
        {"oldage-attribute", A, Severity::Warning, "an old-age attribute at or below its non-zero threshold",
         oldAgeAtThreshold},
        {"attribute-failed-before", A, Severity::Note, "a worst value at or below the threshold in the past",
         failedInThePast},
        {"error-log", A, Severity::Warning, "errors in the SMART summary error log", errorLogEntries},
        {"reallocated-sectors", A, Severity::Warning, "raw count of attribute 5 above zero", reallocatedSectors},
        {"pending-sectors", A, Severity::Warning, "raw count of attribute 197 above zero", pendingSectors},
        {"uncorrectable-sectors", A, Severity::Warning, "raw count of attribute 198 above zero", uncorrectableSectors},
        {"error-log-unread", A, Severity::Unknown, "the SMART error log could not be read", errorLogUnread},
        {"no-smart-data", A, Severity::Unknown, "a disk the host knows without SMART data", noSmartData},
        {"failure-prediction", S, Severity::Failing,
         "a failure prediction threshold exceeded (page 2Fh, ASC 5Dh)", failurePredicted},
        {"tapealert-critical", S, Severity::Failing, "a critical TapeAlert flag (page 2Eh)", tapeAlertCritical},
        {"tapealert-warning", S, Severity::Warning, "a warning TapeAlert flag (page 2Eh)", tapeAlertWarning},
        {"tapealert-informational", S, Severity::Note, "an informational or reserved TapeAlert flag (page 2Eh)",
         tapeAlertInformational},
        {"cleaning-required", S, Severity::Warning, "cleaning required (page 0Ch, TapeAlert flags 14h and 15h)",
         cleaningRequired},
        {"uncorrected-read-errors", S, Severity::Warning, "total uncorrected read errors (page 03h) above zero",
         uncorrectedReadErrors},
        {"uncorrected-write-errors", S, Severity::Warning, "total uncorrected write errors (page 02h) above zero",
         uncorrectedWriteErrors},
        {"temperature-above-reference", S, Severity::Warning, "temperature above the drive's reference (page 0Dh)",
         temperatureAboveReference},
        {"no-checked-pages", S, Severity::Unknown, "none of the pages 02h, 03h, 0Ch, 0Dh, 2Eh, 2Fh", noCheckedPages},
        {"not-read", S, Severity::Unknown, "a drive the collector does not read (no family keyword, not listed)",
         notRead},
        {"query-ended-here", S, Severity::Unknown,
         "a query ended with an exception at the drive; the others were read without it", queryEndedHere},
        {"no-log-pages", S, Severity::Unknown, "a drive that was read and returned no log page", noLogPages},
        {"query-failed", A, Severity::Unknown, "a SMART query ended with an exception", queryFailed},
        {"query-failed", S, Severity::Unknown, "a log page query ended with an exception", queryFailed},
    };
}

}  // namespace

// The table is built at the first call and kept until the program ends, so references to it and
// its rows stay valid.
const std::vector<RuleRow>& healthRules() {
    static const std::vector<RuleRow> rules = makeRules();
    return rules;
}

DriveHealth assessDrive(const Drive& drive) {
    DriveHealth health;
    // Assigns only the DriveFacts part of the object; verdict and reasons keep their initial
    // values, Passed and empty. This has to come before the loop, because the checks receive
    // health itself as their facts.
    static_cast<DriveFacts&>(health) = driveFacts(drive);
    for (const RuleRow& rule : healthRules())
        if (rule.kind == drive.kind)
            rule.check(health, rule, health.reasons);
    // The gravest reasons first; rule order among equals.
    std::stable_sort(health.reasons.begin(), health.reasons.end(),
                     [](const Reason& a, const Reason& b) { return a.severity > b.severity; });
    // Severity and Verdict are separate enums, so the mapping is spelled out. A Note maps to
    // Passed and so cannot raise the verdict.
    for (const Reason& reason : health.reasons) {
        const Verdict verdict = reason.severity == Severity::Failing   ? Verdict::Failing
                                : reason.severity == Severity::Warning ? Verdict::Warning
                                : reason.severity == Severity::Unknown ? Verdict::Unknown
                                                                       : Verdict::Passed;
        // std::max relies on the enumerators of Verdict standing in rising order of gravity.
        // Reasons of Unknown and Warning give Warning; a drive without reasons stays Passed.
        health.verdict = std::max(health.verdict, verdict);
    }
    return health;
}

// Keeps the order of the survey; the drives are not sorted by verdict.
std::vector<DriveHealth> assessDrives(const Survey& survey) {
    std::vector<DriveHealth> drives;
    for (const Drive& drive : survey.drives)
        drives.push_back(assessDrive(drive));
    return drives;
}

// The names appear in the table and in the JSON report. The table pads them to nine columns by
// subtracting their length, so a name must not be longer than nine characters.
const char* verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Failing:
        return "FAILING";
    case Verdict::Warning:
        return "WARNING";
    case Verdict::Unknown:
        return "UNKNOWN";
    case Verdict::Passed:
        break;
    }
    return "PASSED";
}

// The same limit of nine characters holds here, since the table pads these names in the same way.
const char* severityName(Severity severity) {
    switch (severity) {
    case Severity::Failing:
        return "FAILING";
    case Severity::Warning:
        return "WARNING";
    case Severity::Unknown:
        return "UNKNOWN";
    case Severity::Note:
        break;
    }
    return "NOTE";
}

std::string queryFailureText(const QueryFailure& failure) {
    std::string text = "varnok: the query of " + failure.className + " ended with an error: " + failure.error;
    if (!failure.device.empty())
        text += " (at drive " + failure.device + ", which was left out; the other drives were read again without it)";
    return host::printable(text);
}

int healthExitStatus(const std::vector<DriveHealth>& drives, const Survey& survey) {
    int status = survey.failures.empty() ? 0 : 16;
    if (!anyDriveRead(survey))
        status |= kNothingReadStatus;
    for (const DriveHealth& drive : drives) {
        if (drive.verdict == Verdict::Warning)
            status |= 4;
        else if (drive.verdict == Verdict::Failing)
            status |= 8;
        else if (drive.verdict == Verdict::Unknown)
            status |= 16;
    }
    return status;
}

}  // namespace varnok::cli
