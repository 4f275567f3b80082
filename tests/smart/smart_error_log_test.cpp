// The summary error log: the walk over its structures, the record and
// command values, and the two associations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smart_fixture.h"
#include "tests/support/case_name.h"

using NQRVHLX20::TCIMDateTime;
using smarttest::Disk;
using smarttest::machine;
using smarttest::number;
using smarttest::propertyNames;
using smarttest::text;
using smarttest::texts;

namespace {

// A structure whose error register is set and whose LBA low names its slot.
std::string structure(int slot) {
    // Slot 3 gets an LBA low of 0x13. The walk test subtracts 0x10 again to learn which structure
    // a record came from.
    return R"({"slot": )" + std::to_string(slot) + R"(, "error": {"errorReg": 1, "lbaLow": )" +
           std::to_string(0x10 + slot) + "}}";
}

// Slots that are not listed stay empty. The index and the count are written as given, even when
// they do not fit the filled slots, which some cases need.
std::string loggedDisk(int index, int count, const std::vector<int>& slots) {
    std::string list;
    for (int slot : slots) list += (list.empty() ? "" : ",") + structure(slot);
    return R"({"serial": "E", "errorLog": {"index": )" + std::to_string(index) + R"(, "count": )" +
           std::to_string(count) + R"(, "structures": [)" + list + "]}}";
}

struct WalkCase {
    const char* name;
    // Counts from 1: the most recent error is in slot index - 1, and 0 means that there is none.
    int index;
    int count;
    std::vector<int> filled;              // slots with an error
    std::vector<std::string> recordIds;   // in commit order
    // The slot each record was read from, in the same order as recordIds.
    std::vector<int> fromSlots;
};

class ErrorLogWalk : public ::testing::TestWithParam<WalkCase> {};

// The walk starts at the most recent structure and goes down one slot at a time, from slot 0 round
// to slot 4, for at most five structures. Record ids start at the count and fall by one with each
// step.
TEST_P(ErrorLogWalk, MostRecentFirstUntilAnEmptyStructure) {
    const WalkCase& c = GetParam();
    varnok::test::World world(machine({Disk{loggedDisk(c.index, c.count, c.filled)}}));
    const auto records = world.query("QRVSG_IDESMARTError");
    EXPECT_EQ(texts(records, "RecordID"), c.recordIds);
    std::vector<int> slots;
    for (const auto& record : records.instances) slots.push_back(static_cast<int>(number(*record, "LBALow")) - 0x10);
    EXPECT_EQ(slots, c.fromSlots);
    // A record always brings five commands, even here, where the structures describe none.
    EXPECT_EQ(world.query("QRVSG_IDESMARTErrorCmdData").instances.size(), 5 * c.recordIds.size());
}

// WrapsRound starts at slot 1 and reads 1, 0, 4, 3, 2 with ids 7 down to 3.
// StopsAtAnEmptyStructure reads slots 4 and 3 and ends at the empty slot 2, so the errors in 1 and
// 0 are not reported. The count does not limit the walk: with a count of 1 and five filled slots,
// the ids run on through 0 to -3.
INSTANTIATE_TEST_SUITE_P(
    Slots, ErrorLogWalk,
    ::testing::Values(WalkCase{"EmptyLog", 0, 0, {}, {}, {}},
                      WalkCase{"IndexZero", 0, 5, {0, 1, 2, 3, 4}, {}, {}},  // index 0: nothing is logged
                      WalkCase{"ThreeErrors", 3, 3, {0, 1, 2}, {"3", "2", "1"}, {2, 1, 0}},
                      WalkCase{"WrapsRound", 2, 7, {0, 1, 2, 3, 4}, {"7", "6", "5", "4", "3"}, {1, 0, 4, 3, 2}},
                      WalkCase{"OneError", 1, 1, {0}, {"1"}, {0}},
                      WalkCase{"StopsAtAnEmptyStructure", 5, 9, {0, 1, 3, 4}, {"9", "8"}, {4, 3}},
                      WalkCase{"MostRecentEmpty", 1, 4, {1, 2}, {}, {}},  // the most recent structure is empty
                      WalkCase{"CountBelowTheRecords", 2, 1, {0, 1, 2, 3, 4}, {"1", "0", "-1", "-2", "-3"},
                               {1, 0, 4, 3, 2}}),
    varnok::test::caseName());

// The commands are stored oldest first, so the last entry is the one that caused the error. The
// two entries without fields are all zero, and the fourth holds the largest 32-bit timestamp.
const char kOneError[] = R"({"serial": "REC", "errorLog": {"index": 1, "count": 1, "structures": [{"slot": 0,
    "error": {"errorReg": "0x40", "sectorCount": 8, "lbaLow": "0x2f", "lbaMid": "0x9c", "lbaHigh": "0x1e",
              "device": "0xe0", "status": "0x51", "state": 3, "lifeHours": 50},
    "commands": [
      {"deviceControl": 1, "features": 2, "sectorCount": 3, "lbaLow": 4, "lbaMid": 5, "lbaHigh": 6, "device": 7,
       "command": "0xc8", "timestampMs": 90061001},
      {}, {}, {"timestampMs": 4294967295},
      {"deviceControl": 8, "features": 9, "sectorCount": 10, "lbaLow": 11, "lbaMid": 12, "lbaHigh": 13,
       "device": "0xe0", "command": "0x25", "timestampMs": 50}]}]}})";

// The serial as the plugin reports it, filled with blanks to 20 characters.
const std::string kSerial = "REC" + std::string(17, ' ');

TEST(ErrorRecord, PropertiesInOrder) {
    varnok::test::World world(machine({Disk{kOneError}}));
    const auto records = world.query("QRVSG_IDESMARTError");
    ASSERT_EQ(records.instances.size(), 1u);
    const auto& r = *records.instances[0];
    EXPECT_EQ(propertyNames(r),
              (std::vector<std::string>{"RecordID", "CreationClassName", "LogCreationClassName", "LogName",
                                        "MessageTimestamp", "LBALow", "LBAMid", "LBAHigh", "statusReg", "errorReg",
                                        "sectorCount", "deviceState"}));
    EXPECT_EQ(text(r, "RecordID"), "1");
    EXPECT_EQ(text(r, "CreationClassName"), "QRVSG_IDESMARTError");
    EXPECT_EQ(text(r, "LogCreationClassName"), "QRVSG_SMARTErrorLog");
    EXPECT_EQ(text(r, "LogName"), kSerial);
    // The life time of 50 hours becomes an interval of 2 days and 2 hours.
    EXPECT_EQ(smarttest::property(r, "MessageTimestamp").GetDateTime(), TCIMDateTime(2, 2, 0, 0, 0));
    // Each register has a value of its own, so two that were swapped would be noticed.
    const std::vector<std::pair<const char*, unsigned> > registers = {
        {"LBALow", 0x2f}, {"LBAMid", 0x9c}, {"LBAHigh", 0x1e}, {"statusReg", 0x51},
        {"errorReg", 0x40}, {"sectorCount", 8}, {"deviceState", 3}};
    for (const auto& [name, value] : registers) EXPECT_EQ(number(r, name), value) << name;
}

// Command ids count back in time: id 1 is the fifth stored entry and id 5 the first. All five
// carry the id of their record and the name of the log.
TEST(ErrorCommands, FivePerRecordCausingCommandFirst) {
    varnok::test::World world(machine({Disk{kOneError}}));
    const auto commands = world.query("QRVSG_IDESMARTErrorCmdData");
    ASSERT_EQ(commands.instances.size(), 5u);
    EXPECT_EQ(texts(commands, "commandID"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(texts(commands, "recordID"), (std::vector<std::string>(5, "1")));
    EXPECT_EQ(texts(commands, "LogName"), (std::vector<std::string>(5, kSerial)));
    EXPECT_EQ(propertyNames(*commands.instances[0]),
              (std::vector<std::string>{"recordID", "commandID", "LogName", "deviceControl", "features",
                                        "sectorCount", "LBALow", "LBAMid", "LBAHigh", "deviceReg", "commandReg",
                                        "timestamp"}));

    const char* const names[] = {"deviceControl", "features", "sectorCount", "LBALow",
                                 "LBAMid",        "LBAHigh",  "deviceReg",   "commandReg"};
    // In the order of the commit, so the reverse of the JSON above. The middle three entries have
    // no registers set.
    const std::vector<std::vector<unsigned> > expected = {
        {8, 9, 10, 11, 12, 13, 0xe0, 0x25}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},           {1, 2, 3, 4, 5, 6, 7, 0xc8}};
    // Milliseconds become intervals of days, hours, minutes, seconds and microseconds. 50 ms is
    // 50000 microseconds, and 90061001 ms is one day, one hour, one minute, one second and 1000
    // microseconds. 4294967295 ms is 49 days, 17:02:47 and 295000 microseconds. A timestamp of 0
    // equals a default interval.
    const TCIMDateTime timestamps[] = {TCIMDateTime(0, 0, 0, 0, 50000), TCIMDateTime(49, 17, 2, 47, 295000),
                                       TCIMDateTime(), TCIMDateTime(), TCIMDateTime(1, 1, 1, 1, 1000)};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& command = *commands.instances[i];
        for (std::size_t n = 0; n < 8; ++n) EXPECT_EQ(number(command, names[n]), expected[i][n]) << i << names[n];
        EXPECT_EQ(smarttest::property(command, "timestamp").GetDateTime(), timestamps[i]) << i;
    }
}

// The two associations of the error log: link i refers through its first
// role to instance i / perInstance of that role's class, and likewise for
// its second role.
struct LinkRole {
    const char* role;
    const char* className;
    // The number of links in a row that refer to the same instance.
    std::size_t linksPerInstance;
};

struct ErrorLogLink {
    const char* name;
    const char* linkClass;
    std::size_t links;
    LinkRole first;
    LinkRole second;
};

class ErrorLogAssociations : public ::testing::TestWithParam<ErrorLogLink> {};

// The two ends and the links come from three separate queries, each with its own walk, so an
// instance must have the same path every time. Otherwise the references would not match.
TEST_P(ErrorLogAssociations, EachLinkRefersToItsTwoInstances) {
    const ErrorLogLink& c = GetParam();
    varnok::test::World world(machine({Disk{loggedDisk(2, 7, {0, 1})}}));
    const auto first = world.query(c.first.className);
    const auto second = world.query(c.second.className);
    const auto links = world.query(c.linkClass);
    ASSERT_EQ(links.instances.size(), c.links);
    // These two checks also keep the indexes in the loop within range.
    ASSERT_EQ(first.instances.size(), c.links / c.first.linksPerInstance);
    ASSERT_EQ(second.instances.size(), c.links / c.second.linksPerInstance);
    // With two records, link 7 of the command association refers to command 7 / 1 = 7 and to
    // record 7 / 5 = 1, the second one.
    for (std::size_t i = 0; i < c.links; ++i) {
        const auto& link = *links.instances[i];
        EXPECT_EQ(propertyNames(link), (std::vector<std::string>{c.first.role, c.second.role}));
        EXPECT_EQ(smarttest::property(link, c.first.role).GetReference().GetPath(),
                  first.instances[i / c.first.linksPerInstance]->path());
        EXPECT_EQ(smarttest::property(link, c.second.role).GetReference().GetPath(),
                  second.instances[i / c.second.linksPerInstance]->path());
    }
}

// Two records give two links that share the single log. Their ten commands give ten links, each
// with a command of its own, and five in a row belong to one record. This holds only while links
// are committed in the order of the records and commands.
INSTANTIATE_TEST_SUITE_P(
    Links, ErrorLogAssociations,
    ::testing::Values(ErrorLogLink{"RecordInLog", "QRVSG_IDESMARTRecordInLog", 2,
                                   {"MessageLog", "QRVSG_IDESMARTErrorLog", 2},
                                   {"LogRecord", "QRVSG_IDESMARTError", 1}},
                      ErrorLogLink{"LogCmdData", "QRVSG_IDESMARTLogCmdData", 10,
                                   {"PartComponent", "QRVSG_IDESMARTErrorCmdData", 1},
                                   {"GroupComponent", "QRVSG_IDESMARTError", 5}}),
    varnok::test::caseName());

}  // namespace
