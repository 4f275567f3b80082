#include "cli/health.h"

#include <algorithm>

#include "cli/tapealert.h"

namespace varnok::cli {
namespace {

void add(std::vector<Reason>& found, const RuleRow& rule, std::string text,
         std::vector<std::pair<std::string, ReasonValue> > values = {}) {
    found.push_back(Reason{rule.severity, rule.code, std::move(text), std::move(values)});
}

std::int64_t asValue(std::uint64_t number) { return static_cast<std::int64_t>(std::min<std::uint64_t>(number, INT64_MAX)); }

// --- ATA disks -------------------------------------------------------------

void smartStatusExceeded(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    if (drive.smartSeen && drive.smartStatus == 1)
        add(found, rule,
            "The drive reports that a SMART attribute has exceeded its threshold. Back up its data and replace the disk.",
            {{"smartStatus", 1}});
}

// Normalised values and thresholds run from 1 to 253; 0, 254 and 255 are no
// reading, and a threshold of 0 never trips.
bool validNormalised(unsigned value) { return value >= 1 && value <= 253; }

bool atOrBelowThreshold(const SmartAttribute& attribute, unsigned value) {
    return attribute.threshold != 0 && validNormalised(value) && value <= attribute.threshold;
}

std::vector<std::pair<std::string, ReasonValue> > attributeValues(const SmartAttribute& attribute) {
    return {{"attribute", attribute.id},
            {"name", attribute.name},
            {"value", attribute.value},
            {"worst", attribute.worst},
            {"threshold", attribute.threshold}};
}

std::string attributeTitle(const SmartAttribute& attribute) {
    return "attribute " + std::to_string(attribute.id) + " (" + attribute.name + ")";
}

std::string attributeNumbers(const SmartAttribute& attribute) {
    return "value " + std::to_string(attribute.value) + ", worst " + std::to_string(attribute.worst) +
           ", threshold " + std::to_string(attribute.threshold);
}

void attributesAtThreshold(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found, bool preFailure) {
    for (const SmartAttribute& attribute : drive.attributes) {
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

void preFailureAtThreshold(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    attributesAtThreshold(drive, rule, found, true);
}

void oldAgeAtThreshold(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    attributesAtThreshold(drive, rule, found, false);
}

void failedInThePast(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    for (const SmartAttribute& attribute : drive.attributes) {
        if (!atOrBelowThreshold(attribute, attribute.worst) || atOrBelowThreshold(attribute, attribute.value))
            continue;
        add(found, rule,
            "The worst value of " + attributeTitle(attribute) + " was at or below its threshold in the past: " +
                attributeNumbers(attribute) + ".",
            attributeValues(attribute));
    }
}

void errorLogEntries(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    // errorCount holds only the low byte of the drive's 16-bit count; the
    // newest record is numbered with the whole count.
    std::int64_t errors = drive.errorCount.value_or(0);
    const SmartErrorRecord* newest = nullptr;
    for (const SmartErrorRecord& record : drive.errorRecords)
        if (!newest || record.recordId > newest->recordId)
            newest = &record;
    if (newest)
        errors = std::max(errors, newest->recordId);
    if (errors <= 0)
        return;
    std::vector<std::pair<std::string, ReasonValue> > values = {{"errors", errors}};
    std::string text = "The SMART error log holds " + std::to_string(errors) + (errors == 1 ? " error" : " errors");
    if (newest) {
        text += "; the newest occurred at " + std::to_string(newest->lifeHours) + " power-on hours";
        values.emplace_back("newestErrorPowerOnHours", asValue(newest->lifeHours));
    }
    add(found, rule, text + ". Check the cabling and run a long self-test; back up the data if the count keeps rising.",
        values);
}

void sectorCount(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found, unsigned id,
                 const char* what, const char* action) {
    for (const SmartAttribute& attribute : drive.attributes) {
        if (attribute.id != id || attribute.rawValue() == 0)
            continue;
        const std::uint64_t count = attribute.rawValue();
        add(found, rule,
            std::to_string(count) + " " + what + " (attribute " + std::to_string(id) + ", " + attribute.name + "). " +
                action,
            {{"attribute", id}, {"name", attribute.name}, {"raw", asValue(count)}});
    }
}

void reallocatedSectors(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    sectorCount(drive, rule, found, 5, "sectors were reallocated",
                "The disk has replaced failing sectors: back up its data and watch whether the count grows.");
}

void pendingSectors(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    sectorCount(drive, rule, found, 197, "sectors are waiting to be reallocated",
                "They could not be read: back up the data and run a long self-test.");
}

void uncorrectableSectors(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    sectorCount(drive, rule, found, 198, "sectors could not be corrected",
                "Back up the data and run a long self-test.");
}

void errorLogUnread(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    if (drive.smartSeen && !drive.errorCount)
        add(found, rule, "The SMART error log of the disk could not be read.");
}

// Why there is none: the disk's adapter, or its commands, when the log says which.
void noSmartData(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    if (drive.smartSeen || !drive.attributes.empty())
        return;
    const DriveLogFacts& log = drive.logFacts;
    if (log.busType && *log.busType == 3 && !log.failure.empty()) {
        add(found, rule,
            "The disk is behind an ATA adapter, but its SMART commands failed (" + log.failure +
                "). Check that SMART is enabled for the disk and look at its cabling and the controller's log.",
            {{"busType", 3}, {"failure", log.failure}});
    } else if (log.busType && *log.busType != 3 && *log.busType != 0) {
        add(found, rule,
            "The collector reads SMART data only from disks behind ATA adapters, and this disk is on a " +
                busTypeText(*log.busType) +
                " adapter (a disk on a SATA, SCSI, RAID or USB adapter is not read). Watch its health with the "
                "tools of its controller.",
            {{"busType", static_cast<std::int64_t>(*log.busType)}});
    } else {
        add(found, rule,
            "The collector returned no SMART data for this disk. It reads SMART data only from disks behind ATA "
            "adapters (a disk on a SATA, SCSI, RAID or USB adapter is not read) that answer the SMART commands.");
    }
}

// --- SCSI drives ------------------------------------------------------------

bool flagSet(const LogParameter& parameter) { return !parameter.value.empty() && (parameter.value.back() & 1); }

void tapeAlerts(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found, TapeAlertSeverity severity) {
    const LogPage* page = drive.page(0x2E);
    if (!page)
        return;
    for (const LogParameter& parameter : page->parameters()) {
        if (!flagSet(parameter) || parameter.code < 1 || parameter.code > 0x40 || isCleaningRequest(parameter.code))
            continue;
        const TapeAlertFlag* flag = findTapeAlertFlag(parameter.code);
        const TapeAlertSeverity flagSeverity = flag ? flag->severity : TapeAlertSeverity::Informational;
        if (flagSeverity != severity)
            continue;
        const std::string name = flag ? flag->name : "reserved flag";
        std::string text = "TapeAlert flag " + hexCode(parameter.code) + " " + name + " (" + severityName(severity) + ")";
        text += flag ? std::string(": ") + flag->action : std::string(" is set.");
        add(found, rule, text, {{"flag", parameter.code}, {"name", name}, {"severity", severityName(severity)}});
    }
}

void tapeAlertCritical(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    tapeAlerts(drive, rule, found, TapeAlertSeverity::Critical);
}

void tapeAlertWarning(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    tapeAlerts(drive, rule, found, TapeAlertSeverity::Warning);
}

void tapeAlertInformational(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    tapeAlerts(drive, rule, found, TapeAlertSeverity::Informational);
}

void cleaningRequired(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    std::vector<std::string> sources;
    if (const LogPage* page = drive.page(0x0C))
        if (const LogParameter* parameter = page->find(0x0100); parameter && flagSet(*parameter))
            sources.push_back("sequential-access page 0Ch");
    if (const LogPage* page = drive.page(0x2E))
        for (const LogParameter& parameter : page->parameters())
            if (isCleaningRequest(parameter.code) && flagSet(parameter))
                sources.push_back("TapeAlert flag " + hexCode(parameter.code) + " " + findTapeAlertFlag(parameter.code)->name);
    if (sources.empty())
        return;
    std::string joined;
    for (const std::string& source : sources)
        joined += (joined.empty() ? "" : "; ") + source;
    add(found, rule, "The drive needs cleaning (" + joined + "). Clean the drive.", {{"sources", joined}});
}

void uncorrectedErrors(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found, std::uint8_t code,
                       const char* direction) {
    const LogPage* page = drive.page(code);
    if (!page)
        return;
    const std::uint64_t uncorrected = page->counter(0x0006).value_or(0);
    if (uncorrected == 0)
        return;
    std::vector<std::pair<std::string, ReasonValue> > values = {{"uncorrected", asValue(uncorrected)}};
    if (const std::optional<std::uint64_t> corrected = page->counter(0x0003))
        values.emplace_back("corrected", asValue(*corrected));
    add(found, rule,
        std::to_string(uncorrected) + " uncorrected " + direction + (uncorrected == 1 ? " error (" : " errors (") + direction + " error counter page " +
            hexCode(code) + "). Check the tapes used lately; if the count keeps rising with other tapes, clean the "
            "drive or have it serviced.",
        values);
}

void uncorrectedReadErrors(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    uncorrectedErrors(drive, rule, found, 0x03, "read");
}

void uncorrectedWriteErrors(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    uncorrectedErrors(drive, rule, found, 0x02, "write");
}

void temperatureAboveReference(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    const std::optional<int> temperature = driveTemperature(drive), reference = referenceTemperature(drive);
    if (temperature && reference && *temperature > *reference)
        add(found, rule,
            "The drive is at " + std::to_string(*temperature) + " C, above its reference temperature of " +
                std::to_string(*reference) + " C. Check its cooling and airflow.",
            {{"temperatureCelsius", *temperature}, {"referenceCelsius", *reference}});
}

const std::uint8_t kCheckedPages[] = {0x02, 0x03, 0x0C, 0x0D, 0x2E};

void noCheckedPages(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    if (drive.pages.empty())
        return;
    for (std::uint8_t code : kCheckedPages)
        if (drive.page(code))
            return;
    add(found, rule, "The drive returned none of the log pages the checks read (02h, 03h, 0Ch, 0Dh, 2Eh).");
}

// A drive outside the families and the listed products is never asked for pages.
void notRead(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    if (drive.pages.empty() && drive.logFacts.skipped)
        add(found, rule,
            "The collector does not read this drive: its product identification holds none of the tape family "
            "keywords and none of the ProductKeywords of QRVSG_SCSISenseRawData. Add its product identification "
            "to that qualifier in the host's class definitions to have its log pages read.");
}

void noLogPages(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    if (!drive.pages.empty() || drive.logFacts.skipped)
        return;
    if (!drive.logFacts.failure.empty())
        add(found, rule,
            "The collector asked this drive for its log pages and got none: " + drive.logFacts.failure +
                ". Check that the drive is powered, connected and ready.",
            {{"failure", drive.logFacts.failure}});
    else if (drive.logFacts.seen && drive.queryErrors.empty())
        add(found, rule, "The collector asked this drive for its log pages and got none: it lists no supported page.");
    else
        add(found, rule, "The collector returned no log pages for this drive.");
}

// --- both -------------------------------------------------------------------

void queryFailed(const Drive& drive, const RuleRow& rule, std::vector<Reason>& found) {
    for (const std::string& error : drive.queryErrors)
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
        {"no-checked-pages", S, Severity::Unknown, "none of the pages 02h, 03h, 0Ch, 0Dh, 2Eh", noCheckedPages},
        {"not-read", S, Severity::Unknown, "a drive the collector does not read (no family keyword, not listed)",
         notRead},
        {"no-log-pages", S, Severity::Unknown, "a drive that was read and returned no log page", noLogPages},
        {"query-failed", A, Severity::Unknown, "a SMART query ended with an exception", queryFailed},
        {"query-failed", S, Severity::Unknown, "a log page query ended with an exception", queryFailed},
    };
}

std::optional<int> temperatureParameter(const Drive& drive, std::uint16_t code) {
    const LogPage* page = drive.page(0x0D);
    const LogParameter* parameter = page ? page->find(code) : nullptr;
    // Two bytes: reserved, then degrees Celsius; FFh means no reading.
    if (!parameter || parameter->value.size() != 2 || parameter->value[1] == 0xFF)
        return std::nullopt;
    return parameter->value[1];
}

std::string identificationOf(const Drive& drive) {
    const std::string model = trimmedField(drive.model);
    if (drive.kind == DriveKind::Scsi)
        return model.empty() ? "SCSI drive" : model;
    return (model.empty() ? "ATA disk" : model) + ", serial " + drive.key;
}

}  // namespace

const std::vector<RuleRow>& healthRules() {
    static const std::vector<RuleRow> rules = makeRules();
    return rules;
}

std::optional<int> driveTemperature(const Drive& drive) {
    if (drive.kind == DriveKind::Scsi)
        return temperatureParameter(drive, 0x0000);
    for (unsigned id : {194u, 190u})
        for (const SmartAttribute& attribute : drive.attributes)
            if (attribute.id == id && !attribute.raw.empty())
                return attribute.raw[0];
    return std::nullopt;
}

std::optional<int> referenceTemperature(const Drive& drive) {
    if (drive.kind == DriveKind::Scsi)
        return temperatureParameter(drive, 0x0001);
    return std::nullopt;
}

DriveHealth assessDrive(const Drive& drive) {
    DriveHealth health;
    health.drive = &drive;
    health.id = (drive.kind == DriveKind::Ata ? "ata:" : "scsi:") + drive.key;
    health.identification = identificationOf(drive);
    health.location = drive.kind == DriveKind::Scsi ? drive.key : "";
    health.temperatureCelsius = driveTemperature(drive);
    health.referenceTemperatureCelsius = referenceTemperature(drive);
    for (const RuleRow& rule : healthRules())
        if (rule.kind == drive.kind)
            rule.check(drive, rule, health.reasons);
    // The gravest reasons first; rule order among equals.
    std::stable_sort(health.reasons.begin(), health.reasons.end(),
                     [](const Reason& a, const Reason& b) { return a.severity > b.severity; });
    for (const Reason& reason : health.reasons) {
        const Verdict verdict = reason.severity == Severity::Failing   ? Verdict::Failing
                                : reason.severity == Severity::Warning ? Verdict::Warning
                                : reason.severity == Severity::Unknown ? Verdict::Unknown
                                                                       : Verdict::Passed;
        health.verdict = std::max(health.verdict, verdict);
    }
    return health;
}

std::vector<DriveHealth> assessDrives(const Survey& survey) {
    std::vector<DriveHealth> drives;
    for (const Drive& drive : survey.drives)
        drives.push_back(assessDrive(drive));
    return drives;
}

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

int healthExitStatus(const std::vector<DriveHealth>& drives, const Survey& survey) {
    int status = survey.failures.empty() ? 0 : 16;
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
