#include "cli/health_report.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>

#include "cli/output.h"
#include "cli/system.h"
#include "host/printable.h"
#include "os/sim/json_writer.h"
#include "wire/drive_id.h"

namespace varnok::cli {
namespace {

// The strings are ANSI escape sequences: bold red, yellow, magenta, and green for a drive that
// passed.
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

// Borrows the verdict colours so that a reason matches the verdict it leads to. A Note has no such
// verdict and gets cyan.
const char* severityColour(Severity severity) {
    switch (severity) {
    case Severity::Failing:
        return verdictColour(Verdict::Failing);
    case Severity::Warning:
        return verdictColour(Verdict::Warning);
    case Severity::Unknown:
        return verdictColour(Verdict::Unknown);
    case Severity::Note:
        break;
    }
    return "\033[36m";
}

const char* const kReset = "\033[0m";

// Escape bytes take up no columns on the screen, so callers must work out padding from the plain
// text, not from this result.
std::string coloured(const std::string& text, const char* colour, bool on) {
    return on ? colour + text + kReset : text;
}

// Text that is already wide enough comes back unchanged; the comparison comes first because the
// unsigned subtraction would otherwise wrap round to a huge count.
std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The SCSI address, "-" for an ATA disk (it reports none), and the device
// node beside it when a live run knows it. Device text (model, serial,
// address) reaches the terminal with its control bytes and stray bytes as
// \xNN, as the query's table shows them.
std::string locationText(const DriveHealth& drive) {
    const std::string node = host::printable(drive.node);
    if (drive.location.empty())
        return node.empty() ? "-" : node;
    const std::string location = host::printable(drive.location);
    return node.empty() ? location : location + " " + node;
}

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. An e with an
// acute accent is C3 A9: C3 counts, A9 does not, giving one column.
std::size_t columns(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

// "virtio disk", "NVMe disk", "SCSI device", "block device".
std::string unreadTitle(const UnreadDevice& device) {
    if (device.kind == "virtio") return "virtio disk";
    if (device.kind == "nvme") return "NVMe disk";
    if (device.kind == "scsi") return "SCSI device";
    return "block device";
}

// Fractions of a second are cut off, and 0 gives 1970-01-01T00:00:00Z. If gmtime cannot convert
// the time, the result is an empty string.
std::string isoTime(double secondsSinceEpoch) {
    const std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch);
    char text[32] = "";
    // One thread formats the report; gmtime's static result is not shared.
    if (const std::tm* utc = std::gmtime(&seconds))
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    return text;
}


}  // namespace

// Fills each line with as many words as fit. At width 10, "back up its data" gives "back up" and
// "its data", because adding "its" would need 7 + 1 + 3 = 11 columns.
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
    // Words are what single blanks separate: a run of blanks inside a line
    // stays as the text has it; the blanks where a line breaks go.
    std::vector<std::string> lines;
    std::string line;
    // Strips trailing blanks before storing the line. For a line of blanks only, find_last_not_of
    // returns npos, and npos + 1 is 0, so everything is erased.
    auto finish = [&lines](std::string& done) {
        done.erase(done.find_last_not_of(' ') + 1);
        lines.push_back(done);
        done.clear();
    };
    // The condition is <= so that an empty text or one ending in a blank still yields a last,
    // empty word; start then moves past the size and the loop ends.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() && word.empty())
            continue;
        // Breaks only a line that has content, so a word longer than the width is never split and
        // stands on a line of its own.
        if (!line.empty() && columns(line) + 1 + columns(word) > width)
            finish(line);
        // Asked again because finish may just have emptied the line; an empty word must not start
        // the next one.
        if (line.empty() && word.empty())
            continue;
        // An empty word adds just its blank, which is how runs survive: "a", "" and "b" grow to
        // "a", then "a ", then "a  b".
        line += (line.empty() ? "" : " ") + word;
    }
    // An empty text still returns one empty line, so the table can end the row after the severity.
    if (!line.empty() || lines.empty())
        finish(line);
    return lines;
}

void writeHealthTable(std::ostream& out, const std::vector<DriveHealth>& drives, const TableStyle& style,
                      const std::vector<UnreadDevice>& unread) {
    // Reasons: four blanks, the severity in nine columns, then the text.
    const std::size_t indent = 13;
    const std::size_t textWidth = style.width > indent + 20 ? style.width - indent : 20;
    std::size_t nameWidth = 0, locationWidth = 0;
    bool temperatures = false;
    for (const DriveHealth& drive : drives) {
        nameWidth = std::max(nameWidth, host::printable(drive.identification).size());
        locationWidth = std::max(locationWidth, locationText(drive).size());
        temperatures = temperatures || drive.temperatureCelsius;
    }
    for (const UnreadDevice& device : unread) {
        nameWidth = std::max(nameWidth, unreadTitle(device).size());
        locationWidth = std::max(locationWidth, host::printable(device.node).size());
    }
    // A drive line: identification, location, the verdict (seven columns at
    // most, "NOT READ" eight) and, from the ninth column on, the temperature
    // ("-40 C", five columns at most). When that is wider than the table, the
    // identification has lines of its own, wrapped, and the location and the
    // verdict follow under it, two columns in (the reasons are four in).
    const bool oneLine =
        nameWidth + 2 + locationWidth + 2 + (temperatures ? 9 + 5 : unread.empty() ? 7 : 8) <= style.width;
    auto headLine = [&](const std::string& name, const std::string& location, const std::string& verdict,
                        Verdict colourOf, const std::optional<int>& temperature) {
        if (oneLine) {
            out << padded(name, nameWidth) << "  " << padded(location, locationWidth) << "  ";
        } else {
            for (const std::string& line : wrapped(name, style.width))
                out << line << "\n";
            if (2 + columns(location) + 2 + (temperature ? 9 + 5 : std::max<std::size_t>(7, verdict.size())) <= style.width) {
                out << "  " << location << "  ";
            } else {
                for (const std::string& line : wrapped(location, style.width > 22 ? style.width - 2 : 20))
                    out << "  " << line << "\n";
                out << "  ";
            }
        }
        out << coloured(verdict, verdictColour(colourOf), style.colour);
        if (temperature)
            out << std::string(9 - verdict.size(), ' ') << *temperature << " C";
        out << "\n";
    };
    auto reasonText = [&](const std::string& text) {
        const std::vector<std::string> lines = wrapped(host::printable(text), textWidth);
        for (std::size_t i = 0; i < lines.size(); ++i)
            out << (i ? std::string(indent, ' ') : std::string()) << lines[i] << "\n";
    };
    for (const DriveHealth& drive : drives) {
        headLine(host::printable(drive.identification), locationText(drive), verdictName(drive.verdict),
                 drive.verdict, drive.temperatureCelsius);
        for (const Reason& reason : drive.reasons) {
            const std::string severity = severityName(reason.severity);
            out << "    " << coloured(severity, severityColour(reason.severity), style.colour)
                << std::string(9 - severity.size(), ' ');
            reasonText(reason.text);
        }
    }
    for (const UnreadDevice& device : unread) {
        headLine(unreadTitle(device), host::printable(device.node), "NOT READ", Verdict::Unknown, std::nullopt);
        out << std::string(indent, ' ');
        reasonText(device.text);
    }
    if (drives.empty() && unread.empty())
        out << "(no drives found)\n";
}

void writeHealthJson(std::ostream& out, const std::vector<DriveHealth>& drives, const Survey& survey) {
    std::string text;
    {
        sim::JsonWriter json(text);
        auto textOrNull = [&json](const std::string& value) {
            if (value.empty())
                json.null();
            else
                json.string(value);
        };
        json.put("{\"formatVersion\": ");
        json.number(kHealthFormatVersion);
        json.put(", \"host\": ");
        json.string(survey.hostName);
        json.put(", \"time\": ");
        json.string(isoTime(survey.finishedAt));
        json.put(",\n \"devices\": [");
        for (std::size_t i = 0; i < drives.size(); ++i) {
            const DriveHealth& drive = drives[i];
            json.put(i ? ",\n  " : "\n  ");
            json.put("{\"id\": ");
            json.string(drive.id);
            json.put(", \"kind\": ");
            json.string(wire::driveKindName(drive.kind));
            json.put(",\n   \"identification\": ");
            json.string(drive.identification);
            json.put(", \"location\": ");
            textOrNull(drive.location);
            if (!drive.node.empty()) {
                json.put(", \"node\": ");
                json.string(drive.node);
            }
            json.put(",\n   \"verdict\": ");
            json.string(verdictName(drive.verdict));
            json.put(", \"temperatureCelsius\": ");
            if (drive.temperatureCelsius)
                json.number(*drive.temperatureCelsius);
            else
                json.null();
            json.put(",\n   \"reasons\": [");
            for (std::size_t r = 0; r < drive.reasons.size(); ++r) {
                const Reason& reason = drive.reasons[r];
                json.put(r ? ",\n    " : "\n    ");
                json.put("{\"severity\": ");
                json.string(severityName(reason.severity));
                json.put(", \"code\": ");
                json.string(reason.code);
                json.put(",\n     \"text\": ");
                json.string(reason.text);
                json.put(",\n     \"values\": {");
                for (std::size_t v = 0; v < reason.values.size(); ++v) {
                    if (v)
                        json.put(", ");
                    json.string(reason.values[v].first);
                    json.put(": ");
                    if (const std::int64_t* number = std::get_if<std::int64_t>(&reason.values[v].second))
                        json.number(*number);
                    else
                        json.string(std::get<std::string>(reason.values[v].second));
                }
                json.put("}}");
            }
            json.put("]}");
        }
        json.put(']');
        if (survey.live) {
            json.put(",\n \"unread\": [");
            for (std::size_t i = 0; i < survey.unread.size(); ++i) {
                const UnreadDevice& device = survey.unread[i];
                json.put(i ? ",\n  " : "\n  ");
                json.put("{\"node\": ");
                json.string(device.node);
                json.put(", \"kind\": ");
                json.string(device.kind);
                json.put(", \"code\": ");
                json.string(device.code);
                json.put(",\n   \"text\": ");
                json.string(device.text);
                json.put('}');
            }
            json.put(']');
        }
        if (!survey.failures.empty()) {
            json.put(",\n \"errors\": [");
            for (std::size_t i = 0; i < survey.failures.size(); ++i) {
                json.put(i ? ",\n  " : "\n  ");
                json.put("{\"class\": ");
                json.string(survey.failures[i].className);
                json.put(", \"error\": ");
                json.string(survey.failures[i].error);
                json.put(", \"device\": ");
                textOrNull(survey.failures[i].device);
                json.put('}');
            }
            json.put(']');
        }
        json.put("}\n");
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// An explicit choice wins over everything. Auto needs the stream to be std::cout itself on a
// colour terminal; NO_COLOR counts only if it is not empty, and an unset TERM does not forbid
// colour.
bool useColour(ColourChoice choice, const std::ostream& out) {
    if (choice != ColourChoice::Auto)
        return choice == ColourChoice::Always;
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return &out == &std::cout && stdoutIsColourTerminal() && !(noColour && *noColour) &&
           !(term && std::strcmp(term, "dumb") == 0);
}

std::size_t terminalWidth(const std::ostream& out) {
    // COLUMNS, when it holds a width, decides: so wide output reaches a pager or a file.
    if (const char* given = std::getenv("COLUMNS"); given && *given >= '1' && *given <= '9') {
        char* end = nullptr;
        const unsigned long width = std::strtoul(given, &end, 10);
        if (*end == '\0' && width <= 100000)
            return width;
    }
    const std::size_t columns = &out == &std::cout ? stdoutColumns() : 0;
    return columns > 0 ? columns : 80;
}

int runHealth(host::Host& host, HealthFormat format, const TableStyle& style, const MachineDrives& machine,
              std::ostream& out, std::ostream& err) {
    return reportHealth(surveyDrives(host, machine), format, style, out, err);
}

int reportHealth(const Survey& survey, HealthFormat format, const TableStyle& style, std::ostream& out,
                 std::ostream& err) {
    const std::vector<DriveHealth> drives = assessDrives(survey);
    std::ostringstream text;
    text.exceptions(std::ios::badbit);  // no memory: bad_alloc, not a cut report
    if (format == HealthFormat::Json)
        writeHealthJson(text, drives, survey);
    else
        writeHealthTable(text, drives, style, survey.unread);
    out << text.str();
    for (const QueryFailure& failure : survey.failures)
        err << queryFailureText(failure) << "\n";
    if (!anyDriveRead(survey))
        err << nothingReadNote(survey);
    return healthExitStatus(drives, survey);
}

}  // namespace varnok::cli
