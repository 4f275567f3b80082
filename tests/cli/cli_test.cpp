// The varnok command end to end: output shapes, exit statuses and messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>

#include "cli/embedded_resources.h"
#include "host/printable.h"

namespace {

// Runs the built command through the shell and judges it by its exit status and by what it wrote
// to stdout and stderr, which run() hands back together. The fixture gives each test a temporary
// directory: write() puts input files there, run() puts the two output streams beside them, and
// TearDown() removes the lot. The tests hold three statuses apart: 0 for success, 1 for a query
// that an exception ended but whose JSON was still printed, and 2 for input that was refused. A
// status of -1 means that the shell itself did not exit normally.
struct CommandResult {
    int status;
    std::string out;
    std::string err;
};

class VarnokCommand : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in the buffer it is given, so the pattern has to be a writable
    // array and not a pointer to a literal.
    void SetUp() override {
        char pattern[] = "/tmp/varnok-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // The stream is a temporary, closed at the end of its statement, so the file is complete
    // before its path is returned and the call can stand inside the arguments of run(). The text
    // goes out by its length, which keeps NUL bytes in it.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The arguments are pasted into a shell line without quoting, and tests rely on that: ''
    // becomes an empty argument and $(printf ...) is expanded. A path with a blank in it would
    // need quotes from the caller. Each run overwrites the stdout and stderr files of the one
    // before, so both are read before it returns.
    CommandResult run(const std::string& arguments) {
        const std::string out = m_dir + "/stdout", err = m_dir + "/stderr";
        // A command that hangs (on a FIFO, say) is ended and fails the test.
        const std::string command =
            "timeout 60 " + std::string(VARNOK_BIN_DIR) + "/varnok " + arguments + " >" + out + " 2>" + err;
        // std::system returns a wait status, not an exit status, so it has to be unpacked. When
        // the time runs out, timeout exits with 124, which matches none of the statuses expected
        // here.
        const int raw = std::system(command.c_str());
        return CommandResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }

    std::string m_dir;
};

// One tape drive with one log page of two one-byte parameters. Bus and lun are left out and appear
// as 0 in the instance path.
const char* const kTapeMachine = R"({
  "adapters": [{"port": 2, "units": [
    {"id": "tape", "target": 5,
     "inquiry": {"peripheral": 1, "vendor": "QRVTAPE", "product": "LTO Gen 4 SCSI", "revision": "H58S"},
     "logPages": [{"page": "0x2e", "parameters": [{"code": 1, "hex": "00"}, {"code": 20, "hex": "01"}]}]}]}],
  "setupClasses": {"tapedrive": [{"unit": "tape"}]}
})";

TEST_F(VarnokCommand, JsonQueryHasTheDocumentedShape) {
    const CommandResult result = run("query QRVSG_SCSISenseRawData --format json --log none --machine " +
                           write("tape.json", kTapeMachine));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(result.out);
    std::vector<std::string> members;
    for (const auto& item : json.items())
        members.push_back(item.key());
    EXPECT_EQ(members, (std::vector<std::string>{"formatVersion", "query", "instances"}));
    EXPECT_EQ(json["formatVersion"], 1);
    EXPECT_EQ(json["query"], "QRVSG_SCSISenseRawData");
    EXPECT_FALSE(json.contains("error"));
    ASSERT_EQ(json["instances"].size(), 2u);  // page 00h and page 2Eh
    const auto& page = json["instances"][1];
    EXPECT_EQ(page["class"], "QRVSG_SCSISenseRawData");
    EXPECT_EQ(page["path"], "QRVSG_SCSISenseRawData.instanceID=\"Port:2|Target:5|Bus:0|Lun:0|Page:2e\"");
    std::vector<std::string> names;
    for (const auto& item : page["properties"].items())
        names.push_back(item.key());
    EXPECT_EQ(names, (std::vector<std::string>{"rawData", "instanceID", "pageNumber"}));
    EXPECT_EQ(page["properties"]["rawData"], nlohmann::ordered_json::parse("[46, 0, 0, 10, 0, 1, 0, 1, 0, 0, 20, 0, 1, 1]"));
    EXPECT_EQ(page["properties"]["pageNumber"], 46);
}

// A drive's inquiry bytes that are not UTF-8 (a surrogate, an overlong form,
// a lead byte of a code point above U+10FFFF): the JSON document stays valid
// for a strict reader and keeps every byte; the table and MOF show them as \xNN.
TEST_F(VarnokCommand, InquiryBytesThatAreNotUtf8KeepEveryOutputValid) {
    // 36 bytes of standard INQUIRY data: vendor Q ED A0 80 E0 80 80 F4.
    const std::string machine = write("inquiry.json", R"({
      "adapters": [{"port": 2, "units": [
        {"id": "tape", "target": 5,
         "inquiry": {"hex": "01 00 05 02 1f 00 00 00  51 ed a0 80 e0 80 80 f4  4c 54 4f 20 47 65 6e 20 34 20 53 43 53 49 20 20  48 35 38 53"},
         "logPages": [{"page": "0x2e", "parameters": [{"code": 1, "hex": "00"}, {"code": 20, "hex": "01"}]}]}]}],
      "setupClasses": {"tapedrive": [{"unit": "tape"}]}})");
    const std::string query = "query QRVSG_LTO4SensePageData --log none --machine " + machine;
    const CommandResult json = run(query + " --format json");
    ASSERT_EQ(json.status, 0) << json.err;
    nlohmann::json document;
    // This parser throws on invalid UTF-8, so it serves as the strict reader. The document is
    // declared outside the macro because the checks below still need it.
    ASSERT_NO_THROW(document = nlohmann::json::parse(json.out)) << json.out;
    ASSERT_EQ(document["instances"].size(), 1u);
    // Each byte that is not UTF-8 becomes the code point of the same value, EDh becoming U+00ED,
    // so the original bytes can be recovered. The caption is the vendor, a blank and the product
    // with its padding, hence the two blanks at the end.
    EXPECT_EQ(document["instances"][0]["properties"]["Caption"],
              nlohmann::json::parse(R"("Q\u00ed\u00a0\u0080\u00e0\u0080\u0080\u00f4 LTO Gen 4 SCSI  ")"));
    const std::string shown = "\"Q\\xED\\xA0\\x80\\xE0\\x80\\x80\\xF4 LTO Gen 4 SCSI  \"";
    EXPECT_NE(run(query + " --format table").out.find(shown), std::string::npos);
    EXPECT_NE(run(query + " --format mof").out.find("Caption = " + shown + ";"), std::string::npos);
}

// The collector's multi-line summaries stay readable on stderr: each further
// line of a log text is indented under its first, and a device's bytes that
// are not printable (an escape byte in the vendor field here) are shown as
// \xNN, so no byte reaches the terminal as a control.
TEST_F(VarnokCommand, LogOnStderrKeepsSummaryLinesAndEscapesDeviceBytes) {
    // The vendor bytes 51 1b 5b 33 31 6d 20 20 are Q, a terminal sequence that switches the colour
    // to red, and two blanks of padding.
    const std::string machine = write("escape.json", R"({
      "adapters": [{"port": 2, "units": [
        {"id": "tape", "target": 5,
         "inquiry": {"hex": "01 00 05 02 1f 00 00 00  51 1b 5b 33 31 6d 20 20  4c 54 4f 20 47 65 6e 20 34 20 53 43 53 49 20 20  48 35 38 53"},
         "logPages": [{"page": "0x2e", "parameters": [{"code": 1, "hex": "00"}]}]}]}],
      "setupClasses": {"tapedrive": [{"unit": "tape"}]}})");
    const CommandResult result = run("query QRVSG_SCSISenseRawData --log all --format json --machine " + machine);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("\n    Vendor: Q\\x1B[31m  \n"), std::string::npos) << result.err;
    std::istringstream lines(result.err);
    // A line must begin with "log " or with the four blanks of a continuation. Comparing it with
    // its own printable() form shows that it held nothing left to escape.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.rfind("log ", 0) == 0 || line.rfind("    ", 0) == 0) << line;
        EXPECT_EQ(varnok::host::printable(line), line);
    }
}

TEST_F(VarnokCommand, BadInputEndsWithOneLineAndStatusTwo) {
    const std::string badMachine = write("bad.json", R"({"adapters": [{"port": 1, "units": [{"id": "u", "inquiry": {"vendor": 7}}]}]})");
    const std::string badSchema = write("bad.mof", "class A {\n  uint32 x\n};\n");
    const std::string nulMachine = write("nul.json", std::string("{\"adapters\": []}\0{\"adapters\": 7}", 32));
    const std::string fifo = m_dir + "/fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Sparse: one byte more than the limit, without writing it.
    const std::string large = write("large.json", "{}");
    std::filesystem::resize_file(large, (std::uintmax_t(256) << 20) + 1);
    const std::string query = "query QRVSG_SCSISenseRawData ";
    struct Case {
        const char* label;
        std::string arguments;
        std::string messagePart;
    } cases[] = {
        {"missing machine file", query + "--machine " + m_dir + "/missing.json", "missing.json"},
        {"invalid machine", query + "--machine " + badMachine, "adapters[0].units[0].inquiry.vendor: expected a string"},
        {"invalid schema", "query A --schema " + badSchema, "bad.mof:3:"},
        {"unknown class", "query QRVSG_NoSuchClass", "unknown class QRVSG_NoSuchClass"},
        {"empty machine path", query + "--machine ''", "--machine: the path is empty"},
        {"empty machine path of classes", "classes --machine ''", "--machine: the path is empty"},
        {"machine option without a path", query + "--machine", "--machine"},
        {"empty schema path", query + "--schema ''", "--schema: the path is empty"},
        {"machine file that is a FIFO", query + "--machine " + fifo, "it is a FIFO, not a regular file"},
        {"machine file that is a device", query + "--machine /dev/zero", "it is a character device, not a regular file"},
        {"machine file that is a directory", query + "--machine " + m_dir, "it is a directory, not a regular file"},
        {"schema file that is a directory", query + "--schema " + m_dir, "it is a directory, not a regular file"},
        {"machine file above the limit", query + "--machine " + large, "larger than the limit of 256 MiB"},
        {"NUL byte in a machine file", query + "--machine " + nulMachine, "nul.json: a NUL byte at offset 16"},
        {"unknown format", query + "--format xml", "--format: \"xml\" is not one of table, json or mof"},
        {"format given as a number", query + "--format 1", "--format: \"1\" is not one of table, json or mof"},
        {"format in other case", query + "--format JSON", "--format: \"JSON\" is not one of table, json or mof"},
        {"log choice given as a number", query + "--log 2", "--log: \"2\" is not one of errors, all or none"},
        {"health format given as a number", "health --format 1", "--format: \"1\" is not one of table or json"},
        {"metrics log choice given as a number", "metrics --log 0", "--log: \"0\" is not one of errors, all or none"},
        {"empty machine path of health", "health --machine ''", "--machine: the path is empty"},
        {"log file in a missing directory", query + "--log-file " + m_dir + "/none/log.jsonl",
         "cannot write log file " + m_dir + "/none/log.jsonl: No such file or directory"},
        {"log file that is a directory", query + "--log-file " + m_dir, "cannot write log file " + m_dir},
        {"log file that is a FIFO nobody reads", query + "--log-file " + fifo,
         "cannot write log file " + fifo + ": No such device or address"},
    };
    for (const Case& c : cases) {
        const CommandResult result = run(c.arguments);
        EXPECT_EQ(result.status, 2) << c.label;
        EXPECT_EQ(result.out, "") << c.label;
        EXPECT_NE(result.err.find(c.messagePart), std::string::npos) << c.label << "\n" << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.label << "\n" << result.err;
    }

    // A log file that opens but takes no line is found when the lines are
    // written, after the query: the document went out as it was made, whole.
    const CommandResult full = run(query + "--format json --log-file /dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "varnok: cannot write log file /dev/full: No space left on device\n");
    EXPECT_TRUE(nlohmann::json::accept(full.out)) << full.out;
    EXPECT_EQ(full.out, run(query + "--format json").out);
}

// Bytes of the input quoted in a message are shown as \xNN when they are not
// printable: a NUL does not cut the line short, and the line stays UTF-8.
TEST_F(VarnokCommand, MessagesShowUnprintableBytesEscaped) {
    // Left open on purpose: each case that uses it adds one more field and the closing brace.
    const std::string machineHead = R"({"adapters": [], )";
    struct Case {
        const char* label;
        std::string arguments;
        std::string messagePart;
    } cases[] = {
        {"byte 89h in a MOF file", "query A --schema " + write("b.mof", "class A {\n  \x89PNG\n};\n"),
         "b.mof:2:3: unexpected character '\\x89'"},
        {"NUL in a MOF file", "query A --schema " + write("n.mof", std::string("class A {\0 };\n", 14)),
         "n.mof:1:10: unexpected character '\\x00'"},
        {"unknown escape of a control byte", "query A --schema " + write("e.mof", "[D(\"a\\\x01\")] class A { };\n"),
         "unknown escape \\\\x01"},
        {"invalid UTF-8 in a machine file",
         "query A --machine " + write("u.json", machineHead + "\"x\xED\xA0\x80\": 1}"), "u.json: invalid JSON: "},
        {"NUL written as an escape in a field name",
         "query A --machine " + write("k.json", machineHead + R"("x\u0000y": 1})"), "x\\x00y: unknown field"},
        {"control byte in a host class name",
         "query A --machine " + write("h.json", machineHead + R"("hostInstances": {"No\u0001Such": [{}]}})"),
         "unknown class No\\x01Such"},
        {"class name on the command line", "query $(printf 'Q\\211\\001')", "unknown class Q\\x89\\x01"},
    };
    for (const Case& c : cases) {
        const CommandResult result = run(c.arguments);
        EXPECT_EQ(result.status, 2) << c.label;
        EXPECT_NE(result.err.find(c.messagePart), std::string::npos) << c.label << "\n" << result.err;
        // Below, size() - 1 would wrap round for an empty text. The final newline is taken off
        // before printable() sees the message and put back for the comparison.
        ASSERT_FALSE(result.err.empty()) << c.label;
        EXPECT_EQ(varnok::host::printable(result.err.substr(0, result.err.size() - 1)) + "\n", result.err) << c.label;
    }
}

TEST_F(VarnokCommand, VersionComesFromThePlugin) {
    const CommandResult result = run("--version");
    EXPECT_EQ(result.status, 0);
    // The whole of stdout is compared, so a further line or a missing newline fails too.
    EXPECT_EQ(result.out, "Varnok Collector 1.0\n");
}

TEST_F(VarnokCommand, ClassesMarksTheServedOnes) {
    const CommandResult result = run("classes");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("* QRVSG_IDESMARTAttrib\n"), std::string::npos);
    EXPECT_NE(result.out.find("  QRVSG_ATADevice\n"), std::string::npos);
    // The built-in schema lists its classes without reading the files of
    // most of them: the list is the one of the same files read in order.
    std::string schemaFiles;
    for (const varnok::cli::EmbeddedSchema& file : varnok::cli::builtInSchema())
        schemaFiles += " --schema " + write(std::string(file.name), std::string(file.text));
    const CommandResult read = run("classes" + schemaFiles);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(result.out, read.out);
    EXPECT_NE(read.out.find("* QRVSG_RDXUSBSensePageData\n"), std::string::npos);
}

TEST_F(VarnokCommand, LogFileHoldsEveryLineAsJson) {
    const std::string logFile = m_dir + "/log.jsonl";
    // With --log none nothing is asked for on stderr, yet the file must still get its lines: the
    // two choices are independent.
    const CommandResult result = run("query QRVSG_IDESMARTAttrib --log none --log-file " + logFile + " --machine " +
                           write("tape.json", kTapeMachine));
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(slurp(logFile));
    std::vector<nlohmann::json> entries;
    // Each line has to be a JSON document by itself; one that is not makes parse() throw, which
    // fails the test.
    for (std::string line; std::getline(lines, line);)
        entries.push_back(nlohmann::json::parse(line));
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0]["level"], 3);
    EXPECT_EQ(entries[0]["text"], "Calling collectSCSISenseData");
}

TEST_F(VarnokCommand, QueryEndedByAnExceptionKeepsStatusOneAndTheError) {
    // The page lists no parameters but states a length of 65532, and it is the stated length that
    // the collector's error is about.
    const std::string machine = write("long.json", R"({
      "adapters": [{"port": 2, "units": [
        {"id": "tape", "inquiry": {"peripheral": 1, "vendor": "QRVTAPE", "product": "LTO Gen 4 SCSI"},
         "logPages": [{"page": "0x31", "parameters": [], "pageLength": 65532}]}]}],
      "setupClasses": {"tapedrive": [{"unit": "tape"}]}})");
    const CommandResult result = run("query QRVSG_SCSISenseRawData --format json --machine " + machine);
    EXPECT_EQ(result.status, 1);
    // Unlike refused input, a query that breaks off still prints a whole document: an empty
    // instances list and an error member, which a successful query does not have.
    const nlohmann::json json = nlohmann::json::parse(result.out);
    EXPECT_TRUE(json["instances"].empty());
    EXPECT_TRUE(json.contains("error"));
    EXPECT_NE(result.err.find("Error length of sense page is larger than allocated buffer"), std::string::npos);
}

}  // namespace
