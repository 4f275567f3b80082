#include "cli/drive_facts.h"

#include <algorithm>

#include "cli/drive_codes.h"
#include "cli/page_parameters.h"
#include "wire/code_text.h"

namespace varnok::cli {
namespace {

// A flag or bit parameter: bit 0 of its last byte.
bool bitSet(const LogParameter& parameter) { return !parameter.value.empty() && (parameter.value.back() & 1); }

std::optional<int> temperatureParameter(const Drive& drive, std::uint16_t code) {
    const LogPage* page = drive.page(codes::kTemperaturePage);
    const std::optional<LogParameter> parameter = page ? page->find(code) : std::nullopt;
    if (!parameter || parameter->value.size() != 2 || parameter->value[1] == codes::kNoTemperatureReading)
        return std::nullopt;
    return parameter->value[1];
}

// The outer loop runs over the ids, so attribute 194 wins over 190 whatever their order in the
// drive's list. An entry without raw bytes is passed over, and 190 can still answer.
std::optional<int> ataTemperature(const Drive& drive) {
    // Raw byte 0 of the first of the two attributes a drive reports.
    for (unsigned id : {codes::kTemperatureAttribute, codes::kAirflowTemperatureAttribute})
        for (const SmartAttribute& attribute : drive.attributes)
            if (attribute.id == id && !attribute.raw.empty())
                return attribute.raw[0];
    return std::nullopt;
}

std::string identificationOf(const Drive& drive, const std::string& model, const std::string& serial) {
    if (drive.kind == DriveKind::Scsi)
        return (model.empty() ? "SCSI drive" : model) + (serial.empty() ? "" : ", serial " + serial);
    return (model.empty() ? "ATA disk" : model) + ", serial " + drive.key;
}

void ataFacts(const Drive& drive, DriveFacts& facts) {
    facts.temperatureCelsius = ataTemperature(drive);
    facts.smartSeen = drive.smartSeen;
    // Only status 1 counts as exceeded, and only when the status instance was seen.
    facts.thresholdExceeded = drive.smartSeen && drive.smartStatus == 1;
    facts.errorLogRead = drive.errorCount.has_value();
    // Leaves loggedErrors unset, which readers can tell from a log that was read and holds a count
    // of 0.
    if (!drive.errorCount && drive.errorRecords.empty())
        return;
    LoggedErrors logged;
    logged.count = drive.errorCount.value_or(0);
    const SmartErrorRecord* newest = nullptr;
    for (const SmartErrorRecord& record : drive.errorRecords)
        if (!newest || record.recordId > newest->recordId)
            newest = &record;
    if (newest) {
        // Only a positive record number may go through the unsigned cast; a negative one would
        // become a huge count. With a count of 44 and a newest record numbered 300 the result is
        // 300; with 12 and 9 it stays 12.
        if (newest->recordId > 0)
            logged.count = std::max(logged.count, static_cast<std::uint64_t>(newest->recordId));
        logged.newestPowerOnHours = newest->lifeHours;
    }
    facts.loggedErrors = logged;
}

void tapeAlertFacts(const Drive& drive, DriveFacts& facts) {
    const LogPage* page = drive.page(codes::kTapeAlertPage);
    if (!page)
        return;
    const std::vector<LogParameter> parameters = page->parameters();
    facts.tapeAlerts.reserve(parameters.size());
    for (const LogParameter& parameter : parameters) {
        if (parameter.code < codes::kFirstTapeAlertFlag || parameter.code > codes::kLastTapeAlertFlag ||
            parameter.value.empty())
            continue;
        TapeAlertFact fact;
        fact.number = parameter.code;
        fact.set = bitSet(parameter);
        fact.flag = findTapeAlertFlag(parameter.code);
        fact.name = fact.flag ? fact.flag->name : "reserved flag";
        fact.cleaning = isCleaningRequest(parameter.code);
        fact.severity = fact.cleaning ? TapeAlertSeverity::Warning
                        : fact.flag   ? fact.flag->severity
                                      : TapeAlertSeverity::Informational;
        facts.tapeAlerts.push_back(fact);
    }
}

void cleaningFacts(const Drive& drive, DriveFacts& facts) {
    if (const LogPage* page = drive.page(codes::kSequentialAccessPage))
        if (const std::optional<LogParameter> parameter = page->find(codes::kCleaningRequiredParameter);
            parameter && !parameter->value.empty()) {
            facts.cleaningRequired = bitSet(*parameter);
            if (bitSet(*parameter))
                facts.cleaningSources.push_back("sequential-access page " + wire::codeText(codes::kSequentialAccessPage));
        }
    for (const TapeAlertFact& flag : facts.tapeAlerts) {
        if (!flag.cleaning)
            continue;
        facts.cleaningRequired = facts.cleaningRequired.value_or(false) || flag.set;
        if (flag.set)
            facts.cleaningSources.push_back("TapeAlert flag " + wire::codeText(flag.number) + " " + flag.name);
    }
}

// A page the drive did not return adds no entry, so the list may be shorter than three but keeps
// its order.
void errorCounterFacts(const Drive& drive, DriveFacts& facts) {
    const std::pair<std::uint8_t, const char*> pages[] = {{codes::kWriteErrorCounterPage, "write"},
                                                          {codes::kReadErrorCounterPage, "read"},
                                                          {codes::kVerifyErrorCounterPage, "verify"}};
    for (const auto& [code, direction] : pages) {
        const LogPage* page = drive.page(code);
        if (!page)
            continue;
        facts.errorCounters.push_back(ErrorCounterFact{code, direction, page->counter(codes::kTotalErrorsCorrected),
                                                       page->counter(codes::kTotalUncorrectedErrors)});
    }
}

void informationalExceptionFacts(const Drive& drive, DriveFacts& facts) {
    const LogPage* page = drive.page(codes::kInformationalExceptionsPage);
    const std::optional<LogParameter> parameter =
        page ? page->find(codes::kInformationalExceptionParameter) : std::nullopt;
    if (!parameter || parameter->value.size() < 2)
        return;
    facts.informationalException = InformationalException{parameter->value[0], parameter->value[1]};
}

void scsiFacts(const Drive& drive, DriveFacts& facts) {
    facts.location = drive.key;
    facts.temperatureCelsius = temperatureParameter(drive, codes::kTemperatureParameter);
    facts.referenceTemperatureCelsius = temperatureParameter(drive, codes::kReferenceTemperatureParameter);
    facts.anyLogPage = !drive.pages.empty();
    for (std::uint8_t code : {codes::kWriteErrorCounterPage, codes::kReadErrorCounterPage, codes::kSequentialAccessPage,
                              codes::kTemperaturePage, codes::kTapeAlertPage, codes::kInformationalExceptionsPage})
        facts.anyCheckedPage = facts.anyCheckedPage || drive.page(code);
    tapeAlertFacts(drive, facts);
    cleaningFacts(drive, facts);
    errorCounterFacts(drive, facts);
    informationalExceptionFacts(drive, facts);
}

}  // namespace

DriveFacts driveFacts(const Drive& drive) {
    DriveFacts facts;
    facts.drive = &drive;
    facts.kind = drive.kind;
    facts.id = wire::driveId(drive.kind, drive.key);
    facts.model = trimmedField(drive.model);
    facts.serial = trimmedField(drive.serial);
    facts.identification = identificationOf(drive, facts.model, facts.serial);
    facts.logFacts = drive.logFacts;
    facts.node = drive.node;
    if (drive.kind == DriveKind::Ata)
        ataFacts(drive, facts);
    else
        scsiFacts(drive, facts);
    return facts;
}

}  // namespace varnok::cli
