// varnok health: every rule of the rule table on a small machine that shows
// it, the verdict it leads to, and the exit bits.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/health.h"
#include "cli/health_report.h"
#include "cli/page_parameters.h"
#include "tests/support/world.h"

namespace {

using nlohmann::json;
using varnok::cli::DriveHealth;
using varnok::cli::Verdict;

// --- machine parts ------------------------------------------------------------

json attribute(int id, const char* flags, int value, int worst, int threshold, json raw = 0) {
    // Builds small simulated machines as JSON, runs them through the survey and the assessment,
    // and checks verdicts, reasons and exit bits. The helpers work from the inside out: attributes
    // and log pages go into a disk or tape, machineWith puts that behind an adapter, and World
    // takes the dumped text. The base parts are healthy, so a test changes one detail and expects
    // just the reasons that follow from it. Most tests then go through surveyDrives and
    // assessDrives; a few fill a Drive, a Survey or a log page by hand.
    return {{"id", id}, {"flags", flags}, {"value", value}, {"worst", worst}, {"threshold", threshold}, {"raw", raw}};
}

// The baseline must give no reason at all: values are above their thresholds, and the raw counts
// of 5, 197 and 198 are zero through the default argument. The lowest bit of the flags marks a
// pre-failure attribute, so 1 and 5 are of that kind and 194, 197 and 198 are not. Attribute 194
// gives its raw value as six bytes, 35 in the lowest.
json healthyAttributes() {
    return json::array({attribute(1, "0x000f", 100, 100, 6), attribute(5, "0x0033", 100, 100, 36),
                        attribute(194, "0x0022", 35, 40, 0, json::array({35, 0, 0, 0, 0, 0})),
                        attribute(197, "0x0012", 100, 100, 0), attribute(198, "0x0010", 100, 100, 0)});
}

// The id "disk" is the name machineWith refers to in setupClasses, and the serial number is the
// one inside kDisk; they have to change together.
json ataDisk(json attributes = healthyAttributes()) {
    return {{"id", "disk"},
            {"target", 0},
            {"inquiry", {{"vendor", "QRV"}, {"product", "Disk 2TB"}}},
            {"ata", {{"serial", "QRV-DISK-0001"}, {"model", "QRV Disk 2TB"}, {"attributes", attributes}}}};
}

json parameter(int code, const char* hex) { return {{"code", code}, {"hex", hex}}; }

// The TapeAlert page with the flags 01h..40h, the listed ones set.
json tapeAlertPage(std::set<int> set = {}) {
    // All 64 flags are present whatever the set holds, one byte each, so a clear flag is reported
    // as 00 instead of being absent.
    json parameters = json::array();
    for (int flag = 1; flag <= 0x40; ++flag)
        parameters.push_back(parameter(flag, set.count(flag) ? "01" : "00"));
    return {{"page", "0x2e"}, {"parameters", parameters}};
}

// Parameter 3 is the corrected count, 7 here, and parameter 6 the uncorrected one. The latter is
// passed as hex text so that a case can choose its width as well as its value; four and eight
// bytes are both used.
json counterPage(const char* page, const char* uncorrected) {
    return {{"page", page},
            {"parameters", json::array({parameter(0, "00 00 00 04"), parameter(3, "00 00 00 07"),
                                        parameter(6, uncorrected)})}};
}

// These pages must trip no rule: no uncorrected errors, no request for cleaning, 35 degrees (23h)
// against a reference of 55 (37h), and no alert flag set.
json healthyPages() {
    return json::array({counterPage("0x02", "00 00 00 00"), counterPage("0x03", "00 00 00 00"),
                        json{{"page", "0x0c"}, {"parameters", json::array({parameter(0x100, "00")})}},
                        json{{"page", "0x0d"}, {"parameters", json::array({parameter(0, "00 23"), parameter(1, "00 37")})}},
                        tapeAlertPage()});
}

// The product text matters: with "LTO Gen 4 SCSI" the collector reads the drive's pages, while the
// cases that replace it with another name expect the drive to stay unread.
json tapeDrive(json pages = healthyPages()) {
    return {{"id", "tape"},
            {"target", 5},
            {"inquiry", {{"peripheral", 1}, {"vendor", "QRVTAPE"}, {"product", "LTO Gen 4 SCSI"}, {"revision", "H58S"}}},
            {"logPages", pages}};
}

// The ids the survey gives the two drives. The tape's address repeats the port from machineWith
// and the target from tapeDrive, so a change there has to be made here too.
const char* const kDisk = "ata:QRV-DISK-0001";
const char* const kTape = "scsi:Port:2|Target:5|Bus:0|Lun:0";

// A null part is left out together with its adapter and its device class. The disk always sits at
// port 0 on bus type 3, which is ATA, and the tape at port 2 on bus type 1.
json machineWith(const json& disk, const json& tape) {
    json machine = {{"adapters", json::array()}, {"setupClasses", json::object()}};
    if (!disk.is_null()) {
        machine["adapters"].push_back({{"port", 0}, {"busType", 3}, {"units", json::array({disk})}});
        machine["setupClasses"]["diskdrive"] = json::array({{{"unit", "disk"}}});
    }
    if (!tape.is_null()) {
        machine["adapters"].push_back({{"port", 2}, {"busType", 1}, {"units", json::array({tape})}});
        machine["setupClasses"]["tapedrive"] = json::array({{{"unit", "tape"}}});
    }
    return machine;
}

// The nullptr turns into a JSON null, which machineWith takes as no drive.
json diskMachine(const json& disk) { return machineWith(disk, nullptr); }
json tapeMachine(const json& tape) { return machineWith(nullptr, tape); }

// The list is taken by value, so the caller's list stays as it was and calls can be nested to
// change several attributes. An id that is not in the list changes nothing.
json withAttribute(json attributes, const json& replacement) {
    for (json& entry : attributes)
        if (entry["id"] == replacement["id"])
            entry = replacement;
    return attributes;
}

// One structure is made for each power-on hour given, starting at slot 0. The count is independent
// of how many there are, so a log can claim more errors than it has records for.
json errorLog(int index, int count, std::vector<int> lifeHours) {
    json structures = json::array();
    for (std::size_t slot = 0; slot < lifeHours.size(); ++slot)
        structures.push_back({{"slot", slot}, {"error", {{"errorReg", "0x40"}, {"status", "0x51"}, {"lifeHours", lifeHours[slot]}}}});
    return {{"index", index}, {"count", count}, {"structures", structures}};
}

// A disk that the host lists as well. The model ends in two blanks on purpose: the identification
// test expects them to be dropped.
json knownDisk() {
    json machine = diskMachine(ataDisk());
    machine["hostInstances"] = {{"QRVSG_ATADevice", json::array({{{"serialNum", "QRV-DISK-0001"}, {"model", "QRV Disk 2TB  "}}})}};
    return machine;
}

// Sets one member of the ata part, adding it if the healthy disk has none, as with smartStatus and
// errorLog.
json diskWith(const char* field, json value) {
    json disk = ataDisk();
    disk["ata"][field] = value;
    return disk;
}

// Swaps the page with the same page code and leaves the others healthy, so that a reason can come
// from this page alone. A page whose code is not among the healthy ones would be dropped without a
// word.
json tapeWithPage(const json& page) {
    json pages = healthyPages();
    for (json& entry : pages)
        if (entry["page"] == page["page"])
            entry = page;
    return tapeDrive(pages);
}

// The healthy pages and page 2Fh with its exception parameter (ASC, ASCQ,
// then the most recent temperature).
json tapeWithExceptionPage(const char* hex) {
    json pages = healthyPages();
    pages.push_back({{"page", "0x2f"}, {"parameters", json::array({parameter(0, hex)})}});
    return tapeDrive(pages);
}

// --- the case table -------------------------------------------------------------

struct Expected {
    std::string id;
    Verdict verdict;
    // The order counts, because the test compares the whole list.
    std::vector<std::string> codes;  // reason codes, gravest first
};

struct HealthCase {
    std::string name;
    json machine;
    std::vector<Expected> drives;
};

std::vector<HealthCase> healthCases() {
    const json attributes = healthyAttributes();
    json lostDisk = ataDisk();
    lostDisk["faults"] = json::array({{{"command", "identify"}, {"error", 1}}});
    json knownLostDisk = diskMachine(lostDisk);
    knownLostDisk["hostInstances"] = {{"QRVSG_ATADevice", json::array({{{"serialNum", "QRV-DISK-0001"}, {"model", "QRV Disk 2TB"}}})}};
    json silentTape = tapeDrive();
    silentTape["faults"] = json::array({{{"command", "logSense"}, {"error", 1}}});
    json knownSilentTape = tapeMachine(silentTape);
    knownSilentTape["hostInstances"] = {{"QRVSG_SCSIDevice", json::array({{{"deviceId", "Port:2|Target:5|Bus:0|Lun:0"}}})}};
    json unlistedTape = tapeDrive();
    unlistedTape["inquiry"]["product"] = "Streamer 9";
    json knownUnlistedTape = tapeMachine(unlistedTape);
    knownUnlistedTape["hostInstances"] = knownSilentTape["hostInstances"];
    json longPageTape = tapeMachine(tapeDrive(json::array({{{"page", "0x31"}, {"parameters", json::array()}, {"pageLength", 65532}}})));
    longPageTape["hostInstances"] = knownSilentTape["hostInstances"];
    json readLogFails = ataDisk();
    readLogFails["faults"] = json::array({{{"command", "readLog"}, {"error", 1}}});
    json sectors = ataDisk(withAttribute(withAttribute(withAttribute(attributes, attribute(5, "0x0033", 100, 100, 36, 8)),
                                                       attribute(197, "0x0012", 100, 100, 0, 3)),
                                         attribute(198, "0x0010", 100, 100, 0, 1)));

    return {
        {"HealthyDiskAndTapeSayPassedAndNothingElse", machineWith(ataDisk(), tapeDrive()),
         {{kTape, Verdict::Passed, {}}, {kDisk, Verdict::Passed, {}}}},
        {"SmartStatusThresholdExceededIsFailing", diskMachine(diskWith("smartStatus", "exceeded")),
         {{kDisk, Verdict::Failing, {"smart-status"}}}},
        {"PreFailureAttributeAtItsThresholdIsFailing",
         diskMachine(ataDisk(withAttribute(attributes, attribute(1, "0x000f", 6, 6, 6)))),
         {{kDisk, Verdict::Failing, {"prefail-attribute"}}}},
        {"OldAgeAttributeBelowItsThresholdIsWarning",
         diskMachine(ataDisk(withAttribute(attributes, attribute(194, "0x0022", 30, 30, 45, json::array({35, 0, 0, 0, 0, 0}))))),
         {{kDisk, Verdict::Warning, {"oldage-attribute"}}}},
        {"ThresholdZeroAndInvalidValuesNeverTrip",
         diskMachine(ataDisk(withAttribute(withAttribute(attributes, attribute(197, "0x0013", 1, 1, 0)),
                                           attribute(1, "0x000f", 254, 254, 6)))),
         {{kDisk, Verdict::Passed, {}}}},
        {"WorstAtThresholdInThePastIsANote",
         diskMachine(ataDisk(withAttribute(attributes, attribute(1, "0x000f", 90, 6, 6)))),
         {{kDisk, Verdict::Passed, {"attribute-failed-before"}}}},
        {"ErrorLogEntriesAreWarning", diskMachine(diskWith("errorLog", errorLog(2, 2, {1200, 1250}))),
         {{kDisk, Verdict::Warning, {"error-log"}}}},
        {"ReallocatedPendingAndUncorrectableSectorsAreWarnings", diskMachine(sectors),
         {{kDisk, Verdict::Warning, {"reallocated-sectors", "pending-sectors", "uncorrectable-sectors"}}}},
        {"UnreadErrorLogIsUnknown", diskMachine(readLogFails), {{kDisk, Verdict::Unknown, {"error-log-unread"}}}},
        {"DiskWithoutSmartDataIsUnknown", knownLostDisk, {{kDisk, Verdict::Unknown, {"no-smart-data"}}}},
        {"CriticalTapeAlertIsFailing", tapeMachine(tapeWithPage(tapeAlertPage({0x04}))),
         {{kTape, Verdict::Failing, {"tapealert-critical"}}}},
        {"WarningTapeAlertIsWarning", tapeMachine(tapeWithPage(tapeAlertPage({0x01}))),
         {{kTape, Verdict::Warning, {"tapealert-warning"}}}},
        {"InformationalAndReservedTapeAlertsAreNotes", tapeMachine(tapeWithPage(tapeAlertPage({0x13, 0x3E}))),
         {{kTape, Verdict::Passed, {"tapealert-informational", "tapealert-informational"}}}},
        {"CleaningFlagsAndSequentialAccessPageAskForCleaning",
         tapeMachine(tapeDrive(json::array({json{{"page", "0x0c"}, {"parameters", json::array({parameter(0x100, "01")})}},
                                            tapeAlertPage({0x14, 0x15})}))),
         {{kTape, Verdict::Warning, {"cleaning-required"}}}},
        {"UncorrectedReadErrorsAreWarning", tapeMachine(tapeWithPage(counterPage("0x03", "00 00 00 02"))),
         {{kTape, Verdict::Warning, {"uncorrected-read-errors"}}}},
        {"UncorrectedWriteErrorsAreWarning", tapeMachine(tapeWithPage(counterPage("0x02", "00 00 00 00 00 00 00 01"))),
         {{kTape, Verdict::Warning, {"uncorrected-write-errors"}}}},
        {"TemperatureAboveTheReferenceIsWarning",
         tapeMachine(tapeWithPage({{"page", "0x0d"}, {"parameters", json::array({parameter(0, "00 38"), parameter(1, "00 37")})}})),
         {{kTape, Verdict::Warning, {"temperature-above-reference"}}}},
        {"TemperatureAtTheReferenceIsFine",
         tapeMachine(tapeWithPage({{"page", "0x0d"}, {"parameters", json::array({parameter(0, "00 37"), parameter(1, "00 37")})}})),
         {{kTape, Verdict::Passed, {}}}},
        {"FailurePredictionOnPage2FhIsFailing", tapeMachine(tapeWithExceptionPage("5d 00 23")),
         {{kTape, Verdict::Failing, {"failure-prediction"}}}},
        {"FailurePredictionMadeOnRequestIsFailingToo", tapeMachine(tapeWithExceptionPage("5d ff 23")),
         {{kTape, Verdict::Failing, {"failure-prediction"}}}},
        {"NoExceptionIsPassed", tapeMachine(tapeWithExceptionPage("00 00 23")), {{kTape, Verdict::Passed, {}}}},
        {"ExceptionPageAloneIsCheckedPage",
         tapeMachine(tapeDrive(json::array({{{"page", "0x2f"}, {"parameters", json::array({parameter(0, "0b 01 23")})}}}))),
         {{kTape, Verdict::Passed, {}}}},
        {"DriveWithoutTheCheckedPagesIsUnknown",
         tapeMachine(tapeDrive(json::array({{{"page", "0x31"}, {"parameters", json::array({parameter(1, "00 00 10 00")})}}}))),
         {{kTape, Verdict::Unknown, {"no-checked-pages"}}}},
        {"DriveWithoutLogPagesIsUnknown", knownSilentTape, {{kTape, Verdict::Unknown, {"no-log-pages"}}}},
        {"DriveTheCollectorDoesNotReadIsUnknown", knownUnlistedTape, {{kTape, Verdict::Unknown, {"not-read"}}}},
        {"QueryEndedByAnExceptionIsUnknown", longPageTape, {{kTape, Verdict::Unknown, {"no-log-pages", "query-failed"}}}},
    };
}

// GoogleTest finds this function through the type of its argument and prints the name instead of
// the raw bytes of the structure.
void PrintTo(const HealthCase& c, std::ostream* out) { *out << c.name; }

// The fixture has no state; each case builds its own World in the test body.
class HealthRule : public ::testing::TestWithParam<HealthCase> {};

TEST_P(HealthRule, GivesTheVerdictAndTheReasons) {
    const HealthCase& c = GetParam();
    varnok::test::World world(c.machine.dump());
    const varnok::cli::Survey survey = varnok::cli::surveyDrives(world.host);
    const std::vector<DriveHealth> drives = varnok::cli::assessDrives(survey);
    // This one has to stop the test, because the loop uses the same index for the expected drives.
    ASSERT_EQ(drives.size(), c.drives.size());
    for (std::size_t i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(drives[i].id, c.drives[i].id);
        EXPECT_EQ(drives[i].verdict, c.drives[i].verdict) << drives[i].id;
        std::vector<std::string> codes;
        std::string texts;
        // The codes are compared; the texts are gathered so that a failure shows what the reasons
        // said.
        for (const varnok::cli::Reason& reason : drives[i].reasons) {
            codes.push_back(reason.code);
            texts += reason.text + "\n";
        }
        EXPECT_EQ(codes, c.drives[i].codes) << texts;
    }
}

// The case's own name serves as the test's suffix, so names have to be unique and made of letters
// and digits, without blanks or hyphens.
INSTANTIATE_TEST_SUITE_P(Cases, HealthRule, ::testing::ValuesIn(healthCases()),
                         [](const ::testing::TestParamInfo<HealthCase>& info) { return info.param.name; });

TEST(HealthRules, EveryRuleOfTheTableHasACase) {
    // The ATA row of query-failed: HealthRules.QueryFailureOfSmart; query-ended-here, which needs the
    // collection run again: Command.OneBadDriveHidesNoOther.
    std::set<std::string> covered = {"query-failed", "query-ended-here"};
    for (const HealthCase& c : healthCases())
        for (const Expected& drive : c.drives)
            covered.insert(drive.codes.begin(), drive.codes.end());
    for (const varnok::cli::RuleRow& rule : varnok::cli::healthRules())
        EXPECT_TRUE(covered.count(rule.code)) << rule.code << " has no case";
}

// A drive without data says why, as far as the collector's log tells: the
// texts of no-smart-data, not-read and no-log-pages.
TEST(HealthRules, DrivesWithoutDataSayWhy) {
    json usbDisk = knownDisk();
    usbDisk["adapters"][0]["busType"] = 7;
    json failingDisk = knownDisk();
    failingDisk["adapters"][0]["units"][0]["faults"] = json::array({{{"command", "smartStatus"}, {"error", 31}}});
    // Two disks of one model, one on a USB adapter, one whose commands fail:
    // the log cannot tell which is which.
    json twins = failingDisk;
    json twin = ataDisk();
    twin["id"] = "twin";
    twin["ata"]["serial"] = "QRV-DISK-0002";
    twins["adapters"].push_back({{"port", 1}, {"busType", 7}, {"units", json::array({twin})}});
    twins["setupClasses"]["diskdrive"].push_back({{"unit", "twin"}});
    twins["hostInstances"]["QRVSG_ATADevice"].push_back({{"serialNum", "QRV-DISK-0002"}, {"model", "QRV Disk 2TB"}});

    const std::string tape = "Port:2|Target:5|Bus:0|Lun:0";
    json unlisted = tapeMachine(tapeDrive());
    unlisted["adapters"][0]["units"][0]["inquiry"]["product"] = "Streamer 9";
    unlisted["hostInstances"] = {{"QRVSG_SCSIDevice", json::array({{{"deviceId", tape}}})}};
    json refusing = tapeMachine(tapeDrive());
    refusing["adapters"][0]["units"][0]["faults"] =
        json::array({{{"command", "logSense"}, {"status", 2}, {"sense", {5, 0x24, 0}}}});
    refusing["hostInstances"] = unlisted["hostInstances"];
    json unreachable = tapeMachine(tapeDrive());
    unreachable["adapters"][0]["units"][0]["faults"] = json::array({{{"command", "logSense"}, {"error", 1}}});
    unreachable["hostInstances"] = unlisted["hostInstances"];
    json empty = tapeMachine(tapeDrive());
    empty["adapters"][0]["units"][0]["logPages"] = json::array({{{"hex", "00 00 00 00"}}});
    empty["hostInstances"] = unlisted["hostInstances"];

    const struct {
        const char* name;
        json machine;
        std::string id;
        std::string code;
        std::string text;
    } cases[] = {
        {"DiskOnAUsbAdapter", usbDisk, kDisk, "no-smart-data",
         "The collector reads SMART data only from disks behind ATA (bus type 3) and SATA (bus type 11) adapters, "
         "and this disk is on a USB (bus type 7) adapter. Add its bus type to the SmartBusTypes qualifier of the "
         "SMART classes in the host's class definitions to have it read, or watch its health with the tools of its "
         "controller."},
        {"DiskWhoseCommandsFail", failingDisk, kDisk, "no-smart-data",
         "The disk's adapter is ATA (bus type 3), whose disks the collector reads, but its SMART commands failed "
         "(SMART RETURN STATUS ended with Windows error 31). Check that SMART is enabled for the disk and look at its "
         "cabling and the controller's log."},
        {"TwoDisksTheLogCannotTellApart", twins, kDisk, "no-smart-data",
         "The collector returned no SMART data for this disk. It reads SMART data only from disks behind ATA (bus "
         "type 3) and SATA (bus type 11) adapters that answer the SMART commands."},
        {"TapeOutsideTheFamilies", unlisted, "scsi:" + tape, "not-read",
         "The collector does not read this drive: its product identification holds none of the tape family keywords "
         "and none of the ProductKeywords of QRVSG_SCSISenseRawData. Add its product identification to that "
         "qualifier in the host's class definitions to have its log pages read."},
        {"TapeThatRefusesLogSense", refusing, "scsi:" + tape, "no-log-pages",
         "The collector asked this drive for its log pages and got none: its list of supported log pages came back "
         "empty (SCSI Sense Data: 5 36 0). Check that the drive is powered, connected and ready."},
        {"TapeThatCannotBeReached", unreachable, "scsi:" + tape, "no-log-pages",
         "The collector asked this drive for its log pages and got none: its list of supported log pages could not "
         "be read (IOCTL_SCSI_PASS_THROUGH_DIRECT error. Error Code: 1). Check that the drive is powered, connected "
         "and ready."},
        {"TapeWithAnEmptyList", empty, "scsi:" + tape, "no-log-pages",
         "The collector asked this drive for its log pages and got none: it lists no supported page."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            varnok::test::World world(c.machine.dump());
            const std::vector<DriveHealth> drives = varnok::cli::assessDrives(varnok::cli::surveyDrives(world.host));
            ASSERT_FALSE(drives.empty());
            EXPECT_EQ(drives[0].id, c.id);
            EXPECT_EQ(drives[0].verdict, Verdict::Unknown);
            ASSERT_EQ(drives[0].reasons.size(), 1u);
            EXPECT_EQ(drives[0].reasons[0].code, c.code);
            EXPECT_EQ(drives[0].reasons[0].text, c.text);
        }
        // The same when the run keeps no line of the log: the survey reads
        // the lines as they are logged, and neither it nor the host keeps any.
        varnok::test::World quiet(c.machine.dump());
        varnok::cli::SurveyLog log;
        log.keep = [](int) { return false; };
        const std::vector<DriveHealth> read =
            varnok::cli::assessDrives(varnok::cli::surveyDrives(quiet.host, {}, &log));
        ASSERT_FALSE(read.empty());
        ASSERT_EQ(read[0].reasons.size(), 1u);
        EXPECT_EQ(read[0].reasons[0].code, c.code);
        EXPECT_EQ(read[0].reasons[0].text, c.text);
        EXPECT_TRUE(log.lines.empty());
        EXPECT_TRUE(quiet.host.logLines().empty());
    }
}

TEST(HealthRules, QueryFailureOfSmartMakesTheDiskUnknown) {
    // The drive is filled in by hand, without a machine. SMART data counts as seen and the error
    // count is known to be 0, which keeps the reasons for missing data away and leaves the failed
    // query as the one thing to report.
    varnok::cli::Drive drive;
    drive.kind = varnok::cli::DriveKind::Ata;
    drive.key = "QRV-DISK-0001";
    drive.smartSeen = true;
    drive.errorCount = 0;
    drive.queryErrors = {"QRVSG_IDESMARTAttrib: refused"};
    const DriveHealth health = varnok::cli::assessDrive(drive);
    EXPECT_EQ(health.verdict, Verdict::Unknown);
    ASSERT_EQ(health.reasons.size(), 1u);
    EXPECT_EQ(health.reasons[0].code, "query-failed");
    EXPECT_NE(health.reasons[0].text.find("QRVSG_IDESMARTAttrib: refused"), std::string::npos);
}

// The numbers behind the reasons.
TEST(HealthRules, ReasonsCarryTheirNumbers) {
    struct Case {
        std::string name;
        json machine;
        std::string code;
        json values;
    } cases[] = {
        {"prefail attribute", diskMachine(ataDisk(withAttribute(healthyAttributes(), attribute(5, "0x0033", 30, 28, 36)))),
         "prefail-attribute",
         {{"attribute", 5}, {"name", "Reallocate sector"}, {"value", 30}, {"worst", 28}, {"threshold", 36}}},
        // errorCount holds the low byte of 300; the newest record carries the whole count.
        {"error count past 255", diskMachine(diskWith("errorLog", errorLog(1, 300, {4321}))), "error-log",
         {{"errors", 300}, {"newestErrorPowerOnHours", 4321}}},
        {"pending sectors", diskMachine(ataDisk(withAttribute(healthyAttributes(), attribute(197, "0x0012", 100, 100, 0, 70000)))),
         "pending-sectors", {{"attribute", 197}, {"name", "Pending defects"}, {"raw", 70000}}},
        {"uncorrected reads", tapeMachine(tapeWithPage(counterPage("0x03", "00 00 01 00"))), "uncorrected-read-errors",
         {{"uncorrected", 256}, {"corrected", 7}}},
        {"failure prediction", tapeMachine(tapeWithExceptionPage("5d ff 28")), "failure-prediction",
         {{"asc", 0x5d}, {"ascq", 0xff}}},
        {"critical flag", tapeMachine(tapeWithPage(tapeAlertPage({0x1E}))), "tapealert-critical",
         {{"flag", 30}, {"name", "Hardware A"}, {"severity", "critical"}}},
    };
    for (const Case& c : cases) {
        varnok::test::World world(c.machine.dump());
        const varnok::cli::Survey survey = varnok::cli::surveyDrives(world.host);
        std::ostringstream out;
        varnok::cli::writeHealthJson(out, varnok::cli::assessDrives(survey), survey);
        const json report = json::parse(out.str());
        ASSERT_EQ(report["devices"].size(), 1u) << c.name;
        const json& reasons = report["devices"][0]["reasons"];
        ASSERT_EQ(reasons.size(), 1u) << c.name << "\n" << reasons.dump(1);
        EXPECT_EQ(reasons[0]["code"], c.code) << c.name;
        EXPECT_EQ(reasons[0]["values"], c.values) << c.name;
    }
}

TEST(HealthRules, ExitBitsCombine) {
    varnok::cli::Survey survey;
    survey.drives.resize(1);
    survey.drives[0].smartSeen = true;  // a drive was read
    auto drive = [](Verdict verdict) {
        DriveHealth health;
        health.verdict = verdict;
        return health;
    };
    EXPECT_EQ(varnok::cli::healthExitStatus({}, survey), 0);
    EXPECT_EQ(varnok::cli::healthExitStatus({drive(Verdict::Passed), drive(Verdict::Passed)}, survey), 0);
    EXPECT_EQ(varnok::cli::healthExitStatus({drive(Verdict::Warning), drive(Verdict::Passed)}, survey), 4);
    EXPECT_EQ(varnok::cli::healthExitStatus({drive(Verdict::Failing), drive(Verdict::Warning)}, survey), 12);
    EXPECT_EQ(varnok::cli::healthExitStatus({drive(Verdict::Unknown), drive(Verdict::Failing)}, survey), 24);
    survey.failures.push_back({"QRVSG_SCSISensePageData", "page too long", ""});
    EXPECT_EQ(varnok::cli::healthExitStatus({drive(Verdict::Passed)}, survey), 16);

    // Nothing read: no drive, or none that returned data.
    EXPECT_EQ(varnok::cli::healthExitStatus({}, varnok::cli::Survey()), 32);
    varnok::cli::Survey unread;
    unread.drives.resize(1);
    EXPECT_EQ(varnok::cli::healthExitStatus({drive(Verdict::Unknown)}, unread), 16 | 32);
    unread.drives[0].attributes.resize(1);
    EXPECT_EQ(varnok::cli::healthExitStatus({drive(Verdict::Unknown)}, unread), 16);
}

}  // namespace

namespace {

TEST(HealthSurvey, IdentificationComesFromTheHostOrTheVendorPage) {
    // The tape can be read like the healthy one, so this case shows that the host's Caption wins
    // over the name from the vendor page.
    json described = tapeMachine(tapeDrive());
    described["hostInstances"] = {{"QRVSG_SCSIDevice", json::array({{{"deviceId", "Port:2|Target:5|Bus:0|Lun:0"},
                                                                      {"Caption", "QRV Library Drive 1"}}})}};
    // The collector reads no page of a drive outside its families; the host
    // still knows the drive, without a Caption.
    json unknownFamily = tapeDrive();
    // Any product text outside the tape families would do; what counts is that no vendor page can
    // supply a name.
    unknownFamily["inquiry"]["product"] = "Mystery 9000";
    json unknownMachine = tapeMachine(unknownFamily);
    unknownMachine["hostInstances"] = {{"QRVSG_SCSIDevice", json::array({{{"deviceId", "Port:2|Target:5|Bus:0|Lun:0"}}})}};
    // The sources in order: the host's Caption, then vendor and product joined by one blank, then
    // a general name for the kind of drive. A disk is named by its model, without the trailing
    // blanks, and its serial number.
    const struct {
        const char* name;
        json machine;
        std::string identification;
    } cases[] = {
        {"host's caption", described, "QRV Library Drive 1"},
        {"vendor page caption, pad blanks dropped", tapeMachine(tapeDrive()), "QRVTAPE LTO Gen 4 SCSI"},
        {"no family, host instance without Caption", unknownMachine, "SCSI drive"},
        {"ATA disk: model of the host, serial", knownDisk(), "QRV Disk 2TB, serial QRV-DISK-0001"},
    };
    for (const auto& c : cases) {
        varnok::test::World world(c.machine.dump());
        const std::vector<DriveHealth> drives = varnok::cli::assessDrives(varnok::cli::surveyDrives(world.host));
        ASSERT_EQ(drives.size(), 1u) << c.name;
        EXPECT_EQ(drives[0].identification, c.identification) << c.name;
    }
}

// The bytes are a four-byte header, with the length in the last two, high byte first, and then
// parameters of two code bytes, a control byte, a length byte and the data. In the first page the
// length 10 covers two parameters of five bytes. A length of FFFCh over five bytes still gives the
// one parameter that is there. A length of 6 leaves one byte after the first parameter, so the
// second is dropped. A parameter that claims 8 bytes where 2 remain is dropped whole, not
// shortened.
TEST(LogPageReader, KeepsOnlyWhatFits) {
    typedef std::vector<std::uint8_t> Bytes;
    const struct {
        const char* name;
        Bytes page;
        std::vector<std::uint16_t> codes;
    } cases[] = {
        {"two parameters", {0x2E, 0, 0, 10, 0, 1, 0, 1, 0, 0, 20, 0, 1, 1}, {1, 20}},
        {"page length beyond the bytes", {0x2E, 0, 0xFF, 0xFC, 0, 1, 0, 1, 1}, {1}},
        {"parameter cut by the page length", {0x2E, 0, 0, 6, 0, 1, 0, 1, 1, 0, 2, 0, 4, 0}, {1}},
        {"parameter longer than the bytes", {0x02, 0, 0, 12, 0, 6, 0, 8, 0, 0}, {}},
        {"header only", {0x0D, 0, 0, 0}, {}},
        {"shorter than a header", {0x0D, 0}, {}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        // Building the page from short or empty bytes must work, and such a page simply has no
        // parameters.
        const varnok::cli::LogPage page(c.page);
        std::vector<std::uint16_t> codes;
        for (const varnok::cli::LogParameter& parameter : page.parameters())
            codes.push_back(parameter.code);
        EXPECT_EQ(codes, c.codes) << c.name;
    }
    // The length 22 is 8 bytes for parameter 3 and 14 for parameter 6. The data 00 00 01 00 reads
    // as 256, high byte first, while ten bytes are more than a 64-bit number holds, so that
    // parameter gives no value, just like one that is absent.
    const varnok::cli::LogPage counters({0x03, 0, 0, 22, 0, 3, 0, 4, 0, 0, 1, 0, 0, 6, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(counters.counter(3), 256u);
    EXPECT_FALSE(counters.counter(6)) << "ten bytes are no counter";
    EXPECT_FALSE(counters.counter(5)) << "absent";
    // The first byte 4Dh is the subpage bit 40h together with page code 0Dh, so the code has to be
    // masked out of it.
    EXPECT_TRUE(varnok::cli::LogPage({0x4D, 1, 0, 0}).isSubpage());
    EXPECT_EQ(varnok::cli::LogPage({0x4D, 1, 0, 0}).pageCode(), 0x0D);
}

}  // namespace
