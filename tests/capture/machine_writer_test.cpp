// The machine description writer: what it writes loads back as the
// description it was given, so that a machine written out answers every
// query as the machine it came from.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/output.h"
#include "collector/served_classes.h"
#include "os/capture/machine_writer.h"
#include "os/sim/json_writer.h"
#include "os/sim/machine_description.h"
#include "os/sim/sim_machine.h"
#include "tests/support/world.h"

namespace varnok::capture {
namespace {

// Takes machine descriptions through the parser and the writer and compares what comes out, both
// as text and as query answers. Descriptions reach the tests as JSON text, either from the source
// tree through readSource() or from a literal, and answers() turns such a text into one long
// string that two machines can be compared by. Text compared with text shows that writing is
// stable, while answers and field searches show that nothing was lost on the first pass. A file
// that cannot be opened comes back as an empty string, so it shows up later, when the text is
// parsed.
std::string readSource(const std::string& path) {
    std::ifstream in(std::string(VARNOK_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One world takes all the queries in turn, so state that one query leaves in the machine is part
// of what is compared, and the order of the classes must be the same for both machines.
std::string answers(const std::string& machineJson) {
    test::World world(machineJson);
    std::ostringstream all;
    for (const std::string& className : collector::servedClasses()) {
        cli::writeJson(all, className, world.query(className));
        for (const std::string& line : world.log()) all << line << "\n";
    }
    // These two are queried by name in addition to the served classes, so that the description's
    // hostInstances are compared too. Their log lines are not taken in.
    for (const char* hostClass : {"QRVSG_ATADevice", "QRVSG_SCSIDevice"}) cli::writeJson(all, hostClass, world.query(hostClass));
    return all.str();
}

class WrittenMachine : public ::testing::TestWithParam<const char*> {};

// Written once and read back, a machine writes the same text again, and
// answers every served class (instances and log lines) as the original did.
TEST_P(WrittenMachine, AnswersAsTheOriginal) {
    const std::string original = readSource(GetParam());
    const std::string written = writeMachineDescription(sim::parseMachineDescription(original));
    // Stability alone would not notice a field that the first write dropped, since it would be
    // absent from both texts. The comparison of answers below catches such a loss where the field
    // changes an answer.
    EXPECT_EQ(writeMachineDescription(sim::parseMachineDescription(written)), written);
    EXPECT_EQ(answers(written), answers(original));
}

// The paths hold slashes and dots, which a gtest name may not, hence the name function. It knows
// index 0 and calls everything else everyVerdict, so a third machine needs a name of its own:
// gtest wants the names of a suite to be distinct.
INSTANTIATE_TEST_SUITE_P(Machines, WrittenMachine,
                         ::testing::Values("machines/sample.json", "tests/cli/machines/every-verdict.json"),
                         [](const auto& info) { return info.index == 0 ? std::string("sample") : std::string("everyVerdict"); });

// Every field the loader knows, each away from its default, comes back as given.
TEST(MachineWriter, KeepsEveryFieldAwayFromItsDefault) {
    const std::string machine = R"({
 "capture": {"anonymized": true, "notes": ["a note"]},
 "machineType": "6120", "systemDirectory": "D:\\W\\s32", "windowsDirectory": "D:\\W",
 "environment": {"SystemRoot": "D:\\W", "X": "y"},
 "adapters": [{"port": 4, "busType": 3, "buses": 2, "inquiryDataHex": "01 02",
   "faults": {"openError": 5, "inquiryDataError": {"error": 6, "times": 2}, "queryPropertyError": 7},
   "units": [{"id": "u", "bus": 1, "target": 2, "lun": 3, "claimed": false, "inquiry": {"hex": "01 00 05"},
     "logPages": [{"hex": "2e 00 00 00"}], "serial": "U-77",
     "ata": {"serial": "S", "model": "M", "firmware": "F", "smartStatus": [1, 2],
             "attributes": [{"id": 9, "flags": 50, "value": 98, "worst": 97, "raw": [1, 2, 3, 4, 5, 6], "threshold": 5}],
             "offlineCollectionStatus": 130, "selftestExecutionStatus": 1,
             "errorLog": {"index": 1, "count": 3, "structures": [{"slot": 0, "error": {"errorReg": 64, "lifeHours": 9},
                          "commands": [{"command": 200, "timestampMs": 7}]}]}},
     "faults": [{"command": "logSense", "status": 2, "sense": [6, 41, 0], "times": 2, "page": 46},
                {"command": "identify", "error": 121}, {"command": "passThrough", "transferred": 12, "times": 1}]}]}],
 "setupClasses": {"tapedrive": [{"unit": "u", "instanceId": "SCSI\\X", "deviceNumber": 3,
                                 "faults": {"openError": 5, "getAddressError": 1, "deviceIdError": 2}}],
                  "diskdrive": []},
 "services": [{"name": "svc", "binaryPath": "\\SystemRoot\\x.sys", "faults": {"openError": 5, "configError": 6}}],
 "registry": {"System\\CurrentControlSet\\Services\\svc": {"ImagePath": "x"}},
 "files": [{"path": "C:\\x.sys", "fileVersion": "1.2", "companyName": "C", "versionResource": false,
            "onlyWithoutRedirection": true}],
 "faults": {"scmOpenError": 5, "enumServicesError": 6, "getClassDevsError": 7, "wow64": false, "virtualAllocFails": true},
 "hostInstances": {"QRVSG_ATADevice": [{"serialNum": "S\u00ff\u0001", "n": -3, "b": true}]}
})";
    const std::string once = writeMachineDescription(sim::parseMachineDescription(machine));
    for (const char* field :
         {"\"anonymized\": true", "\"a note\"", "\"6120\"", "\"D:\\\\W\\\\s32\"", "\"X\": \"y\"", "\"buses\": 2",
          "\"inquiryDataHex\": \"01 02\"", "\"queryPropertyError\": 7", "\"transferred\": 12", "\"claimed\": false", "\"hex\": \"01 00 05\"",
          "\"hex\": \"2e 00 00 00\"", "\"serial\": \"U-77\"", "\"smartStatus\": [1, 2]", "\"raw\": [1, 2, 3, 4, 5, 6]",
          "\"offlineCollectionStatus\": 130", "\"lifeHours\": 9", "\"timestampMs\": 7", "\"sense\": [6, 41, 0]",
          "\"times\": 2", "\"page\": 46", "\"error\": 121", "\"deviceNumber\": 3", "\"deviceIdError\": 2",
          "\"configError\": 6", "\"ImagePath\": \"x\"", "\"versionResource\": false",
          "\"onlyWithoutRedirection\": true", "\"wow64\": false", "\"virtualAllocFails\": true",
          "\"serialNum\": \"S\u00ff\\u0001\"", "\"n\": -3", "\"b\": true"})
        EXPECT_NE(once.find(field), std::string::npos) << field << " missing from\n" << once;
    EXPECT_EQ(writeMachineDescription(sim::parseMachineDescription(once)), once);
    const sim::MachineDescription back = sim::parseMachineDescription(once);
    ASSERT_TRUE(back.adapters.at(0).inquiryDataError.has_value());
    EXPECT_EQ(back.adapters[0].inquiryDataError->error, 6u);
    EXPECT_EQ(back.adapters[0].inquiryDataError->times, 2u);
    EXPECT_FALSE(back.adapters[0].openError->times.has_value());
}

TEST(MachineWriter, StringsAreValidJsonWhateverTheirBytes) {
    EXPECT_EQ(sim::jsonString(std::string("a\"b\\c\x01\x7f", 7)), "\"a\\\"b\\\\c\\u0001\\u007f\"");
    // A well-formed sequence stays; a lone continuation byte and a cut-short
    // sequence become the code points of their values.
    EXPECT_EQ(sim::jsonString("\xc3\xa9|\x80|\xe2\x82"), "\"\xc3\xa9|\\u0080|\\u00e2\\u0082\"");
    EXPECT_EQ(sim::jsonString(std::string("\0", 1)), "\"\\u0000\"");
}

}  // namespace
}  // namespace varnok::capture
