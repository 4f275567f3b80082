// The presentation of varnok health: wrapping, the device node beside the
// address, the JSON document's head, and the names suggested for a slip.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/embedded_resources.h"
#include "cli/health_report.h"
#include "cli/metrics.h"
#include "cli/options.h"
#include "tests/support/world.h"

namespace {

// Checks what the health command prints, from the wrapping of one text up to whole reports, and
// the hints for mistyped names. The report tests run the built-in machine through surveyDrives and
// assessDrives, then hand the same drives to the table, JSON and metrics writers and search the
// output. Device nodes have to be passed to surveyDrives, as the writers take them from its
// result. The wrapping and name tests need no machine and call their functions directly.
TEST(HealthTable, WrapsAtTheWidthAndKeepsWordsWhole) {
    typedef std::vector<std::string> Lines;
    // At width 8, "abc def ghi" breaks after "abc def", which takes 7 columns, because "ghi" would
    // bring it to 11. At width 4 the three blanks of "abc   def" all vanish at the break. The
    // UTF-8 text has 9 bytes but 5 columns, so it fits width 5. An empty text still gives one
    // empty line.
    const struct {
        const char* name;
        std::string text;
        std::size_t width;
        Lines lines;
    } cases[] = {
        {"fits", "Clean the drive.", 20, {"Clean the drive."}},
        {"exactly the width", "abc def", 7, {"abc def"}},
        {"breaks at the last blank that fits", "abc def ghi", 8, {"abc def", "ghi"}},
        {"a word longer than a line stays whole", "a verylongword b", 5, {"a", "verylongword", "b"}},
        {"runs of blanks inside a line stay", "a   b", 10, {"a   b"}},
        {"blanks where a line breaks go", "abc   def", 4, {"abc", "def"}},
        {"UTF-8 counts one column a character", "\xC3\xA4\xC3\xA4\xC3\xA4 \xC3\xA4", 5, {"\xC3\xA4\xC3\xA4\xC3\xA4 \xC3\xA4"}},
        {"nothing", "", 10, {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(varnok::cli::wrapped(c.text, c.width), c.lines) << c.name;
}

TEST(HealthTable, ColoursTheVerdictAndEachReasonBySeverity) {
    varnok::test::World world(varnok::cli::builtInMachine());
    const varnok::cli::Survey survey = varnok::cli::surveyDrives(world.host);
    const auto drives = varnok::cli::assessDrives(survey);
    std::ostringstream plain, colour;
    // The two settings are colour on or off and the width in columns.
    varnok::cli::writeHealthTable(plain, drives, {false, 80});
    varnok::cli::writeHealthTable(colour, drives, {true, 80});
    EXPECT_EQ(plain.str().find('\033'), std::string::npos);
    // The blanks after the reset code fill the severity to nine columns: FAILING takes 7 and 2
    // blanks, NOTE takes 4 and 5 blanks. The padding counts the letters and leaves the escape
    // bytes out.
    for (const char* coloured : {"  \033[1;31mFAILING\033[0m", "    \033[1;31mFAILING\033[0m  ",
                                 "    \033[33mWARNING\033[0m  ", "    \033[36mNOTE\033[0m     "})
        EXPECT_NE(colour.str().find(coloured), std::string::npos) << coloured;
}

// A live run's block devices: one a drive answers on is that drive's; the
// others are named after the drives, one the machine gave no reason for as
// returning nothing.
TEST(HealthTable, NamesTheBlockDevicesNoDriveAnswersOn) {
    varnok::test::World world(varnok::cli::builtInMachine());
    varnok::cli::MachineDrives machine;
    machine.live = true;
    machine.nodes = {{"ata:QRV-9Z8Y7X6W", "/dev/sdb"}};
    machine.blockDevices = {{"/dev/sdb", "scsi", "", ""},
                            {"/dev/sdc", "scsi", "", ""},
                            {"/dev/vda", "virtio", "virtio", "A virtio disk answers neither SCSI nor ATA commands."}};
    const varnok::cli::Survey survey = varnok::cli::surveyDrives(world.host, machine);
    ASSERT_EQ(survey.unread.size(), 2u);
    EXPECT_EQ(survey.unread[0].node, "/dev/sdc");
    EXPECT_EQ(survey.unread[0].code, "no-data");
    EXPECT_EQ(survey.unread[1].node, "/dev/vda");
    const auto drives = varnok::cli::assessDrives(survey);
    std::ostringstream table, json;
    varnok::cli::writeHealthTable(table, drives, {false, 80}, survey.unread);
    varnok::cli::writeHealthJson(json, drives, survey);
    EXPECT_NE(table.str().find("\nvirtio disk  "), std::string::npos) << table.str();
    EXPECT_NE(table.str().find("/dev/vda                     NOT READ\n"
                               "             A virtio disk answers neither SCSI nor ATA commands.\n"),
              std::string::npos)
        << table.str();
    // Narrower than a drive line: the unread devices' lines wrap as the drives' do.
    std::ostringstream narrow;
    varnok::cli::writeHealthTable(narrow, drives, {false, 40}, survey.unread);
    EXPECT_NE(narrow.str().find("\nvirtio disk\n  /dev/vda  NOT READ\n"
                                "             A virtio disk answers\n"),
              std::string::npos)
        << narrow.str();
    std::istringstream narrowLines(narrow.str());
    for (std::string line; std::getline(narrowLines, line);)
        EXPECT_LE(line.size(), 40u) << line;
    const nlohmann::json report = nlohmann::json::parse(json.str());
    ASSERT_EQ(report["unread"].size(), 2u);
    EXPECT_EQ(report["unread"][1], nlohmann::json({{"node", "/dev/vda"}, {"kind", "virtio"}, {"code", "virtio"},
                                                   {"text", "A virtio disk answers neither SCSI nor ATA commands."}}));
    // The simulated machine's report has no such member.
    std::ostringstream simulated;
    varnok::cli::writeHealthJson(simulated, drives, varnok::cli::surveyDrives(world.host));
    EXPECT_FALSE(nlohmann::json::parse(simulated.str()).contains("unread"));
}

TEST(HealthTable, ShowsTheDeviceNodeBesideTheAddress) {
    varnok::test::World world(varnok::cli::builtInMachine());
    varnok::cli::MachineDrives machine;
    machine.nodes = {{"scsi:Port:2|Target:5|Bus:0|Lun:0", "/dev/nst0"}, {"ata:QRV-9Z8Y7X6W", "/dev/sdb"}};
    const varnok::cli::Survey survey = varnok::cli::surveyDrives(world.host, machine);
    const auto drives = varnok::cli::assessDrives(survey);
    std::ostringstream table, json, metrics;
    // Wide enough for one line per drive.
    varnok::cli::writeHealthTable(table, drives, {false, 120});
    varnok::cli::writeHealthJson(json, drives, survey);
    varnok::cli::writeMetrics(metrics, survey, drives);

    std::istringstream lines(table.str());
    std::vector<std::string> driveLines;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("    ", 0) != 0)
            driveLines.push_back(line);
    ASSERT_EQ(driveLines.size(), 6u);
    // Identification, location, verdict: the location column holds the node.
    const std::vector<std::string> locations = {"Port:2|Target:5|Bus:0|Lun:0 /dev/nst0", "Port:2|Target:3|Bus:0|Lun:0",
                                                "Port:3|Target:0|Bus:0|Lun:0", "-", "/dev/sdb", "-"};
    const std::size_t column = driveLines[0].find(locations[0]);
    ASSERT_NE(column, std::string::npos) << driveLines[0];
    for (std::size_t i = 0; i < driveLines.size(); ++i) {
        EXPECT_EQ(driveLines[i].find(locations[i] + " "), column) << driveLines[i];
        EXPECT_EQ(driveLines[i].find_first_of("PWFU", column + locations[0].size()), column + locations[0].size() + 2)
            << driveLines[i];
    }

    const nlohmann::json report = nlohmann::json::parse(json.str());
    std::vector<std::string> withNode;
    for (const auto& device : report["devices"])
        if (device.contains("node"))
            withNode.push_back(device["id"].get<std::string>() + " " + device["node"].get<std::string>());
    EXPECT_EQ(withNode, (std::vector<std::string>{"scsi:Port:2|Target:5|Bus:0|Lun:0 /dev/nst0", "ata:QRV-9Z8Y7X6W /dev/sdb"}));

    EXPECT_NE(metrics.str().find("varnok_device_info{device=\"ata:QRV-9Z8Y7X6W\",kind=\"ata\",model=\"QRV Disk 1TB\","
                                 "serial=\"QRV-9Z8Y7X6W\",node=\"/dev/sdb\"} 1\n"),
              std::string::npos);
    EXPECT_NE(metrics.str().find("varnok_device_info{device=\"ata:QRV-4A1B2C3D\",kind=\"ata\",model=\"QRV Disk 500GB\","
                                 "serial=\"QRV-4A1B2C3D\"} 1\n"),
              std::string::npos);
}

TEST(NearestNames, SuggestOnlyWhatLooksLikeASlip) {
    const std::vector<std::string> names = {"query", "classes", "health", "metrics"};
    typedef std::vector<std::string> Names;
    // A changed case, a missing letter and two swapped letters count as slips, while an unrelated
    // or empty word gets no name.
    const struct {
        std::string word;
        Names nearest;
    } cases[] = {
        {"helth", {"health"}},
        {"HEALTH", {"health"}},
        {"metric", {"metrics"}},
        {"clases", {"classes"}},
        {"qeury", {"query"}},
        {"backup", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(varnok::cli::nearestNames(c.word, names), c.nearest) << c.word;
    // One missing letter finds its class, and the longer names that share the same beginning stay
    // out.
    EXPECT_EQ(varnok::cli::nearestNames("QRVSG_IDESMARTAtrib", {"QRVSG_IDESMARTAttrib", "QRVSG_IDESMARTError",
                                                                "QRVSG_IDESMARTErrorLog"}),
              Names{"QRVSG_IDESMARTAttrib"});
    // The text starts with a colon so that it can be put straight after a message, and is empty
    // when no name is near.
    EXPECT_EQ(varnok::cli::suggestion("helth", names), ": did you mean health?");
    EXPECT_EQ(varnok::cli::suggestion("backup", names), "");
}

}  // namespace
