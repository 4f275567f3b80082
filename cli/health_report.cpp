#include "cli/health_report.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "cli/output.h"
#include "cli/system.h"
#include "host/printable.h"

namespace varnok::cli {
namespace {

const char* verdictColour(Verdict verdict) {
    switch (verdict) {
    case Verdict::Failing:
        return "\033[1;31m";
    case Verdict::Warning:
        return "\033[33m";
    case Verdict::Unknown:
        return "\033[35m";
    case Verdict::Passed:
        break;
    }
    return "\033[32m";
}

std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

std::string jsonReasonValue(const ReasonValue& value) {
    if (const std::int64_t* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    return jsonString(std::get<std::string>(value));
}

// Device text (model, serial, address) reaches the terminal with its control
// bytes and stray bytes as \xNN, as the query's table shows them.
std::string locationText(const DriveHealth& drive) {
    return drive.location.empty() ? "-" : host::printable(drive.location);
}

}  // namespace

void writeHealthTable(std::ostream& out, const std::vector<DriveHealth>& drives, bool colour) {
    std::size_t nameWidth = 0, locationWidth = 0;
    for (const DriveHealth& drive : drives) {
        nameWidth = std::max(nameWidth, host::printable(drive.identification).size());
        locationWidth = std::max(locationWidth, locationText(drive).size());
    }
    for (const DriveHealth& drive : drives) {
        const std::string verdict = verdictName(drive.verdict);
        out << padded(host::printable(drive.identification), nameWidth) << "  "
            << padded(locationText(drive), locationWidth) << "  ";
        if (colour)
            out << verdictColour(drive.verdict) << verdict << "\033[0m";
        else
            out << verdict;
        if (drive.temperatureCelsius)
            out << std::string(9 - verdict.size(), ' ') << *drive.temperatureCelsius << " C";
        out << "\n";
        for (const Reason& reason : drive.reasons)
            out << "    " << padded(severityName(reason.severity), 9) << host::printable(reason.text) << "\n";
    }
    if (drives.empty())
        out << "(no drives found)\n";
}

void writeHealthJson(std::ostream& out, const std::vector<DriveHealth>& drives, const Survey& survey) {
    out << "{\"devices\": [";
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const DriveHealth& drive = drives[i];
        out << (i ? ",\n  " : "\n  ") << "{\"id\": " << jsonString(drive.id)
            << ", \"kind\": " << (drive.drive->kind == DriveKind::Ata ? "\"ata\"" : "\"scsi\"")
            << ",\n   \"identification\": " << jsonString(drive.identification)
            << ", \"location\": " << (drive.location.empty() ? "null" : jsonString(drive.location))
            << ",\n   \"verdict\": \"" << verdictName(drive.verdict) << "\", \"temperatureCelsius\": "
            << (drive.temperatureCelsius ? std::to_string(*drive.temperatureCelsius) : "null")
            << ",\n   \"reasons\": [";
        for (std::size_t r = 0; r < drive.reasons.size(); ++r) {
            const Reason& reason = drive.reasons[r];
            out << (r ? ",\n    " : "\n    ") << "{\"severity\": \"" << severityName(reason.severity)
                << "\", \"code\": " << jsonString(reason.code) << ",\n     \"text\": " << jsonString(reason.text)
                << ",\n     \"values\": {";
            for (std::size_t v = 0; v < reason.values.size(); ++v)
                out << (v ? ", " : "") << jsonString(reason.values[v].first) << ": "
                    << jsonReasonValue(reason.values[v].second);
            out << "}}";
        }
        out << "]}";
    }
    out << "]";
    if (!survey.failures.empty()) {
        out << ",\n \"errors\": [";
        for (std::size_t i = 0; i < survey.failures.size(); ++i)
            out << (i ? ",\n  " : "\n  ") << "{\"class\": " << jsonString(survey.failures[i].className)
                << ", \"error\": " << jsonString(survey.failures[i].error) << "}";
        out << "]";
    }
    out << "}\n";
}

bool isColourTerminal(const std::ostream& out) {
    const char* noColour = std::getenv("NO_COLOR");
    return &out == &std::cout && stdoutIsColourTerminal() && !(noColour && *noColour);
}

int runHealth(host::Host& host, HealthFormat format, bool colour, std::ostream& out, std::ostream& err) {
    const Survey survey = surveyDrives(host);
    const std::vector<DriveHealth> drives = assessDrives(survey);
    std::ostringstream text;
    if (format == HealthFormat::Json)
        writeHealthJson(text, drives, survey);
    else
        writeHealthTable(text, drives, colour);
    out << text.str();
    for (const QueryFailure& failure : survey.failures)
        err << "varnok: the query of " << failure.className << " ended with an error: " << host::printable(failure.error)
            << "\n";
    return healthExitStatus(drives, survey);
}

}  // namespace varnok::cli
