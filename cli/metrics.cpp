#include "cli/metrics.h"

#include <sstream>
#include <stdexcept>

#include "cli/session.h"
#include "cli/system.h"
#include "cli/tapealert.h"
#include "host/printable.h"

namespace varnok::cli {
namespace {

typedef std::vector<std::pair<const char*, std::string> > Labels;

struct Sample {
    Labels labels;
    std::string value;
};

// One metric family: its samples are written after its HELP and TYPE lines.
class Family {
public:
    Family(const char* name, const char* type, const char* help) : m_name(name), m_type(type), m_help(help) {}
    void add(Labels labels, std::uint64_t value) { m_samples.push_back({std::move(labels), std::to_string(value)}); }
    void add(Labels labels, const std::string& value) { m_samples.push_back({std::move(labels), value}); }

    void write(std::ostream& out) const {
        out << "# HELP " << m_name << " " << m_help << "\n# TYPE " << m_name << " " << m_type << "\n";
        for (const Sample& sample : m_samples) {
            out << m_name;
            if (!sample.labels.empty()) {
                out << "{";
                for (std::size_t i = 0; i < sample.labels.size(); ++i)
                    out << (i ? "," : "") << sample.labels[i].first << "=\"" << labelValue(sample.labels[i].second)
                        << "\"";
                out << "}";
            }
            out << " " << sample.value << "\n";
        }
    }

private:
    const char* m_name;
    const char* m_type;
    const char* m_help;
    std::vector<Sample> m_samples;
};

unsigned verdictNumber(Verdict verdict) { return static_cast<unsigned>(verdict); }


}  // namespace

std::string labelValue(const std::string& text) {
    std::string out;
    for (const char c : host::printable(text)) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

void writeMetrics(std::ostream& out, const Survey& survey, const std::vector<DriveHealth>& drives) {
    Family verdict("varnok_health_verdict", "gauge",
                   "Health verdict of the drive: 0 PASSED, 1 UNKNOWN, 2 WARNING, 3 FAILING.");
    Family exceeded("varnok_smart_threshold_exceeded", "gauge",
                    "SMART status of the ATA disk: 1 when it reports a threshold exceeded, else 0.");
    Family value("varnok_smart_attribute_value", "gauge", "Normalised value of the SMART attribute.");
    Family worst("varnok_smart_attribute_worst", "gauge", "Worst normalised value the SMART attribute has had.");
    Family threshold("varnok_smart_attribute_threshold", "gauge",
                     "Threshold of the SMART attribute; 0 never trips.");
    Family raw("varnok_smart_attribute_raw", "gauge", "Raw value of the SMART attribute (six bytes, little-endian).");
    Family logged("varnok_smart_logged_errors_total", "counter",
                  "Errors the ATA disk has logged over its life (SMART summary error log).");
    Family flags("varnok_tapealert_flag", "gauge", "TapeAlert flag of the drive (log page 2Eh): 1 set, 0 clear.");
    Family cleaning("varnok_tape_cleaning_required", "gauge",
                    "1 when the drive asks to be cleaned (page 0Ch or TapeAlert flags 14h, 15h), else 0.");
    Family corrected("varnok_scsi_corrected_errors_total", "counter",
                     "Errors the drive corrected (error counter pages 02h write, 03h read, 05h verify).");
    Family uncorrected("varnok_scsi_uncorrected_errors_total", "counter",
                       "Errors the drive could not correct (error counter pages 02h write, 03h read, 05h verify).");
    Family temperature("varnok_temperature_celsius", "gauge",
                       "Temperature of the drive (SMART attribute 194 or 190, or SCSI page 0Dh).");
    Family reference("varnok_reference_temperature_celsius", "gauge",
                     "Reference temperature the SCSI drive reports (page 0Dh): the most it runs at continuously.");
    Family duration("varnok_collection_duration_seconds", "gauge", "How long the queries of this collection took.");
    Family errors("varnok_collection_errors", "gauge",
                  "Queries of this collection that ended with an exception, plus collector log lines of error "
                  "levels 0 and 1.");

    for (const DriveHealth& health : drives) {
        const Drive& drive = *health.drive;
        const std::string serial = trimmedField(drive.serial), model = trimmedField(drive.model);
        const Labels device = {{"device", health.id}, {"serial", serial}, {"model", model}};
        Labels withKind = device;
        withKind.emplace(withKind.begin() + 1, "kind", drive.kind == DriveKind::Ata ? "ata" : "scsi");
        verdict.add(withKind, verdictNumber(health.verdict));
        if (health.temperatureCelsius)
            temperature.add(withKind, static_cast<std::uint64_t>(*health.temperatureCelsius));

        if (drive.kind == DriveKind::Ata) {
            if (drive.smartSeen)
                exceeded.add(device, drive.smartStatus == 1 ? 1u : 0u);
            if (drive.errorCount) {
                std::uint64_t count = *drive.errorCount;
                for (const SmartErrorRecord& record : drive.errorRecords)
                    if (record.recordId > 0)
                        count = std::max<std::uint64_t>(count, static_cast<std::uint64_t>(record.recordId));
                logged.add(device, count);
            }
            for (const SmartAttribute& attribute : drive.attributes) {
                Labels labels = device;
                labels.emplace_back("attribute_id", std::to_string(attribute.id));
                labels.emplace_back("attribute_name", trimmedField(attribute.name));
                value.add(labels, attribute.value);
                worst.add(labels, attribute.worst);
                threshold.add(labels, attribute.threshold);
                raw.add(labels, attribute.rawValue());
            }
            continue;
        }

        const Labels scsi = {{"device", health.id}, {"model", model}};
        if (health.referenceTemperatureCelsius)
            reference.add(scsi, static_cast<std::uint64_t>(*health.referenceTemperatureCelsius));
        bool cleaningKnown = false, cleaningSet = false;
        if (const LogPage* page = drive.page(0x0C))
            if (const LogParameter* parameter = page->find(0x0100); parameter && !parameter->value.empty()) {
                cleaningKnown = true;
                cleaningSet = parameter->value.back() & 1;
            }
        if (const LogPage* page = drive.page(0x2E)) {
            for (const LogParameter& parameter : page->parameters()) {
                if (parameter.code < 1 || parameter.code > 0x40 || parameter.value.empty())
                    continue;
                const bool set = parameter.value.back() & 1;
                const TapeAlertFlag* flag = findTapeAlertFlag(parameter.code);
                Labels labels = scsi;
                labels.emplace_back("flag", hexCode(parameter.code));
                labels.emplace_back("name", flag ? flag->name : "reserved flag");
                labels.emplace_back("severity", severityName(flag ? flag->severity : TapeAlertSeverity::Informational));
                flags.add(labels, set ? 1u : 0u);
                if (isCleaningRequest(parameter.code)) {
                    cleaningKnown = true;
                    cleaningSet = cleaningSet || set;
                }
            }
        }
        if (cleaningKnown)
            cleaning.add(scsi, cleaningSet ? 1u : 0u);
        for (const auto& [code, direction] : {std::pair<std::uint8_t, const char*>{0x02, "write"},
                                              {0x03, "read"}, {0x05, "verify"}}) {
            const LogPage* page = drive.page(code);
            if (!page)
                continue;
            Labels labels = scsi;
            labels.emplace_back("direction", direction);
            if (const std::optional<std::uint64_t> count = page->counter(0x0003))
                corrected.add(labels, *count);
            if (const std::optional<std::uint64_t> count = page->counter(0x0006))
                uncorrected.add(labels, *count);
        }
    }

    std::ostringstream seconds;
    seconds.precision(6);
    seconds << std::fixed << survey.seconds;
    duration.add({}, seconds.str());
    errors.add({}, static_cast<std::uint64_t>(survey.failures.size() + survey.errorLogLines));

    for (const Family* family : {&verdict, &exceeded, &value, &worst, &threshold, &raw, &logged, &flags, &cleaning,
                                 &corrected, &uncorrected, &temperature, &reference, &duration, &errors})
        family->write(out);
}

void writeTextfile(const std::string& directory, const std::string& text) {
    replaceFile(directory, "varnok.prom", text);
}

int runMetrics(host::Host& host, const std::string& textfileDirectory, std::ostream& out, std::ostream& err) {
    if (!textfileDirectory.empty()) {
        if (!isDirectory(textfileDirectory))
            throw InputError("--textfile-dir " + textfileDirectory + " is not a directory");
    }
    const Survey survey = surveyDrives(host);
    std::ostringstream text;
    writeMetrics(text, survey, assessDrives(survey));
    if (textfileDirectory.empty()) {
        out << text.str();
        return 0;
    }
    try {
        writeTextfile(textfileDirectory, text.str());
    } catch (const std::runtime_error& error) {
        err << "varnok: " << host::printable(error.what()) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace varnok::cli
