#include "cli/metrics.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string_view>

#include "cli/session.h"
#include "cli/system.h"
#include "host/printable.h"
#include "wire/code_text.h"
#include "wire/drive_id.h"

namespace varnok::cli {
namespace {

// A label's value is the text of the drive, the survey or a temporary of
// the statement that writes its sample.
struct Label {
    const char* name;
    std::string_view value;
};
typedef std::vector<Label> Labels;

// A text that labelValue() leaves as it is: printable ASCII without a
// backslash or a double quote.
bool plainLabelValue(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\' && c != '"'; });
}

// Writes the samples of one family, each as name{labels} value, one write
// of the stream for each.
class Samples {
public:
    // Keeps a reference to the stream and the bare name pointer, so both must outlive the object;
    // writeMetrics makes a new one for each family.
    Samples(std::ostream& out, const char* name) : m_out(out), m_name(name) {}

    void add(const Labels& labels, std::uint64_t value) { add(labels, std::to_string(value)); }
    void add(const Labels& labels, const std::string& value) {
        m_line.assign(m_name);
        if (!labels.empty()) {
            m_line += '{';
            for (std::size_t i = 0; i < labels.size(); ++i) {
                if (i)
                    m_line += ',';
                m_line.append(labels[i].name).append("=\"");
                if (plainLabelValue(labels[i].value))
                    m_line.append(labels[i].value);
                else
                    m_line.append(labelValue(std::string(labels[i].value)));
                m_line += '"';
            }
            m_line += '}';
        }
        m_line.append(" ").append(value).append("\n");
        m_out.write(m_line.data(), static_cast<std::streamsize>(m_line.size()));
    }

private:
    std::ostream& m_out;
    const char* m_name;
    std::string m_line;  // the sample being written
};

// What the once-per-collection samples draw on. It holds references only, so the survey and the
// drives must outlive it.
struct Run {
    const Survey& survey;
    const std::vector<DriveHealth>& drives;
};

// One metric family: its HELP and TYPE lines, then the samples that drive()
// writes for each drive in turn and run() writes once.
struct FamilyRow {
    const char* name;
    const char* type;
    const char* help;
    // Either function may be null, and writeMetrics skips it then. Being plain function pointers,
    // they take only lambdas without captures.
    void (*drive)(const DriveHealth& drive, Samples& out);
    void (*run)(const Run& run, Samples& out);
};

// The label the per-drive series have in common, on which they can be joined with
// varnok_device_info.
Labels device(const DriveFacts& drive) { return {{"device", drive.id}}; }

// Works on its own copy of labels and puts the further ones behind it, so device stays first.
Labels with(Labels labels, std::initializer_list<Label> more) {
    labels.insert(labels.end(), more);
    return labels;
}

std::uint64_t flag(bool value) { return value ? 1 : 0; }

std::string fixed(double value, int decimals) {
    std::ostringstream text;
    text.exceptions(std::ios::badbit);  // no memory: bad_alloc, not a cut text
    text.precision(decimals);
    text << std::fixed << value;
    return text.str();
}

// Each SMART attribute of an ATA disk, labelled with its id and name; an id
// the drive repeats is written once (its first entry), as a series must be.
template <std::uint64_t (*valueOf)(const SmartAttribute&)>
void attributeSamples(const DriveHealth& drive, Samples& out) {
    // The attributes are reached through the pointer drive.drive, which must be set and still
    // valid when the metrics are written.
    const std::vector<SmartAttribute>& attributes = drive.drive->attributes;
    for (auto at = attributes.begin(); at != attributes.end(); ++at) {
        // Searches only the entries before this one: of the ids 5, 9, 5 the third is skipped. A
        // second sample with the same labels would be a duplicate series, which Prometheus does
        // not accept.
        if (std::any_of(attributes.begin(), at, [&](const SmartAttribute& other) { return other.id == at->id; }))
            continue;
        out.add(with(device(drive), {{"attribute_id", std::to_string(at->id)},
                                     {"attribute_name", trimmedField(at->name)}}),
                valueOf(*at));
    }
}

// These four are template arguments of attributeSamples, one for each attribute family, which lets
// one loop serve them and still yield a plain function pointer for the row.
std::uint64_t attributeValue(const SmartAttribute& attribute) { return attribute.value; }
std::uint64_t attributeWorst(const SmartAttribute& attribute) { return attribute.worst; }
std::uint64_t attributeThreshold(const SmartAttribute& attribute) { return attribute.threshold; }
std::uint64_t attributeRaw(const SmartAttribute& attribute) { return attribute.rawValue(); }

// Each error counter page of a SCSI drive, labelled with its direction.
template <std::optional<std::uint64_t> ErrorCounterFact::*count>
void errorCounterSamples(const DriveHealth& drive, Samples& out) {
    // count is a pointer to member that selects the corrected or the uncorrected total. A total
    // the page did not give is left out, since a 0 would claim that there were no errors.
    for (const ErrorCounterFact& counter : drive.errorCounters)
        if (counter.*count)
            out.add(with(device(drive), {{"direction", counter.direction}}), *(counter.*count));
}

// The states varnok_health_state writes for a drive. A verdict missing here would get no series,
// and a drive with that verdict would show 0 for the listed states.
const Verdict kVerdicts[] = {Verdict::Passed, Verdict::Unknown, Verdict::Warning, Verdict::Failing};

const std::vector<FamilyRow>& families() {
    static const std::vector<FamilyRow> rows = {
        {"varnok_device_info", "gauge",
         "The drives of this collection, value 1, with their identity; join on device for the other series.",
         [](const DriveHealth& drive, Samples& out) {
             Labels labels = {{"device", drive.id}, {"kind", wire::driveKindName(drive.kind)}, {"model", drive.model},
                              {"serial", drive.serial}};
             if (!drive.node.empty())
                 labels.push_back({"node", drive.node});
             out.add(labels, 1u);
         },
         nullptr},
        {"varnok_devices", "gauge", "Drives of each kind this collection saw.", nullptr,
         [](const Run& run, Samples& out) {
             for (DriveKind kind : {DriveKind::Ata, DriveKind::Scsi})
                 out.add({{"kind", wire::driveKindName(kind)}},
                         static_cast<std::uint64_t>(std::count_if(run.drives.begin(), run.drives.end(),
                                                                  [kind](const DriveHealth& drive) {
                                                                      return drive.kind == kind;
                                                                  })));
         }},
        {"varnok_health_verdict", "gauge", "Health verdict of the drive: 0 PASSED, 1 UNKNOWN, 2 WARNING, 3 FAILING.",
         [](const DriveHealth& drive, Samples& out) {
             out.add(device(drive), static_cast<std::uint64_t>(drive.verdict));
         },
         nullptr},
        {"varnok_health_state", "gauge",
         "Health verdict of the drive as a state set: 1 for its verdict, 0 for the others.",
         [](const DriveHealth& drive, Samples& out) {
             for (Verdict verdict : kVerdicts)
                 out.add(with(device(drive), {{"state", verdictName(verdict)}}), flag(drive.verdict == verdict));
         },
         nullptr},
        {"varnok_health_reason_info", "gauge",
         "The first reason varnok health gives for the drive's verdict, value 1: its code and severity (the "
         "alerts' annotations quote it).",
         [](const DriveHealth& drive, Samples& out) {
             if (!drive.reasons.empty())
                 out.add(with(device(drive), {{"code", drive.reasons.front().code},
                                              {"reason_severity", severityName(drive.reasons.front().severity)}}),
                         1u);
         },
         nullptr},
        {"varnok_smart_threshold_exceeded", "gauge",
         "SMART status of the ATA disk: 1 when it reports a threshold exceeded, else 0.",
         [](const DriveHealth& drive, Samples& out) {
             if (drive.smartSeen)
                 out.add(device(drive), flag(drive.thresholdExceeded));
         },
         nullptr},
        {"varnok_smart_attribute_value", "gauge", "Normalised value of the SMART attribute.",
         attributeSamples<attributeValue>, nullptr},
        {"varnok_smart_attribute_worst", "gauge", "Worst normalised value the SMART attribute has had.",
         attributeSamples<attributeWorst>, nullptr},
        {"varnok_smart_attribute_threshold", "gauge", "Threshold of the SMART attribute; 0 never trips.",
         attributeSamples<attributeThreshold>, nullptr},
        {"varnok_smart_attribute_raw", "gauge", "Raw value of the SMART attribute (six bytes, little-endian).",
         attributeSamples<attributeRaw>, nullptr},
        {"varnok_smart_logged_errors_total", "counter",
         "Errors the ATA disk has logged over its life (SMART summary error log).",
         [](const DriveHealth& drive, Samples& out) {
             if (drive.loggedErrors)
                 out.add(device(drive), drive.loggedErrors->count);
         },
         nullptr},
        {"varnok_tapealert_flag", "gauge",
         "TapeAlert flag of the drive (log page 2Eh): 1 set, 0 clear; flag_severity as varnok health judges a set "
         "flag.",
         [](const DriveHealth& drive, Samples& out) {
             for (auto at = drive.tapeAlerts.begin(); at != drive.tapeAlerts.end(); ++at) {
                 // A flag the page repeats is written once, as its first parameter says.
                 if (std::any_of(drive.tapeAlerts.begin(), at,
                                 [&](const TapeAlertFact& other) { return other.number == at->number; }))
                     continue;
                 out.add(with(device(drive), {{"flag", wire::codeText(at->number)},
                                              {"name", at->name},
                                              {"flag_severity", severityName(at->severity)}}),
                         flag(at->set));
             }
         },
         nullptr},
        {"varnok_tape_cleaning_required", "gauge",
         "1 when the drive asks to be cleaned (page 0Ch or TapeAlert flags 14h, 15h), else 0.",
         [](const DriveHealth& drive, Samples& out) {
             if (drive.cleaningRequired)
                 out.add(device(drive), flag(*drive.cleaningRequired));
         },
         nullptr},
        {"varnok_scsi_corrected_errors_total", "counter",
         "Errors the drive corrected (error counter pages 02h write, 03h read, 05h verify).",
         errorCounterSamples<&ErrorCounterFact::corrected>, nullptr},
        {"varnok_scsi_uncorrected_errors_total", "counter",
         "Errors the drive could not correct (error counter pages 02h write, 03h read, 05h verify).",
         errorCounterSamples<&ErrorCounterFact::uncorrected>, nullptr},
        {"varnok_temperature_celsius", "gauge",
         "Temperature of the drive (SMART attribute 194 or 190, or SCSI page 0Dh).",
         [](const DriveHealth& drive, Samples& out) {
             if (drive.temperatureCelsius)
                 out.add(device(drive), static_cast<std::uint64_t>(*drive.temperatureCelsius));
         },
         nullptr},
        {"varnok_reference_temperature_celsius", "gauge",
         "Reference temperature the SCSI drive reports (page 0Dh): the most it runs at continuously.",
         [](const DriveHealth& drive, Samples& out) {
             if (drive.referenceTemperatureCelsius)
                 out.add(device(drive), static_cast<std::uint64_t>(*drive.referenceTemperatureCelsius));
         },
         nullptr},
        {"varnok_drives_read", "gauge",
         "Drives the collector returned data for (SMART data or a log page); 0: nothing was judged.", nullptr,
         [](const Run& run, Samples& out) {
             out.add({}, static_cast<std::uint64_t>(std::count_if(
                             run.survey.drives.begin(), run.survey.drives.end(), [](const Drive& drive) {
                                 return drive.smartSeen || !drive.attributes.empty() || !drive.pages.empty();
                             })));
         }},
        {"varnok_device_unread", "gauge",
         "Block devices of the machine (--live) that the collector does not read, value 1, with what they are and "
         "why; varnok health --live says it in words.",
         nullptr,
         [](const Run& run, Samples& out) {
             for (const UnreadDevice& device : run.survey.unread)
                 out.add({{"node", device.node}, {"kind", device.kind}, {"reason", device.code}}, 1u);
         }},
        {"varnok_collection_success", "gauge",
         "1 when every query of this collection ended without an exception, else 0.", nullptr,
         [](const Run& run, Samples& out) { out.add({}, flag(run.survey.failures.empty())); }},
        {"varnok_collection_failure_info", "gauge",
         "Queries of this collection that ended with an exception, value 1, with the drive each ended at (empty "
         "when the log names none); varnok left that drive out and read the others again.",
         nullptr,
         [](const Run& run, Samples& out) {
             for (auto at = run.survey.failures.begin(); at != run.survey.failures.end(); ++at)
                 if (std::none_of(run.survey.failures.begin(), at, [&](const QueryFailure& other) {
                         return other.className == at->className && other.device == at->device;
                     }))
                     out.add({{"class", at->className}, {"device", at->device}}, 1u);
         }},
        {"varnok_collection_timestamp_seconds", "gauge", "When this collection ended, in seconds since the epoch.",
         nullptr, [](const Run& run, Samples& out) { out.add({}, fixed(run.survey.finishedAt, 3)); }},
        {"varnok_collection_duration_seconds", "gauge", "How long the queries of this collection took.", nullptr,
         [](const Run& run, Samples& out) { out.add({}, fixed(run.survey.seconds, 6)); }},
        {"varnok_collection_errors", "gauge",
         "Queries of this collection that ended with an exception, plus collector log lines of error levels 0 and 1.",
         nullptr,
         [](const Run& run, Samples& out) {
             out.add({}, static_cast<std::uint64_t>(run.survey.failures.size() + run.survey.errorLogLines));
         }},
    };
    return rows;
}


}  // namespace

std::string labelValue(const std::string& text) {
    std::string out;
    // Escaping comes after printable(), so the backslashes that one adds are doubled as well: byte
    // 01 becomes \x01 and then \\x01. A line break is already turned into such a form and needs no
    // case here.
    for (const char c : host::printable(text)) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

void writeMetrics(std::ostream& out, const Survey& survey, const std::vector<DriveHealth>& drives) {
    const Run run{survey, drives};
    // Families are the outer loop and drives the inner one because the format wants a family's
    // samples together under its HELP and TYPE lines. Those two lines appear even when no sample
    // follows.
    for (const FamilyRow& family : families()) {
        out << "# HELP " << family.name << " " << family.help << "\n# TYPE " << family.name << " " << family.type
            << "\n";
        Samples samples(out, family.name);
        if (family.drive)
            for (const DriveHealth& drive : drives)
                family.drive(drive, samples);
        if (family.run)
            family.run(run, samples);
    }
}

void writeTextfile(const std::string& directory, const std::function<void(std::ostream&)>& write) {
    replaceFile(directory, "varnok.prom", write);
}

void checkTextfileDirectory(const std::string& textfileDirectory) {
    if (!textfileDirectory.empty() && !isDirectory(textfileDirectory))
        throw InputError("--textfile-dir " + textfileDirectory + " is not a directory");
}

int runMetrics(host::Host& host, const std::string& textfileDirectory, const MachineDrives& machine,
               const std::function<std::string()>& finishLog, std::ostream& out, std::ostream& err) {
    checkTextfileDirectory(textfileDirectory);
    return reportMetrics(surveyDrives(host, machine), textfileDirectory, finishLog, out, err);
}

int reportMetrics(const Survey& survey, const std::string& textfileDirectory,
                  const std::function<std::string()>& finishLog, std::ostream& out, std::ostream& err) {
    const std::vector<DriveHealth> drives = assessDrives(survey);
    // What can still fail as bad input fails before the first byte goes out.
    std::string shown = finishLog();
    // Queries that ended with an exception, each with the drive it ended at, as health names them.
    for (const QueryFailure& failure : survey.failures)
        shown += queryFailureText(failure) + "\n";
    int status = 0;
    // The exposition is written as it is made, never held whole.
    const auto write = [&](std::ostream& stream) { writeMetrics(stream, survey, drives); };
    if (textfileDirectory.empty()) {
        write(out);
    } else {
        try {
            writeTextfile(textfileDirectory, write);
        } catch (const std::runtime_error& error) {
            shown += "varnok: " + host::printable(error.what()) + "\n";
            status = 1;
        }
    }
    if (!anyDriveRead(survey)) {
        shown += nothingReadNote(survey);
        status |= kNothingReadStatus;
    }
    err << shown;
    return status;
}

}  // namespace varnok::cli
