// The SMART walk: which disks are read, the error-log and attribute
// instances, the failures of one disk, and what each SMART class commits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin/tape_plugin_callbacks.h"
#include "smart_fixture.h"
#include "tests/support/case_name.h"

using smarttest::Disk;
using smarttest::ioctls;
using smarttest::machine;
using smarttest::number;
using smarttest::propertyNames;
using smarttest::text;
using smarttest::texts;

namespace {

// The IDENTIFY serial field is 20 characters filled up with blanks, and the plugin keeps the
// blanks, so expected names need them too: "LOG-1" gets 15. The serial must not exceed 20
// characters, because the subtraction is unsigned and would wrap to a huge length.
std::string serialPadded(const std::string& serial) { return serial + std::string(20 - serial.size(), ' '); }

// Describes a disk with a single attribute of id 9, so its InstanceID is the padded serial
// followed by " 9". The serial goes into the JSON unescaped and must not contain quotes or
// backslashes.
std::string ataWithSerial(const std::string& serial) {
    return R"({"serial": ")" + serial + R"(", "attributes": [{"id": 9, "value": 99, "worst": 98}]})";
}

// A disk with two attributes and two logged errors, one of them complete.
const char kLoggedDisk[] = R"({"serial": "LOG-1", "offlineCollectionStatus": "0x82", "selftestExecutionStatus": "0x21",
    "attributes": [{"id": 5, "flags": "0x0033", "value": 100, "worst": 99, "raw": 3, "threshold": 36},
                   {"id": 194, "flags": "0x0022", "value": 40, "worst": 30, "raw": [40, 0, 0, 0, 0, 0]}],
    "errorLog": {"index": 2, "count": "0x0107", "structures": [
        {"slot": 1, "error": {"errorReg": "0x40", "lbaLow": 1, "lifeHours": 50}},
        {"slot": 0, "error": {"errorReg": "0x04", "lbaLow": 2}}]}})";

// The walk function is entered for a class it does not serve, as the first log line shows, but it
// returns before it starts on any disk.
TEST(SmartCollection, OtherClassesSendNoCommand) {
    varnok::test::World world(machine({Disk{kLoggedDisk}}));
    const auto outcome = world.query("QRVSG_SCSISenseRawData");
    EXPECT_TRUE(outcome.instances.empty());
    EXPECT_TRUE(world.logged("Calling collectIDESMARTData"));
    EXPECT_FALSE(world.logged("Retrieving IDE SMART Data ..."));
    // IDENTIFY is the first command sent to a disk and uses this control code, so an empty list
    // means that no disk was touched.
    EXPECT_TRUE(ioctls(*world.machine, SMART_RCV_DRIVE_DATA).empty());
}

// The built-in schema with the SmartBusTypes of QRVSG_IDESMARTErrorLog.Name
// replaced by qualifiers (empty: none) on it and on QRVSG_IDESMARTAttrib.value,
// and the qualifier's declaration left out, so that a value of any type loads.
std::vector<varnok::test::SchemaText> schemaWith(const std::string& onName, const std::string& onValue = "") {
    std::vector<varnok::test::SchemaText> schema = varnok::test::builtInSchema();
    for (varnok::test::SchemaText& file : schema) {
        const std::size_t declaration = file.text.find("Qualifier SmartBusTypes");
        if (declaration != std::string::npos)
            file.text.erase(declaration, file.text.find('\n', declaration) - declaration);
        const std::size_t start = file.text.find(",\n     SmartBusTypes {");
        if (start == std::string::npos)
            continue;
        file.text.replace(start, file.text.find("}]", start) + 1 - start, onName.empty() ? "" : ", " + onName);
        if (!onValue.empty()) {
            const std::size_t value = file.text.find("uint8 value;");
            file.text.insert(file.text.rfind('[', value) + 1, onValue + ", ");
        }
    }
    return schema;
}

// Which bus types get the SMART commands: ATA always; without a
// SmartBusTypes qualifier nothing else; what the host's SMART classes list
// beside it; a malformed qualifier adds nothing and says so.
TEST(SmartCollection, BusTypesThatGetSmartCommands) {
    const struct {
        const char* name;
        std::vector<varnok::test::SchemaText> schema;
        std::vector<int> read;
        std::size_t levelOneLines;
    } cases[] = {
        {"BuiltInSchemaReadsAtaAndSata", varnok::test::builtInSchema(), {3, 11}, 0},
        {"WithoutTheQualifierOnlyAta", schemaWith(""), {3}, 0},
        {"EmptyListOnlyAta", schemaWith("SmartBusTypes {}"), {3}, 0},
        {"UsbOnAnotherClass", schemaWith("", "SmartBusTypes {7}"), {3, 7}, 0},
        {"OnTwoClasses", schemaWith("SmartBusTypes {11}", "SmartBusTypes {8, 11}"), {3, 8, 11}, 0},
        {"AtaListedIsStillAta", schemaWith("SmartBusTypes {3}"), {3}, 0},
        {"NotAList", schemaWith("SmartBusTypes(11)"), {3}, 1},
        {"NotIntegers", schemaWith(R"(SmartBusTypes {"11"})"), {3}, 1},
        {"ZeroIsAFailedQuery", schemaWith("SmartBusTypes {11, 0}"), {3}, 1},
        {"AboveTheLastBusType", schemaWith("SmartBusTypes {11, 128}"), {3}, 1},
        {"OneMalformedOneGood", schemaWith("SmartBusTypes {0}", "SmartBusTypes {1}"), {1, 3}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Disk> disks;
        const int busTypes[] = {3, 11, 1, 7, 8};
        for (int busType : busTypes)
            disks.push_back(Disk{ataWithSerial("BUS-" + std::to_string(busType)), "[]", -1, busType});
        varnok::test::World world(c.schema, machine(disks));
        std::vector<std::string> serials;
        for (const auto& instance : world.query("QRVSG_IDESMARTErrorLog").instances)
            serials.push_back(text(*instance, "Name"));
        std::vector<std::string> expected;
        for (int busType : busTypes)
            if (std::find(c.read.begin(), c.read.end(), busType) != c.read.end())
                expected.push_back(serialPadded("BUS-" + std::to_string(busType)));
        EXPECT_EQ(serials, expected);
        // Only the disks read get commands: one SMART RETURN STATUS each.
        EXPECT_EQ(ioctls(*world.machine, SMART_SEND_DRIVE_COMMAND).size(), c.read.size());
        // Each malformed one (here on QRVSG_IDESMARTErrorLog.Name) is named.
        EXPECT_EQ(world.log(1), std::vector<std::string>(c.levelOneLines,
                                                         "SmartBusTypes on QRVSG_IDESMARTErrorLog.Name is not a list "
                                                         "of bus types from 1 to 127; its bus types are ignored"));
        EXPECT_EQ(world.machine->openHandleCount(), 0u);
    }
}

// Pins the order of the properties as well as their values. The description gives no smartStatus,
// and the drive then reports a good status, which reads as 0.
TEST(SmartCollection, ErrorLogInstance) {
    varnok::test::World world(machine({Disk{kLoggedDisk, "[]", -1}}));
    const auto outcome = world.query("QRVSG_IDESMARTErrorLog");
    ASSERT_EQ(outcome.instances.size(), 1u);
    const auto& log = *outcome.instances[0];
    EXPECT_EQ(propertyNames(log), (std::vector<std::string>{"CreationClassName", "Name", "smartStatus",
                                                             "offlineCollectionStatus", "selftestExecutionStatus",
                                                             "errorCount"}));
    EXPECT_EQ(text(log, "CreationClassName"), "QRVSG_IDESMARTErrorLog");
    EXPECT_EQ(text(log, "Name"), serialPadded("LOG-1"));
    EXPECT_EQ(number(log, "smartStatus"), 0u);
    EXPECT_EQ(number(log, "offlineCollectionStatus"), 0x82u);
    EXPECT_EQ(number(log, "selftestExecutionStatus"), 0x21u);
    // The drive holds 0x0107, which is 263, and this property keeps only 7. The record ids are
    // built from the whole 263, so the two do not agree once more than 255 errors have been
    // counted.
    EXPECT_EQ(number(log, "errorCount"), 0x07u);  // the low byte of the count
    EXPECT_TRUE(world.logged("Got Attribs, now getting log..."));
    EXPECT_TRUE(world.logged("Got log, parsing..."));
}

// Covers both ways of writing a raw value, as one number and as six bytes, and an attribute with
// neither a known name nor a threshold.
TEST(SmartCollection, AttributeInstance) {
    varnok::test::World world(machine({Disk{R"({"serial": "A-1", "attributes": [
        {"id": 5, "flags": "0x1233", "value": 100, "worst": 99, "raw": "0x0102030405", "threshold": 36},
        {"id": 190, "flags": "0x0032", "value": 64, "worst": 51, "raw": [36, 0, 20, 43, 0, 7]}]})"}}));
    const auto outcome = world.query("QRVSG_IDESMARTAttrib");
    ASSERT_EQ(outcome.instances.size(), 2u);
    const auto& first = *outcome.instances[0];
    EXPECT_EQ(propertyNames(first), (std::vector<std::string>{"attribID", "flags", "value", "worst", "threshold",
                                                               "attribName", "type", "rawVal", "InstanceID"}));
    EXPECT_EQ(number(first, "attribID"), 5u);
    // Only the low byte of 0x1233 is kept. It differs from the second attribute's 0x32 in bit 0
    // alone, and type comes out as 1 here and as 0 there.
    EXPECT_EQ(number(first, "flags"), 0x33u);
    EXPECT_EQ(number(first, "value"), 100u);
    EXPECT_EQ(number(first, "worst"), 99u);
    EXPECT_EQ(number(first, "threshold"), 36u);
    EXPECT_EQ(text(first, "attribName"), "Reallocate sector");
    EXPECT_EQ(number(first, "type"), 1u);
    EXPECT_EQ(text(first, "InstanceID"), serialPadded("A-1") + " 5");
    // Unlike the error log instance, an attribute carries no CreationClassName; find gives a null
    // pointer for a property that is not there.
    EXPECT_EQ(first.find("CreationClassName"), nullptr);

    const auto& second = *outcome.instances[1];
    // An id without a name in the table is still committed, with "Unknown" as its name.
    EXPECT_EQ(text(second, "attribName"), "Unknown");
    EXPECT_EQ(number(second, "type"), 0u);
    // The description leaves the threshold out, so the sector holds 0 for this slot.
    EXPECT_EQ(number(second, "threshold"), 0u);
    EXPECT_EQ(text(second, "InstanceID"), serialPadded("A-1") + " 190");

    // The number 0x0102030405 is stored low byte first, giving 5, 4, 3, 2, 1 and a zero sixth
    // byte, while a list keeps its order. The pointers refer into outcome, which must outlive this
    // table.
    const std::vector<std::pair<const varnok::host::InstanceView*, std::vector<unsigned> > > raws = {
        {&first, {5, 4, 3, 2, 1, 0}}, {&second, {36, 0, 20, 43, 0, 7}}};
    for (const auto& [instance, expected] : raws) {
        const auto& raw = smarttest::property(*instance, "rawVal");
        // The type is asserted before the array is read, since the loop below makes sense only for
        // an array of 8-bit values.
        ASSERT_EQ(raw.GetType(), NQRVHLX20::TCIMType(NQRVHLX20::eCIMUInt8, true));
        std::vector<unsigned> bytes;
        for (const auto& element : raw.GetArray()) bytes.push_back(static_cast<unsigned>(element.GetUInt64()));
        EXPECT_EQ(bytes, expected);
    }
}

// The slots in emptySlots get attribute id 0, which marks an unused entry.
struct SlotCase {
    const char* name;
    std::vector<int> emptySlots;
};

class AttributeSlots : public ::testing::TestWithParam<SlotCase> {};

// Fills all 30 slots of the attribute table, each with an id and a threshold derived from its slot
// number. Slot 17 gets id 217 and threshold 17, so both an instance out of order and a threshold
// taken from another slot show up.
TEST_P(AttributeSlots, EveryUsedSlotInSlotOrder) {
    std::string attributes;
    std::vector<std::string> expected;
    for (int slot = 0; slot < 30; ++slot) {
        bool empty = false;
        for (int e : GetParam().emptySlots) empty = empty || e == slot;
        // An id of 0 must make the walk pass over the slot and go on. Were it taken as the end of
        // the table, the used slots after it would be lost.
        const int id = empty ? 0 : 200 + slot;  // 200..229
        // An unused slot also adds its text, so the separator is right even when slot 0 is empty.
        if (!attributes.empty()) attributes += ",";
        attributes += R"({"id": )" + std::to_string(id) + R"(, "value": 1, "threshold": )" + std::to_string(slot) + "}";
        if (!empty) expected.push_back(serialPadded("S30") + " " + std::to_string(id));
    }
    varnok::test::World world(machine({Disk{R"({"serial": "S30", "attributes": [)" + attributes + "]}"}}));
    const auto outcome = world.query("QRVSG_IDESMARTAttrib");
    EXPECT_EQ(texts(outcome, "InstanceID"), expected);
    // If skipping a slot moved the attributes but not the thresholds, or the reverse, this
    // difference would no longer be 200.
    for (const auto& instance : outcome.instances)
        EXPECT_EQ(number(*instance, "threshold") + 200, number(*instance, "attribID"));
}

// FiveEmpty leaves 25 instances and puts gaps at the start, side by side, in the middle and just
// before the last slot. LastEmpty checks the end of the table by itself.
INSTANTIATE_TEST_SUITE_P(Slots, AttributeSlots,
                         ::testing::Values(SlotCase{"AllUsed", {}}, SlotCase{"FiveEmpty", {0, 3, 4, 17, 28}},
                                           SlotCase{"LastEmpty", {29}}),
                         varnok::test::caseName());

// Attribute ids 1 and 9 sit in slots 0 and 1, while the threshold sector has 9 and 11 in those
// slots. Pairing by id would find no entry for id 1 and 11 for id 9, instead of the expected 11
// and 22.
TEST(SmartCollection, ThresholdsPairedBySlotNotById) {
    // The threshold sector lists the ids the other way round.
    std::vector<std::uint8_t> thresholds(512, 0);
    // Entries start at byte 2 and take 12 bytes each, the id first and the threshold right after
    // it. Slot 0 is therefore at bytes 2 and 3, and slot 1 at bytes 14 and 15.
    thresholds[2 + 0] = 9;
    thresholds[2 + 1] = 11;
    thresholds[2 + 12] = 1;
    thresholds[2 + 12 + 1] = 22;
    // The raw sector takes precedence over the threshold of 60 given with the first attribute,
    // which is why 60 is not expected below.
    varnok::test::World world(machine({Disk{R"({"attributes": [{"id": 1, "threshold": 60}, {"id": 9}],
        "thresholdsHex": ")" + smarttest::sectorHex(thresholds) + R"("})"}}));
    const auto outcome = world.query("QRVSG_IDESMARTAttrib");
    ASSERT_EQ(outcome.instances.size(), 2u);
    EXPECT_EQ(number(*outcome.instances[0], "attribID"), 1u);
    EXPECT_EQ(number(*outcome.instances[0], "threshold"), 11u);
    EXPECT_EQ(number(*outcome.instances[1], "attribID"), 9u);
    EXPECT_EQ(number(*outcome.instances[1], "threshold"), 22u);
}

// The faulty disk sits in the middle, so the test shows both that the disk before it is kept and
// that the walk goes on to the one after it. Reading the log is not in the list, because its
// failure does not drop the disk.
TEST(SmartCollection, OneFailingDiskAmongThree) {
    for (const char* command : {"identify", "smartStatus", "readData", "readThresholds"}) {
        const std::string fault = R"([{"command": ")" + std::string(command) + R"(", "error": 21}])";
        varnok::test::World world(
            machine({Disk{ataWithSerial("D0")}, Disk{ataWithSerial("D1"), fault}, Disk{ataWithSerial("D2")}}));
        for (const char* className : {"QRVSG_IDESMARTAttrib", "QRVSG_IDESMARTErrorLog"}) {
            const auto outcome = world.query(className);
            const std::string key = std::string(className) == "QRVSG_IDESMARTAttrib" ? "InstanceID" : "Name";
            const std::string suffix = key == "InstanceID" ? " 9" : "";
            // The failing disk leaves nothing behind, even when readThresholds fails and its
            // status and data had already been read.
            EXPECT_EQ(texts(outcome, key),
                      (std::vector<std::string>{serialPadded("D0") + suffix, serialPadded("D2") + suffix}))
                << command;
        }
        EXPECT_EQ(world.machine->openHandleCount(), 0u) << command;
        // The two queries above logged the failure as well, so the log is emptied to count the
        // lines of a single walk.
        world.host.clearLog();
        world.query("QRVSG_IDESMARTErrorLog");
        int failures = 0;
        // Error 21 is printed in hexadecimal, hence 15. Exactly one such line means that the
        // command was not repeated and the failure was not reported twice.
        for (const std::string& line : world.log(3)) failures += line.find("command returned fail: 15") != std::string::npos;
        EXPECT_EQ(failures, 1) << command;
    }
}

// The log is the last thing read from a disk. When that fails, what was read before it is still
// committed, and the error log instance only lacks errorCount.
TEST(SmartCollection, FailedLogReadCommitsTheErrorLogWithFiveProperties) {
    varnok::test::World world(machine({Disk{kLoggedDisk, R"([{"command": "readLog", "error": 1117}])"}}));
    const auto logs = world.query("QRVSG_IDESMARTErrorLog");
    ASSERT_EQ(logs.instances.size(), 1u);
    EXPECT_EQ(propertyNames(*logs.instances[0]),
              (std::vector<std::string>{"CreationClassName", "Name", "smartStatus", "offlineCollectionStatus",
                                        "selftestExecutionStatus"}));
    // This message prints the error in decimal, unlike those of the other four commands.
    EXPECT_TRUE(world.logged("SMART read log command returned fail: 1117"));
    EXPECT_FALSE(world.logged("Got log, parsing..."));
    // The attributes were read before the log; no record exists.
    EXPECT_EQ(world.query("QRVSG_IDESMARTAttrib").instances.size(), 2u);
    EXPECT_TRUE(world.query("QRVSG_IDESMARTError").instances.empty());
    EXPECT_TRUE(world.query("QRVSG_IDESMARTRecordInLog").instances.empty());
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

// perDisk is the number of instances one disk described by kLoggedDisk yields for the class.
struct CommitCase {
    const char* className;
    std::size_t perDisk;
};

class CommitsOfTheRequestedClass : public ::testing::TestWithParam<CommitCase> {};

// Both disks have the same description and serial, and their instances still count separately. No
// instance of another class may appear in the result, although the same walk builds them.
TEST_P(CommitsOfTheRequestedClass, EverythingBuiltOnlyThatClassCommitted) {
    const CommitCase& c = GetParam();
    varnok::test::World world(machine({Disk{kLoggedDisk}, Disk{kLoggedDisk}}));
    const auto outcome = world.query(c.className);
    EXPECT_FALSE(outcome.failed) << outcome.error;
    EXPECT_EQ(outcome.instances.size(), 2 * c.perDisk);
    for (const auto& instance : outcome.instances) EXPECT_EQ(instance->className(), c.className);
    // Whatever the class, both disks got all five commands.
    EXPECT_EQ(ioctls(*world.machine, SMART_RCV_DRIVE_DATA).size(), 6u);
    // The six calls above are IDENTIFY, the data and the thresholds for two disks. With the status
    // here and the log below, that makes five commands for each disk.
    EXPECT_EQ(ioctls(*world.machine, SMART_SEND_DRIVE_COMMAND).size(), 2u);
    EXPECT_EQ(ioctls(*world.machine, IOCTL_IDE_PASS_THROUGH).size(), 2u);
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

// The counts follow from two attributes, one log and two errors per disk. Each error gives one
// record, one link to the log, five commands and five links from those commands, hence 2 and 10.
// The class name itself serves as the test name.
INSTANTIATE_TEST_SUITE_P(SixClasses, CommitsOfTheRequestedClass,
                         ::testing::Values(CommitCase{"QRVSG_IDESMARTAttrib", 2}, CommitCase{"QRVSG_IDESMARTErrorLog", 1},
                                           CommitCase{"QRVSG_IDESMARTRecordInLog", 2},
                                           CommitCase{"QRVSG_IDESMARTError", 2},
                                           CommitCase{"QRVSG_IDESMARTErrorCmdData", 10},
                                           CommitCase{"QRVSG_IDESMARTLogCmdData", 10}),
                         [](const ::testing::TestParamInfo<CommitCase>& info) { return std::string(info.param.className); });

TEST(SmartCollection, CommitOrderOfOneDisk) {
    // One query per class shows nothing of the order across classes, so the
    // order within the attribute and record classes is checked here.
    varnok::test::World world(machine({Disk{kLoggedDisk}}));
    EXPECT_EQ(texts(world.query("QRVSG_IDESMARTAttrib"), "InstanceID"),
              (std::vector<std::string>{serialPadded("LOG-1") + " 5", serialPadded("LOG-1") + " 194"}));
    // The most recent error gets the full count, 0x0107 or 263, and the one before it gets one
    // less.
    EXPECT_EQ(texts(world.query("QRVSG_IDESMARTError"), "RecordID"), (std::vector<std::string>{"263", "262"}));
}

// Names are asked of the plugin directly, so a machine without disks is enough. Several names
// belong to two ids, such as 194 and 231, so a name cannot be turned back into an id.
TEST(AttributeNames, TheFixedTable) {
    varnok::test::World world("{}");
    const std::vector<std::pair<int, std::string> > named = {
        {1, "Raw read error"},      {13, "Soft Read Error Rate"},  {191, "G-Sense Error Rate"},
        {194, "Temperature"},       {201, "Soft Read Error Rate"}, {209, "Offline Seek Performance"},
        {221, "G-Sense Error Rate"}, {228, "Power-Off Retract Count"}, {230, "GMR Head Amplitude"},
        {231, "Temperature"},       {240, "Head Flying Hours"},   {254, "Free Fall Protection"}};
    for (const auto& [id, name] : named) EXPECT_EQ(world.plugin->getAttributeName(id), name) << id;
    // Ids in the gaps of the table and the values just outside one byte, -1 and 256, must give
    // "Unknown" as well.
    for (int id : {0, 14, 190, 210, 219, 229, 232, 241, 251, 255, -1, 256})
        EXPECT_EQ(world.plugin->getAttributeName(id), "Unknown") << id;
    // The samples above cover only part of the table. The total makes an added or lost name fail
    // here, so it has to change together with the table.
    int count = 0;
    for (int id = 0; id < 256; ++id) count += world.plugin->getAttributeName(id) != "Unknown";
    EXPECT_EQ(count, 46);
}

}  // namespace
