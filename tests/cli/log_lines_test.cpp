// The log lines that health and metrics read back (collector/log_lines.h,
// read with collector/log_line_readers.h):
// for each, a machine on which the collector writes it, and the fact the
// reader takes from the line the collector wrote is the one the machine
// holds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "collector/log_line_readers.h"
#include "tests/support/world.h"

namespace {

using nlohmann::json;
namespace logline = varnok::collector::logline;

json tapeUnit(const char* product = "LTO Gen 4 SCSI", json faults = json::array()) {
    return {{"id", "tape"},
            {"target", 5},
            {"inquiry", {{"peripheral", 1}, {"vendor", "QRVTAPE"}, {"product", product}, {"revision", "H58S"}}},
            {"logPages", json::array({{{"page", "0x2e"}, {"parameters", json::array({{{"code", 1}, {"hex", "00"}}})}}})},
            {"faults", faults}};
}

json unclaimed(json unit) {
    unit["claimed"] = false;
    return unit;
}

json tapeMachine(json unit, bool withNode = true) {
    json machine = {{"adapters", json::array({{{"port", 2}, {"busType", 1}, {"units", json::array({unit})}}})}};
    if (withNode)
        machine["setupClasses"] = {{"tapedrive", json::array({{{"unit", "tape"}}})}};
    return machine;
}

json diskMachine(json faults = json::array(), json adapterFaults = json::object()) {
    json disk = {{"id", "disk"},
                 {"target", 1},
                 {"inquiry", {{"vendor", "QRV"}, {"product", "Disk 2TB"}}},
                 {"ata", {{"serial", "QRV-DISK-0001"}, {"model", "QRV Disk 2TB"}}},
                 {"faults", faults}};
    json adapter = {{"port", 0}, {"busType", 3}, {"units", json::array({disk})}};
    if (!adapterFaults.empty())
        adapter["faults"] = adapterFaults;
    return {{"adapters", json::array({adapter})}, {"setupClasses", {{"diskdrive", json::array({{{"unit", "disk"}}})}}}};
}

// The first line that test accepts, or none.
std::optional<std::string> lineWhere(const std::vector<std::string>& lines,
                                     const std::function<bool(const std::string&)>& test) {
    for (const std::string& line : lines)
        if (test(line))
            return line;
    return std::nullopt;
}

struct LogLineCase {
    const char* name;
    json machine;
    const char* className;
    // Finds the line in the log and checks what the reader takes from it.
    std::function<void(const std::vector<std::string>& lines)> check;
};

std::function<void(const std::vector<std::string>&)> has(const char* text) {
    return [text](const std::vector<std::string>& lines) {
        EXPECT_TRUE(lineWhere(lines, [text](const std::string& line) { return line == text; })) << text;
    };
}

const char* const kRaw = "QRVSG_SCSISenseRawData";
const char* const kAttributes = "QRVSG_IDESMARTAttrib";

std::vector<LogLineCase> logLineCases() {
    const json tape = tapeMachine(tapeUnit());
    return {
        {"SenseCollectorCalled", tape, kRaw, has(logline::kSenseCollectorCalled)},
        {"SmartCollectorCalled", tape, kRaw, has(logline::kSmartCollectorCalled)},
        {"SweepStarts", tape, kRaw, has(logline::kSweepStarts)},
        {"SweepDelivers", tape, kRaw, has(logline::kSweepDelivers)},
        {"SmartWalkStarts", diskMachine(), kAttributes, has(logline::kSmartWalkStarts)},
        {"TapeRead", tape, kRaw, has(logline::kTapeRead)},
        {"DriveSkipped", tapeMachine(tapeUnit("Other Tape")), kRaw, has(logline::kDriveSkipped)},
        {"DriverlessFound", tapeMachine(unclaimed(tapeUnit()), false), kRaw, has(logline::kDriverlessFound)},
        {"PageListAsked", tape, kRaw, has(logline::kPageListAsked)},
        {"PageListFailed", tapeMachine(tapeUnit("LTO Gen 4 SCSI", {{{"command", "logSense"}, {"page", 0}, {"error", 31}}})),
         kRaw, has(logline::kPageListFailed)},
        {"PageFailed",
         tapeMachine(tapeUnit("LTO Gen 4 SCSI", {{{"command", "logSense"}, {"page", 0x2e}, {"error", 31}}})), kRaw,
         has(logline::kPageFailed)},
        {"PageAsked", tape, kRaw,
         [](const std::vector<std::string>& lines) {
             const auto line = lineWhere(lines, [](const std::string& l) { return l == logline::pageAsked(0x2e); });
             ASSERT_TRUE(line);
             EXPECT_EQ(logline::readPageAsked(*line), 0x2eu);
             EXPECT_EQ(logline::readPageAsked(logline::pageAsked(0)), 0u);
         }},
        {"AddressAndIdentification", tape, kRaw,
         [](const std::vector<std::string>& lines) {
             const auto summary = lineWhere(lines, [](const std::string& l) {
                 return l.find(logline::addressLines(2, 0, 5, 0)) != std::string::npos;
             });
             ASSERT_TRUE(summary);
             EXPECT_TRUE(logline::isDriveSummary(*summary));
             EXPECT_TRUE(logline::holdsIdentification(*summary));
             const auto address = logline::readAddressLines(*summary);
             ASSERT_TRUE(address);
             EXPECT_EQ(std::vector<unsigned>({address->port, address->bus, address->target, address->lun}),
                       std::vector<unsigned>({2, 0, 5, 0}));
             EXPECT_EQ(logline::readProduct(*summary), "LTO Gen 4 SCSI  ");
         }},
        {"ControlFailed",
         tapeMachine(tapeUnit("LTO Gen 4 SCSI", {{{"command", "logSense"}, {"page", 0x2e}, {"error", 31}}})), kRaw,
         [](const std::vector<std::string>& lines) {
             const std::string written = logline::controlFailed("IOCTL_SCSI_PASS_THROUGH", 31);
             const auto line = lineWhere(lines, [&](const std::string& l) { return l == written; });
             ASSERT_TRUE(line) << written;
             EXPECT_TRUE(logline::isCommandFailure(*line));
             EXPECT_EQ(logline::commandFailureText(*line), "IOCTL_SCSI_PASS_THROUGH error. Error Code: 31");
         }},
        {"SenseData",
         tapeMachine(tapeUnit("LTO Gen 4 SCSI",
                              {{{"command", "logSense"}, {"page", 0x2e}, {"status", 2}, {"sense", {3, 0x11, 0}}}})),
         kRaw,
         [](const std::vector<std::string>& lines) {
             const auto line = lineWhere(lines, [](const std::string& l) { return l == logline::senseData(3, 0x11, 0); });
             ASSERT_TRUE(line);
             EXPECT_TRUE(logline::isCommandFailure(*line));
             EXPECT_EQ(logline::commandFailureText(*line), "SCSI Sense Data: 3 17 0");
         }},
        {"BusTypePassed", diskMachine(), kAttributes,
         [](const std::vector<std::string>& lines) {
             const auto line = lineWhere(lines, [](const std::string& l) { return logline::readBusTypePassed(l).has_value(); });
             ASSERT_TRUE(line);
             EXPECT_EQ(logline::readBusTypePassed(*line), 3u);
             EXPECT_NE(line->find(" BusType: 3\n"), std::string::npos) << *line;
         }},
        {"BusTypeFailed", diskMachine(json::array(), {{"queryPropertyError", 5}}), kAttributes,
         [](const std::vector<std::string>& lines) {
             const auto line = lineWhere(lines, logline::isBusTypeFailed);
             ASSERT_TRUE(line);
             const std::string written = logline::busTypeFailed(5, 0);  // the reply's address differs
             EXPECT_EQ(line->rfind(written.substr(0, written.size() - 2), 0), 0u) << *line;
         }},
        {"AtaCommandFailed", diskMachine({{{"command", "smartStatus"}, {"error", 31}}}), kAttributes,
         [](const std::vector<std::string>& lines) {
             const auto line = lineWhere(lines, [](const std::string& l) { return l == logline::ataCommandFailed(0xda, 31); });
             ASSERT_TRUE(line);
             const auto failure = logline::readAtaFailure(*line);
             ASSERT_TRUE(failure);
             EXPECT_EQ(failure->features, 0xdau);
             EXPECT_EQ(failure->error, 31u);
         }},
        {"IdentifyFailed", diskMachine({{{"command", "identify"}, {"error", 1}}}), kAttributes,
         [](const std::vector<std::string>& lines) {
             const auto line = lineWhere(lines, [](const std::string& l) { return l == logline::ataCommandFailed(0, 1); });
             ASSERT_TRUE(line);
             const auto failure = logline::readAtaFailure(*line);
             ASSERT_TRUE(failure);
             EXPECT_EQ(failure->features, 0u);
             EXPECT_EQ(failure->error, 1u);
         }},
        {"ReadLogFailed", diskMachine({{{"command", "readLog"}, {"error", 5}}}), "QRVSG_IDESMARTErrorLog",
         [](const std::vector<std::string>& lines) {
             const auto line = lineWhere(lines, [](const std::string& l) { return l == logline::readLogFailed(5); });
             ASSERT_TRUE(line);
             const auto failure = logline::readAtaFailure(*line);
             ASSERT_TRUE(failure);
             EXPECT_FALSE(failure->features);
             EXPECT_EQ(failure->error, 5u);
         }},
    };
}

class CollectorLogLine : public ::testing::TestWithParam<LogLineCase> {};

TEST_P(CollectorLogLine, TheCollectorWritesItAndTheReaderTakesItsFact) {
    const LogLineCase& c = GetParam();
    varnok::test::World world(c.machine.dump());
    world.query(c.className);
    c.check(world.log());
}

INSTANTIATE_TEST_SUITE_P(Lines, CollectorLogLine, ::testing::ValuesIn(logLineCases()),
                         [](const ::testing::TestParamInfo<LogLineCase>& info) { return info.param.name; });

// The lines with facts, written and read back apart from the collector: the
// reader refuses what its writer does not write.
TEST(CollectorLogLines, ReadersRefuseOtherLines) {
    EXPECT_FALSE(logline::readPageAsked("Requesting Log Sense Page: "));
    EXPECT_FALSE(logline::readPageAsked("Requesting Log Sense Page: 2g"));
    EXPECT_FALSE(logline::readAddressLines("SCSI Host Adapter: 2\nSCSI Bus: x"));
    EXPECT_FALSE(logline::readAtaFailure("ATA command returned fail: 1"));
    EXPECT_FALSE(logline::readAtaFailure("ATA 0xcommand returned fail: 1"));
    EXPECT_FALSE(logline::readBusTypePassed("Get Bus Type Passed:  12"));
    EXPECT_FALSE(logline::isCommandFailure("Exiting scsiPassThrough::execSCSIPassThrough()"));
    EXPECT_TRUE(logline::isCommandFailure(
        logline::notSent("Invalid device handler", "Exiting scsiPassThrough::execSCSIPassThrough()")));
}

}  // namespace
