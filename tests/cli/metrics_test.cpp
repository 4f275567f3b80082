// varnok metrics and the command ends of varnok health: the exposition text,
// its label values, the textfile written whole, and the exit statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/embedded_resources.h"
#include "cli/page_parameters.h"
#include "cli/metrics.h"
#include "tests/support/world.h"
#include "wire/code_text.h"
#include "wire/drive_id.h"

namespace {

const std::string kEveryVerdict = std::string(VARNOK_SOURCE_DIR) + "/tests/cli/machines/every-verdict.json";
// The same machine with the LTO-4's page 03h stating a length of 65532 + 4 bytes.
const std::string kOneLongPage = std::string(VARNOK_SOURCE_DIR) + "/tests/cli/machines/one-long-page.json";

// The outcome of one shell command. The two streams are held as copies, so a result stays valid
// after a later run has overwritten the capture files.
struct CommandResult {
    int status;
    std::string out;
    std::string err;
};

// Gives each test a fresh directory that serves both as the place for captured output and as the
// target of --textfile-dir. A test that lists the directory therefore has to expect the names
// stdout and stderr in it.
class Command : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array rather than a string literal, because mkdtemp replaces the six X
        // characters in place.
        char pattern[] = "/tmp/varnok-metrics-XXXXXX";
        // A fatal failure here makes googletest skip the test body, but TearDown still runs, then
        // with an empty m_dir.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

public:
    // Public door to the protected slurp, for MetricFamilies tests, which are plain TESTs and not
    // derived from this fixture.
    static std::string slurpFile(const std::string& path) { return slurp(path); }

protected:
    // A file that cannot be opened reads as an empty string, so a caller that needs the file must
    // notice the missing content itself.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The arguments reach the shell unquoted, so a space separates two arguments and shell
    // characters keep their meaning.
    CommandResult run(const std::string& arguments) { return shell(varnok() + " " + arguments); }

    // The redirections are appended to the text of the command. An environment prefix such as
    // NO_COLOR=1 works, but in a list joined by semicolons just the last command would be
    // captured.
    CommandResult shell(const std::string& command) {
        const std::string out = m_dir + "/stdout", err = m_dir + "/stderr";
        const int raw = std::system((command + " >" + out + " 2>" + err).c_str());
        // std::system returns a wait status, not an exit code: it must be unpacked first. A shell
        // that did not exit normally gives -1, which no expected status equals.
        return CommandResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }

    static std::string varnok() { return std::string(VARNOK_BIN_DIR) + "/varnok"; }

    std::string m_dir;
};

// Samples of the exposition text: "name{labels}" -> value.
std::map<std::string, std::string> samples(const std::string& text) {
    std::map<std::string, std::string> found;
    std::istringstream lines(text);
    // The cut is at the last space, since label values may hold spaces themselves: a line ending
    // in model="QRV Disk 1TB"} 1 still gives the value 1. A series that appears twice keeps its
    // last value and takes one map entry, which is how a caller can detect repeats by counting.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            found[line.substr(0, line.rfind(' '))] = line.substr(line.rfind(' ') + 1);
    return found;
}

// The exposition without the samples that say when and how long the run was.
std::string withoutTimes(const std::string& text) {
    std::string kept;
    std::istringstream lines(text);
    // rfind with position 0 is a starts-with test. The HELP and TYPE lines of the two timing
    // families begin with # and so are kept, as is the order of the remaining lines.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("varnok_collection_duration_seconds ", 0) != 0 &&
            line.rfind("varnok_collection_timestamp_seconds ", 0) != 0)
            kept += line + "\n";
    return kept;
}

// The value a health reason of this code carries under key, if the drive has one.
std::optional<std::int64_t> reasonValue(const varnok::cli::DriveHealth& drive, const std::string& code,
                                        const std::string& key) {
    // The first value that matches code, key and integer type wins. A matching key that holds
    // another type is passed over and the search goes on.
    for (const varnok::cli::Reason& reason : drive.reasons)
        if (reason.code == code)
            for (const auto& [name, value] : reason.values)
                if (name == key && std::holds_alternative<std::int64_t>(value))
                    return std::get<std::int64_t>(value);
    return std::nullopt;
}

// Whether the drive has a reason of this code about this TapeAlert flag.
bool flagReason(const varnok::cli::DriveHealth& drive, const std::string& code, unsigned flag) {
    // The flag is converted to std::int64_t before it is wrapped, because two variants are equal
    // only if they hold the same alternative. An unsigned value would not match as such.
    for (const varnok::cli::Reason& reason : drive.reasons)
        if (reason.code == code)
            for (const auto& [name, value] : reason.values)
                if (name == "flag" && value == varnok::cli::ReasonValue(std::int64_t(flag)))
                    return true;
    return false;
}

bool hasReason(const varnok::cli::DriveHealth& drive, const std::string& code) {
    for (const varnok::cli::Reason& reason : drive.reasons)
        if (reason.code == code)
            return true;
    return false;
}

// A tape whose TapeAlert page sets the clean-now flag, a critical flag and a
// reserved one, and repeats a flag; and a disk that repeats an attribute.
std::string repeatsMachine() {
    // The repeated entries differ so that the winner can be told: attribute 5 has raw 4 and then
    // 9, and flag 4 is first set and then clear. Codes 20, 4 and 62 are decimal here and appear as
    // 14h, 04h and 3Eh in the labels.
    return R"({"adapters": [
      {"port": 0, "busType": 3, "units": [{"id": "disk", "target": 0,
        "ata": {"serial": "QRV-REP-1", "model": "QRV Disk",
                "attributes": [{"id": 5, "flags": "0x0033", "value": 100, "worst": 100, "threshold": 36, "raw": 4},
                               {"id": 5, "flags": "0x0033", "value": 90, "worst": 90, "threshold": 36, "raw": 9}]}}]},
      {"port": 2, "busType": 1, "units": [{"id": "tape", "target": 5,
        "inquiry": {"peripheral": 1, "vendor": "QRVTAPE", "product": "LTO Gen 4 SCSI"},
        "logPages": [{"page": "0x2e", "parameters": [
          {"code": 20, "hex": "01"}, {"code": 4, "hex": "01"}, {"code": 4, "hex": "00"}, {"code": 62, "hex": "01"}]}]}]}],
     "setupClasses": {"diskdrive": [{"unit": "disk"}], "tapedrive": [{"unit": "tape"}]}})";
}

// Each family's samples say what the drive facts say, and agree with the
// reasons varnok health gives for the same drive.
TEST(MetricFamilies, SayWhatHealthSays) {
    const struct {
        const char* name;
        std::string machine;
    } machines[] = {
        {"sample", varnok::cli::builtInMachine()},
        {"every verdict", Command::slurpFile(kEveryVerdict)},
        {"repeats", repeatsMachine()},
    };
    using varnok::cli::labelValue;
    for (const auto& m : machines) {
        SCOPED_TRACE(m.name);
        varnok::test::World world(m.machine);
        const varnok::cli::Survey survey = varnok::cli::surveyDrives(world.host);
        const std::vector<varnok::cli::DriveHealth> drives = varnok::cli::assessDrives(survey);
        std::ostringstream text;
        varnok::cli::writeMetrics(text, survey, drives);
        const auto values = samples(text.str());
        std::size_t sampleLines = 0;
        for (char c : text.str())
            sampleLines += c == '\n';
        sampleLines -= 2 * 24;  // HELP and TYPE of each family
        EXPECT_EQ(values.size(), sampleLines) << "a series written twice";

        std::map<std::string, unsigned> kinds;
        for (const varnok::cli::DriveHealth& drive : drives) {
            SCOPED_TRACE(drive.id);
            ++kinds[varnok::wire::driveKindName(drive.kind)];
            const std::string device = "device=\"" + labelValue(drive.id) + "\"";
            auto value = [&](const std::string& series) {
                return values.count(series) ? values.at(series) : std::string("(none)");
            };
            EXPECT_EQ(value("varnok_health_verdict{" + device + "}"), std::to_string(int(drive.verdict)));
            for (const char* state : {"PASSED", "UNKNOWN", "WARNING", "FAILING"})
                EXPECT_EQ(value("varnok_health_state{" + device + ",state=\"" + state + "\"}"),
                          varnok::cli::verdictName(drive.verdict) == std::string(state) ? "1" : "0");
            EXPECT_EQ(value("varnok_device_info{" + device + ",kind=\"" + varnok::wire::driveKindName(drive.kind) +
                            "\",model=\"" + labelValue(drive.model) + "\",serial=\"" + labelValue(drive.serial) + "\"}"),
                      "1");
            EXPECT_EQ(value("varnok_temperature_celsius{" + device + "}"),
                      drive.temperatureCelsius ? std::to_string(*drive.temperatureCelsius) : "(none)");
            // The first reason, the one the alerts quote; a drive without reasons has no such series.
            std::size_t reasonSeries = 0;
            for (const auto& [series, sample] : values)
                reasonSeries += series.rfind("varnok_health_reason_info{" + device + ",", 0) == 0;
            EXPECT_EQ(reasonSeries, drive.reasons.empty() ? 0u : 1u);
            if (!drive.reasons.empty()) {
                EXPECT_EQ(value("varnok_health_reason_info{" + device + ",code=\"" + drive.reasons[0].code +
                                "\",reason_severity=\"" + varnok::cli::severityName(drive.reasons[0].severity) + "\"}"),
                          "1");
            }
            if (const auto errors = reasonValue(drive, "error-log", "errors")) {
                EXPECT_EQ(value("varnok_smart_logged_errors_total{" + device + "}"), std::to_string(*errors));
            }
            if (const auto uncorrected = reasonValue(drive, "uncorrected-read-errors", "uncorrected")) {
                EXPECT_EQ(value("varnok_scsi_uncorrected_errors_total{" + device + ",direction=\"read\"}"),
                          std::to_string(*uncorrected));
            }
            if (drive.kind == varnok::cli::DriveKind::Scsi && drive.cleaningRequired) {
                EXPECT_EQ(value("varnok_tape_cleaning_required{" + device + "}"),
                          hasReason(drive, "cleaning-required") ? "1" : "0");
            }
            if (drive.smartSeen) {
                EXPECT_EQ(value("varnok_smart_threshold_exceeded{" + device + "}"),
                          hasReason(drive, "smart-status") ? "1" : "0");
            }
            EXPECT_EQ(value("varnok_reference_temperature_celsius{" + device + "}"),
                      drive.referenceTemperatureCelsius ? std::to_string(*drive.referenceTemperatureCelsius) : "(none)");
            std::set<unsigned> seenIds;
            for (const varnok::cli::SmartAttribute& attribute : drive.drive->attributes) {
                if (!seenIds.insert(attribute.id).second)
                    continue;  // written once, as its first entry
                const std::string labels = device + ",attribute_id=\"" + std::to_string(attribute.id) +
                                           "\",attribute_name=\"" + labelValue(varnok::cli::trimmedField(attribute.name)) + "\"}";
                EXPECT_EQ(value("varnok_smart_attribute_value{" + labels), std::to_string(attribute.value));
                EXPECT_EQ(value("varnok_smart_attribute_worst{" + labels), std::to_string(attribute.worst));
                EXPECT_EQ(value("varnok_smart_attribute_threshold{" + labels), std::to_string(attribute.threshold));
                EXPECT_EQ(value("varnok_smart_attribute_raw{" + labels), std::to_string(attribute.rawValue()));
            }
            for (const varnok::cli::ErrorCounterFact& counter : drive.errorCounters) {
                const std::string labels = device + ",direction=\"" + counter.direction + "\"}";
                EXPECT_EQ(value("varnok_scsi_corrected_errors_total{" + labels),
                          counter.corrected ? std::to_string(*counter.corrected) : "(none)");
                EXPECT_EQ(value("varnok_scsi_uncorrected_errors_total{" + labels),
                          counter.uncorrected ? std::to_string(*counter.uncorrected) : "(none)");
            }
            for (const varnok::cli::TapeAlertFact& flag : drive.tapeAlerts) {
                if (!flag.set)
                    continue;
                // The flag_severity label of a set flag is the one health judges it by.
                const std::string severity = flag.cleaning                                           ? "warning"
                                             : flagReason(drive, "tapealert-critical", flag.number) ? "critical"
                                             : flagReason(drive, "tapealert-warning", flag.number)  ? "warning"
                                                                                                    : "informational";
                if (flag.cleaning) {
                    EXPECT_TRUE(hasReason(drive, "cleaning-required"));
                }
                const std::string series = "varnok_tapealert_flag{" + device + ",flag=\"" +
                                           varnok::wire::codeText(flag.number) + "\",name=\"" + labelValue(flag.name) +
                                           "\",flag_severity=\"" + severity + "\"}";
                EXPECT_EQ(value(series), "1") << series;
            }
        }
        for (const char* kind : {"ata", "scsi"})
            EXPECT_EQ(values.at(std::string("varnok_devices{kind=\"") + kind + "\"}"), std::to_string(kinds[kind]));
        EXPECT_EQ(values.at("varnok_collection_success"), survey.failures.empty() ? "1" : "0");
    }
}

TEST(MetricFamilies, RepeatedFlagsAndAttributesAreWrittenOnceAsTheirFirstEntry) {
    varnok::test::World world(repeatsMachine());
    const varnok::cli::Survey survey = varnok::cli::surveyDrives(world.host);
    std::ostringstream text;
    varnok::cli::writeMetrics(text, survey, varnok::cli::assessDrives(survey));
    const auto values = samples(text.str());
    EXPECT_EQ(values.at("varnok_smart_attribute_raw{device=\"ata:QRV-REP-1\",attribute_id=\"5\","
                        "attribute_name=\"Reallocate sector\"}"),
              "4");
    const std::string tape = "varnok_tapealert_flag{device=\"scsi:Port:2|Target:5|Bus:0|Lun:0\",";
    EXPECT_EQ(values.at(tape + "flag=\"04h\",name=\"Media\",flag_severity=\"critical\"}"), "1");
    EXPECT_EQ(values.at(tape + "flag=\"14h\",name=\"Clean now\",flag_severity=\"warning\"}"), "1");
    EXPECT_EQ(values.at(tape + "flag=\"3Eh\",name=\"reserved flag\",flag_severity=\"informational\"}"), "1");
}

// Unprintable and invalid bytes are first turned into the text \x0A and the like, and that text's
// backslash is then escaped as any other. A line feed therefore stands in the output as two
// backslashes and x0A, and a reader of the format gets back \x0A, not a line break.
TEST(MetricLabels, AreEscapedAndKeepValidUtf8) {
    const struct {
        const char* name;
        // Two inputs need care when edited. The one with a NUL is built with an explicit length of
        // 4, or it would end at the NUL. The literals split before a b keep the compiler from
        // reading that letter as a further hex digit.
        std::string in, out;
    } cases[] = {
        {"plain", "QRV Disk 2TB", "QRV Disk 2TB"},
        {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
        {"line feed", "a\nb", "a\\\\x0Ab"},
        {"escape, carriage return, tab", "\x1B[2J\r\t", "\\\\x1B[2J\\\\x0D\\\\x09"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\\\x00b\\\\x7F"},
        {"UTF-8 kept", "Ger\xC3\xA4t", "Ger\xC3\xA4t"},
        {"stray byte", "a\xFF" "b", "a\\\\xFFb"},
        {"cut sequence", "a\xC3", "a\\\\xC3"},
        {"surrogate byte by byte", "a\xED\xA0\x80" "b", "a\\\\xED\\\\xA0\\\\x80b"},
        {"overlong form byte by byte", "\xE0\x80\x80", "\\\\xE0\\\\x80\\\\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(varnok::cli::labelValue(c.in), c.out) << c.name;
}

TEST_F(Command, MetricsOfTheSampleMachine) {
    const CommandResult result = run("metrics --log none");
    ASSERT_EQ(result.status, 0) << result.err;
    // Every family has its HELP and TYPE, in that order, before its samples.
    std::set<std::string> described;
    std::istringstream lines(result.out);
    std::string last;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, name, rest;
        words >> first;
        if (first == "#") {
            words >> rest >> name;
            ASSERT_EQ(name.rfind("varnok_", 0), 0u) << line;
            if (rest == "HELP") {
                last = name;
                continue;
            }
            std::string type;
            words >> type;
            ASSERT_EQ(rest, "TYPE") << line;
            EXPECT_EQ(name, last) << line;
            const bool total = name.size() > 6 && name.compare(name.size() - 6, 6, "_total") == 0;
            EXPECT_TRUE(type == "gauge" || type == "counter") << line;
            EXPECT_EQ(type == "counter", total) << line;
            described.insert(name);
            continue;
        }
        const std::string sampleName = line.substr(0, line.find_first_of("{ "));
        const std::string value = line.substr(line.rfind(' ') + 1);
        EXPECT_TRUE(described.count(sampleName)) << line;
        EXPECT_FALSE(value.empty()) << line;
        EXPECT_EQ(value.find_first_not_of("0123456789."), std::string::npos) << line;
    }
    EXPECT_EQ(described.size(), 24u);

    const auto values = samples(result.out);
    const std::string disk = "device=\"ata:QRV-9Z8Y7X6W\"", lto = "device=\"scsi:Port:2|Target:5|Bus:0|Lun:0\"";
    const std::map<std::string, std::string> expected = {
        {"varnok_device_info{" + disk + ",kind=\"ata\",model=\"QRV Disk 1TB\",serial=\"QRV-9Z8Y7X6W\"}", "1"},
        {"varnok_device_info{" + lto + ",kind=\"scsi\",model=\"QRVTAPE LTO Gen 4 SCSI\",serial=\"\"}", "1"},
        {"varnok_devices{kind=\"ata\"}", "3"},
        {"varnok_devices{kind=\"scsi\"}", "3"},
        {"varnok_health_verdict{" + disk + "}", "3"},
        {"varnok_health_state{" + disk + ",state=\"FAILING\"}", "1"},
        {"varnok_health_state{" + disk + ",state=\"PASSED\"}", "0"},
        {"varnok_smart_threshold_exceeded{" + disk + "}", "1"},
        {"varnok_smart_attribute_value{" + disk + ",attribute_id=\"5\",attribute_name=\"Reallocate sector\"}", "28"},
        {"varnok_smart_attribute_threshold{" + disk + ",attribute_id=\"5\",attribute_name=\"Reallocate sector\"}", "36"},
        {"varnok_smart_attribute_raw{" + disk + ",attribute_id=\"5\",attribute_name=\"Reallocate sector\"}", "3012"},
        {"varnok_smart_logged_errors_total{device=\"ata:QRV-4A1B2C3D\"}", "7"},
        {"varnok_tapealert_flag{" + lto + ",flag=\"15h\",name=\"Clean periodic\",flag_severity=\"warning\"}", "1"},
        {"varnok_tape_cleaning_required{" + lto + "}", "1"},
        {"varnok_scsi_uncorrected_errors_total{device=\"scsi:Port:2|Target:3|Bus:0|Lun:0\",direction=\"read\"}", "1"},
        {"varnok_temperature_celsius{" + lto + "}", "38"},
        {"varnok_reference_temperature_celsius{" + lto + "}", "55"},
        {"varnok_collection_success", "1"},
        {"varnok_collection_errors", "0"},
    };
    for (const auto& [name, value] : expected) {
        ASSERT_TRUE(values.count(name)) << name;
        EXPECT_EQ(values.at(name), value) << name;
    }
}

TEST_F(Command, TextfileIsWrittenWholeAndReadable) {
    const CommandResult result = run("metrics --log none --machine " + kEveryVerdict + " --textfile-dir " + m_dir);
    ASSERT_EQ(result.status, 0) << result.err;
    // With --textfile-dir the exposition goes to the file and stdout stays empty.
    EXPECT_EQ(result.out, "");
    const std::string text = slurp(m_dir + "/varnok.prom");
    // Unescaped, the model reads QRV "Worn" Disk\2TB: this drive checks the label escaping all the
    // way through the binary.
    EXPECT_NE(text.find("model=\"QRV \\\"Worn\\\" Disk\\\\2TB\""), std::string::npos) << text;
    // The same exposition as on stdout, but for the time the run took.
    EXPECT_EQ(withoutTimes(text), withoutTimes(run("metrics --log none --machine " + kEveryVerdict).out));
    struct stat info {};
    ASSERT_EQ(::stat((m_dir + "/varnok.prom").c_str(), &info), 0);
    // mkstemp creates files with mode 0600, so a file made that way needs its mode widened before
    // another user's process can read it.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"stderr", "stdout", "varnok.prom"}));  // no temporary file left
}

TEST_F(Command, StaleTemporariesOfAKilledRunAreRemovedByTheNext) {
    // What a run killed between creating its temporary file and the rename
    // leaves, beside files that are not such leftovers.
    const auto make = [this](const std::string& name, std::time_t age) {
        const std::string path = m_dir + "/" + name;
        // The temporary stream closes at the end of this statement. The file must be complete
        // before its time is set back, because a later write would make it young again.
        std::ofstream(path) << "partial";
        const timespec times[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
        // A fatal assertion leaves just this lambda; the test goes on, with the failure recorded.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << name;
    };
    make(".varnok.prom.a1B2c3", 3600);   // left by a killed run
    make(".varnok.prom.Zz9Yy8", 20);     // a run writing now
    make(".varnok.prom.old", 3600);      // not mkstemp's name
    make(".varnok.prom.a1B2c3d", 3600);  // nor this
    make("other.prom", 3600);            // another exporter's file
    // The directory and the link below both carry names of the temporary form, with six characters
    // after the last point, and both must remain.
    std::filesystem::create_directory(m_dir + "/.varnok.prom.D1r2c3");
    // The link points at other.prom, which is an hour old. A check that followed links would take
    // it for an old regular file.
    std::filesystem::create_symlink(m_dir + "/other.prom", m_dir + "/.varnok.prom.L1n2k3");

    const CommandResult result = run("metrics --log none --textfile-dir " + m_dir);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Of the prepared names just .varnok.prom.a1B2c3 is gone. The list is in byte order, capitals
    // before small letters, to match the sort.
    EXPECT_EQ(names, (std::vector<std::string>{".varnok.prom.D1r2c3", ".varnok.prom.L1n2k3", ".varnok.prom.Zz9Yy8",
                                               ".varnok.prom.a1B2c3d", ".varnok.prom.old", "other.prom", "stderr",
                                               "stdout", "varnok.prom"}));
}

// A tape's unit serial number (its serial field, VPD page 80h) reaches
// health's identification and varnok_device_info's serial label.
TEST_F(Command, TapeSerialNumberFromTheMachine) {
    const std::string machine = m_dir + "/serial.json";
    std::ofstream(machine) << R"({"adapters": [{"port": 2, "units": [
        {"id": "tape", "target": 5, "serial": "  HU1234ABCD  ",
         "inquiry": {"peripheral": 1, "vendor": "QRVTAPE", "product": "LTO Gen 4 SCSI"},
         "logPages": [{"page": "0x2e", "parameters": [{"code": 1, "hex": "00"}]}]}]}],
        "setupClasses": {"tapedrive": [{"unit": "tape"}]}})";
    const CommandResult health = run("health --log none --machine " + machine);
    EXPECT_EQ(health.status, 0) << health.err;
    EXPECT_EQ(health.out.rfind("QRVTAPE LTO Gen 4 SCSI, serial HU1234ABCD  Port:2|Target:5|Bus:0|Lun:0  PASSED", 0), 0u)
        << health.out;
    const CommandResult metrics = run("metrics --log none --machine " + machine);
    EXPECT_NE(metrics.out.find("varnok_device_info{device=\"scsi:Port:2|Target:5|Bus:0|Lun:0\",kind=\"scsi\","
                               "model=\"QRVTAPE LTO Gen 4 SCSI\",serial=\"HU1234ABCD\"} 1"),
              std::string::npos)
        << metrics.out;
}

// Bad input gives status 2, and the metrics must not fall back to stdout when the directory cannot
// be used.
TEST_F(Command, TextfileDirectoryThatIsNoDirectoryIsBadInput) {
    const CommandResult result = run("metrics --textfile-dir " + m_dir + "/missing");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("missing is not a directory"), std::string::npos) << result.err;
}

// A FIFO where varnok.prom goes is never replaced by the file: the run
// fails in one line and leaves the FIFO and no temporary file.
TEST_F(Command, TextfileThatIsAFifoIsLeftAsItWas) {
    const std::string textfile = m_dir + "/varnok.prom";
    ASSERT_EQ(::mkfifo(textfile.c_str(), 0644), 0);
    const CommandResult result = run("metrics --log none --textfile-dir " + m_dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "varnok: cannot replace " + textfile + ": it is a FIFO, not a regular file\n");
    struct stat info {};
    ASSERT_EQ(::lstat(textfile.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"stderr", "stdout", "varnok.prom"}));
}

TEST_F(Command, HealthExitBitsAndJson) {
    // The sample has WARNING and FAILING drives; its SATA disk is read
    // (the built-in schema's SmartBusTypes) and PASSED.
    const CommandResult sample = run("health --log none");
    EXPECT_EQ(sample.status, 4 | 8) << sample.err;
    EXPECT_EQ(sample.out.find('\033'), std::string::npos) << "colour only on a terminal";

    // On a terminal (script(1) gives the command one) the verdict is coloured,
    // unless NO_COLOR is set.
    const std::string onTerminal = "script -qec '" + varnok() + " health --log none' /dev/null </dev/null";
    EXPECT_NE(shell(onTerminal).out.find("\033[33mWARNING\033[0m"), std::string::npos);
    EXPECT_EQ(shell("NO_COLOR=1 " + onTerminal).out.find('\033'), std::string::npos);

    const CommandResult every = run("health --format json --log none --machine " + kEveryVerdict);
    EXPECT_EQ(every.status, 4 | 8 | 16) << every.err;
    const nlohmann::ordered_json report = nlohmann::ordered_json::parse(every.out);
    std::vector<std::string> verdicts;
    for (const auto& device : report["devices"]) {
        std::vector<std::string> keys;
        for (const auto& item : device.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "identification", "location", "verdict",
                                                  "temperatureCelsius", "reasons"}));
        verdicts.push_back(device["verdict"]);
    }
    EXPECT_EQ(verdicts, (std::vector<std::string>{"PASSED", "FAILING", "WARNING", "UNKNOWN"}));
    const auto& failing = report["devices"][1];
    EXPECT_EQ(failing["id"], "scsi:Port:2|Target:3|Bus:0|Lun:0");
    EXPECT_EQ(failing["kind"], "scsi");
    EXPECT_EQ(failing["identification"], "QRVTAPE DAT160");
    EXPECT_EQ(failing["location"], "Port:2|Target:3|Bus:0|Lun:0");
    EXPECT_EQ(failing["reasons"][0]["severity"], "FAILING");
    EXPECT_EQ(failing["reasons"][0]["code"], "tapealert-critical");
    EXPECT_EQ(report["devices"][2]["location"], nullptr);

    const CommandResult bad = run("health --format xml");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
}

}  // namespace

namespace {

// The words of each reason of the table, continuation lines joined.
std::vector<std::string> tableReasons(const std::string& table, std::size_t width, bool& fits) {
    std::vector<std::string> reasons;
    std::istringstream lines(table);
    fits = true;
    for (std::string line; std::getline(lines, line);) {
        // The continuation test must come first, since a line with 13 leading spaces also begins
        // with four. A reason's own line has four spaces, the verdict and padding up to column 13:
        // for FAILING that is 4 + 7 + 2.
        if (line.rfind("             ", 0) == 0 && !reasons.empty()) {
            reasons.back() += " " + line.substr(13);
        } else if (line.rfind("    ", 0) == 0) {
            reasons.push_back(line.substr(13));
        } else {
            continue;
        }
        // Lines that belong to no reason have already been skipped, so they do not count towards
        // the width. The length is in bytes, so the reason lines must be free of colour codes.
        fits = fits && line.size() <= width;
    }
    return reasons;
}

TEST_F(Command, HealthTableWrapsReasonsAtTheTerminalWidthWithoutLosingAWord) {
    const nlohmann::json report = nlohmann::json::parse(run("health --format json --log none").out);
    std::vector<std::string> texts;
    for (const auto& device : report["devices"])
        for (const auto& reason : device["reasons"])
            texts.push_back(reason["text"]);
    const struct {
        const char* name;
        std::string command;
        std::size_t width;
    } cases[] = {
        {"not a terminal: 80", varnok() + " health --log none", 80},
        {"a terminal of 60 columns",
         "script -qec 'stty cols 60; " + varnok() + " health --log none --color never' /dev/null </dev/null", 60},
        // COLUMNS decides where it is set: through a pipe, and over a terminal's own width.
        {"COLUMNS=40 through a pipe", "COLUMNS=40 " + varnok() + " health --log none", 40},
        {"COLUMNS=120 through a pipe", "COLUMNS=120 " + varnok() + " health --log none", 120},
        {"COLUMNS=40 on a terminal of 60",
         "script -qec 'stty cols 60; COLUMNS=40 " + varnok() + " health --log none --color never' /dev/null </dev/null",
         40},
    };
    for (const auto& c : cases) {
        const std::string table = shell(c.command).out;
        std::string clean;  // script(1) ends its lines with CR LF
        for (char ch : table)
            if (ch != '\r')
                clean += ch;
        bool fits = false;
        EXPECT_EQ(tableReasons(clean, c.width, fits), texts) << c.name << "\n" << clean;
        EXPECT_TRUE(fits) << c.name << "\n" << clean;
        // Every line fits, drive lines too, but for a single word longer than a line.
        std::istringstream lines(clean);
        std::size_t drives = 0;
        for (std::string line; std::getline(lines, line);) {
            const std::size_t text = line.find_first_not_of(' ');
            EXPECT_TRUE(line.size() <= c.width || line.find(' ', text) == std::string::npos) << c.name << ": " << line;
            drives += text == 0;
        }
        EXPECT_EQ(drives, report["devices"].size()) << c.name << "\n" << clean;
        for (const auto& device : report["devices"])
            EXPECT_NE(clean.find(device["verdict"].get<std::string>()), std::string::npos) << c.name;
    }
    // A table wide enough keeps each drive on one line, its verdict after the address.
    const std::string wide = shell("COLUMNS=120 " + varnok() + " health --log none").out;
    EXPECT_NE(wide.find("Port:2|Target:5|Bus:0|Lun:0  WARNING  38 C\n"), std::string::npos) << wide;
}

TEST_F(Command, HealthColourFollowsTheChoiceNoColorAndTerm) {
    auto onTerminal = [&](const std::string& environment, const std::string& arguments) {
        return environment + " script -qec '" + varnok() + " health --log none " + arguments + "' /dev/null </dev/null";
    };
    const struct {
        const char* name;
        std::string command;
        bool coloured;
    } cases[] = {
        {"pipe", varnok() + " health --log none", false},
        {"pipe, always", varnok() + " health --log none --color always", true},
        {"terminal", onTerminal("TERM=xterm", ""), true},
        {"terminal, never", onTerminal("TERM=xterm", "--color never"), false},
        {"terminal, NO_COLOR", onTerminal("TERM=xterm NO_COLOR=1", ""), false},
        {"terminal, empty NO_COLOR", onTerminal("TERM=xterm NO_COLOR=", ""), true},
        {"terminal, TERM=dumb", onTerminal("TERM=dumb", ""), false},
        {"terminal, NO_COLOR, always", onTerminal("TERM=xterm NO_COLOR=1", "--color always"), true},
    };
    for (const auto& c : cases) {
        const CommandResult result = shell(c.command);
        EXPECT_EQ(result.status, 4 | 8) << c.name << result.err;
        EXPECT_EQ(result.out.find("    \033[1;31mFAILING\033[0m") != std::string::npos, c.coloured) << c.name;
        EXPECT_EQ(result.out.find('\033') != std::string::npos, c.coloured) << c.name;
    }
    const CommandResult bad = run("health --color sometimes");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("auto, always or never"), std::string::npos) << bad.err;
}

TEST_F(Command, HealthJsonNamesItsFormatVersionHostAndTime) {
    const CommandResult result = run("health --format json --log none");
    const nlohmann::ordered_json report = nlohmann::ordered_json::parse(result.out);
    std::vector<std::string> keys;
    for (const auto& item : report.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"formatVersion", "host", "time", "devices"}));
    EXPECT_EQ(report["formatVersion"], 1);
    // The buffer starts zeroed and gethostname is given one byte less, so the name is terminated
    // even if it was cut short.
    char name[256] = "";
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(report["host"], name);
    // RFC 3339 in UTC, within a minute of now.
    const std::string time = report["time"];
    std::tm parsed{};
    ASSERT_NE(::strptime(time.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parsed), nullptr) << time;
    // strptime accepts text after the part it has matched, so the length is checked as well: 10
    // for the date, T, 8 for the time and Z make 20.
    EXPECT_EQ(time.size(), 20u) << time;
    // timegm reads the fields as UTC. mktime would take them as local time and be off by the
    // zone's offset.
    EXPECT_LT(std::abs(std::difftime(::timegm(&parsed), std::time(nullptr))), 60.0) << time;
}

TEST_F(Command, MistypedSubcommandsAndClassesGetTheNearestNames) {
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"helth",
         "varnok: unknown subcommand helth: did you mean health? (one of query, classes, health, metrics or capture)\n"},
        {"backup", "varnok: unknown subcommand backup (one of query, classes, health, metrics or capture)\n"},
        {"captur", "varnok: unknown subcommand captur: did you mean capture? (one of query, classes, health, metrics or "
                   "capture)\n"},
        {"query QRVSG_IDESMARTAtrib",
         "varnok: unknown class QRVSG_IDESMARTAtrib: did you mean QRVSG_IDESMARTAttrib? (varnok classes lists them)\n"},
        {"query Nothing", "varnok: unknown class Nothing (varnok classes lists them)\n"},
        // A mistake after capture is capture's own.
        {"capture --bogus", "varnok: The following argument was not expected: --bogus\n"},
        {"capture --output", "varnok: --output: 1 required TEXT missing\n"},
    };
    for (const auto& c : cases) {
        const CommandResult result = run(c.arguments);
        EXPECT_EQ(result.status, 2) << c.arguments;
        EXPECT_EQ(result.out, "") << c.arguments;
        EXPECT_EQ(result.err, c.message) << c.arguments;
    }
}

TEST_F(Command, EachSubcommandsHelpGivesDefaultsAndExitStatuses) {
    const struct {
        const char* subcommand;
        std::vector<std::string> shown;
    } cases[] = {
        {"query", {"(default: table)", "(default: errors)", "(default: the built-in sample)", "Exit status:", "  1  "}},
        {"classes", {"(default: the built-in schema)", "Exit status:", "  2  "}},
        {"health", {"(default: table)", "(default: auto)", "(default: errors)", "Exit status:", "+4", "+8", "+16", "+32"}},
        {"metrics", {"(default: write to stdout)", "(default: errors)", "Exit status:", "  1  ", "+32"}},
        {"capture", {"--live", "--schema", "--output", "needs --live", "Exit status:", "  1  ", "  2  "}},
    };
    for (const auto& c : cases) {
        const CommandResult result = run(std::string(c.subcommand) + " --help");
        EXPECT_EQ(result.status, 0) << c.subcommand;
        for (const std::string& text : c.shown)
            EXPECT_NE(result.out.find(text), std::string::npos) << c.subcommand << ": " << text << "\n" << result.out;
    }
    // capture reads only this machine: it offers no --machine.
    EXPECT_EQ(run("capture --help").out.find("  --machine"), std::string::npos);
    const CommandResult machine = run("capture --machine m.json");
    EXPECT_EQ(machine.status, 2);
    EXPECT_EQ(machine.out, "");

    // A bare varnok names no subcommand: the help goes to stderr, with the status of bad input.
    const CommandResult bare = run("");
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_NE(bare.err.find("Subcommands:"), std::string::npos) << bare.err;
    EXPECT_EQ(run("--help").status, 0);
}

// One drive whose page ends every raw page query hides no other drive: the
// others get the verdicts they get without it, the drive that ended the query
// is UNKNOWN with the class, the page and its length, and the run still says
// that a query failed and at which drive. The query itself ends as before.
TEST_F(Command, OneBadDriveHidesNoOther) {
    const std::string lto = "scsi:Port:2|Target:5|Bus:0|Lun:0";
    const CommandResult good = run("health --format json --log none --machine " + kEveryVerdict);
    const CommandResult health = run("health --format json --machine " + kOneLongPage);
    ASSERT_EQ(health.status, 16 | 8 | 4) << health.err;
    const nlohmann::json report = nlohmann::json::parse(health.out), reference = nlohmann::json::parse(good.out);
    std::map<std::string, nlohmann::json> byId, referenceById;
    for (const auto& device : report["devices"]) byId[device["id"]] = device;
    for (const auto& device : reference["devices"]) referenceById[device["id"]] = device;
    ASSERT_EQ(byId.size(), referenceById.size());
    for (const auto& [id, device] : referenceById) {
        if (id == lto) continue;
        EXPECT_EQ(byId[id], device) << id;
    }
    EXPECT_EQ(byId["scsi:Port:2|Target:3|Bus:0|Lun:0"]["verdict"], "FAILING");
    const nlohmann::json& ended = byId[lto];
    EXPECT_EQ(ended["verdict"], "UNKNOWN");
    ASSERT_EQ(ended["reasons"].size(), 1u) << ended.dump();
    EXPECT_EQ(ended["reasons"][0]["code"], "query-ended-here");
    EXPECT_EQ(ended["reasons"][0]["values"]["class"], "QRVSG_SCSISenseRawData");
    EXPECT_EQ(ended["reasons"][0]["values"]["page"], 3);
    EXPECT_EQ(ended["reasons"][0]["values"]["pageLength"], 65536);
    const std::string text = ended["reasons"][0]["text"];
    for (const char* part : {"QRVSG_SCSISenseRawData", "page 03h", "65536 bytes"})
        EXPECT_NE(text.find(part), std::string::npos) << part << ": " << text;
    ASSERT_EQ(report["errors"].size(), 1u);
    EXPECT_EQ(report["errors"][0]["class"], "QRVSG_SCSISenseRawData");
    EXPECT_EQ(report["errors"][0]["device"], lto);
    EXPECT_NE(health.err.find("(at drive " + lto + ", which was left out"), std::string::npos) << health.err;
    // The collector's own error line is shown once, from the run that met it.
    const std::string line = "log 0: Error length of sense page is larger than allocated buffer\n";
    EXPECT_EQ(health.err.find(line), health.err.rfind(line)) << health.err;
    EXPECT_NE(health.err.find(line), std::string::npos) << health.err;

    const CommandResult metrics = run("metrics --log none --machine " + kOneLongPage);
    ASSERT_EQ(metrics.status, 0) << metrics.err;
    EXPECT_EQ(metrics.err, "varnok: the query of QRVSG_SCSISenseRawData ended with an error: The data does not fit "
                           "the buffer provided (at drive " + lto +
                               ", which was left out; the other drives were read again without it)\n");
    const auto values = samples(metrics.out);
    const std::map<std::string, std::string> expected = {
        {"varnok_collection_success", "0"},
        {"varnok_collection_failure_info{class=\"QRVSG_SCSISenseRawData\",device=\"" + lto + "\"}", "1"},
        {"varnok_health_verdict{device=\"scsi:Port:2|Target:3|Bus:0|Lun:0\"}", "3"},
        {"varnok_health_verdict{device=\"" + lto + "\"}", "1"},
        {"varnok_tapealert_flag{device=\"scsi:Port:2|Target:3|Bus:0|Lun:0\",flag=\"1Eh\",name=\"Hardware A\","
         "flag_severity=\"critical\"}",
         "1"},
        {"varnok_health_reason_info{device=\"" + lto + "\",code=\"query-ended-here\",reason_severity=\"UNKNOWN\"}",
         "1"},
    };
    for (const auto& [name, value] : expected) {
        ASSERT_TRUE(values.count(name)) << name << "\n" << metrics.out;
        EXPECT_EQ(values.at(name), value) << name;
    }

    // A second bad drive is met once the first is left out, and left out in turn.
    nlohmann::json twoBad = nlohmann::json::parse(slurp(kOneLongPage));
    for (auto& unit : twoBad["adapters"][1]["units"])
        if (unit["id"] == "dat160")
            for (auto& page : unit["logPages"])
                if (page["page"] == "0x03")
                    page["pageLength"] = 65532;
    const std::string twoBadPath = m_dir + "/two-bad.json";
    std::ofstream(twoBadPath) << twoBad.dump();
    const CommandResult both = run("health --format json --log none --machine " + twoBadPath);
    EXPECT_EQ(both.status, 16 | 4) << both.err;
    const nlohmann::json bothReport = nlohmann::json::parse(both.out);
    std::vector<std::string> endedAt, failedAt;
    for (const auto& device : bothReport["devices"])
        if (!device["reasons"].empty() && device["reasons"][0]["code"] == "query-ended-here")
            endedAt.push_back(device["id"]);
    for (const auto& error : bothReport["errors"])
        failedAt.push_back(error["device"]);
    const std::vector<std::string> tapes = {lto, "scsi:Port:2|Target:3|Bus:0|Lun:0"};
    EXPECT_EQ(endedAt, tapes);
    EXPECT_EQ(failedAt, tapes);

    // A query of the class still ends where the collector ends it.
    const CommandResult query = run("query QRVSG_SCSISenseRawData --format json --log none --machine " + kOneLongPage);
    EXPECT_EQ(query.status, 1);
    const nlohmann::json document = nlohmann::json::parse(query.out);
    EXPECT_EQ(document["instances"].size(), 0u);
    EXPECT_EQ(document["error"], "The data does not fit the buffer provided");
}

}  // namespace
