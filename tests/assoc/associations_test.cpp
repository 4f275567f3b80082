// Association instances: device instances of the host paired with the
// collector's data instances by a key that occurs inside the other's.
#include <gtest/gtest.h>

#include "plugin/tape_plugin_callbacks.h"
#include "tests/support/gappy_namespace.h"
#include "tests/support/world.h"
#include "tests/support/case_name.h"

namespace {

using varnok::host::QueryOutcome;

// A machine whose instances all come from the host's own provider, so that
// the pairing is seen apart from the collection.
std::string hostOnlyMachine(const std::string& hostInstances) {
    // hostInstances must be the text of a JSON object that maps class names to lists of instances;
    // it is inserted as it stands.
    return R"({"hostInstances": )" + hostInstances + "}";
}

// The two ends of one association as reference texts, in the order in which the instance holds its
// properties.
struct Pair {
    std::string first;
    std::string second;
};

// Turns each committed association into a Pair, keeping the order of the outcome, on which several
// tests rely. The names are checked by position, so swapped roles fail too. EXPECT is used because
// the fatal ASSERT macros cannot stand in a function that returns a value.
std::vector<Pair> pairs(const QueryOutcome& outcome, const char* firstName, const char* secondName) {
    std::vector<Pair> result;
    for (const auto& instance : outcome.instances) {
        const auto properties = instance->properties();
        EXPECT_EQ(properties.size(), 2u);
        EXPECT_EQ(properties[0].first, firstName);
        EXPECT_EQ(properties[1].first, secondName);
        result.push_back(Pair{static_cast<std::string>(properties[0].second),
                              static_cast<std::string>(properties[1].second)});
    }
    return result;
}

// The simplest pairing: the key equals the whole other value, which counts as occurring inside it.
// QRV-1 occurs in no log name, so exactly one pair is expected.
TEST(Associations, ErrorLogIsPairedWithTheDiskWhoseSerialItHolds) {
    varnok::test::World world(hostOnlyMachine(R"({
      "QRVSG_ATADevice": [{"serialNum": "QRV-1"}, {"serialNum": "QRV-2"}],
      "QRVSG_IDESMARTErrorLog": [{"Name": "QRV-2", "CreationClassName": "QRVSG_IDESMARTErrorLog"}]})"));
    const QueryOutcome outcome = world.query("QRVSG_IDESMARTUseOfMessageLog");
    ASSERT_FALSE(outcome.failed) << outcome.error;
    const auto found = pairs(outcome, "Dependent", "Antecedent");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, "QRVSG_ATADevice.serialNum=\"QRV-2\"");
    EXPECT_EQ(found[0].second, "QRVSG_IDESMARTErrorLog.Name=\"QRV-2\"");
    EXPECT_EQ(outcome.instances[0]->className(), "QRVSG_IDESMARTUseOfMessageLog");
}

// "1234 194" contains both "123" and "1234", which gives the two pairs. "ABC 9" does not contain
// "abc". An empty serial would occur in every identifier and so must be ruled out explicitly, as
// must a device without a serial.
TEST(Associations, SubstringMatchIsCaseSensitiveAndNeverOnAnEmptyKey) {
    varnok::test::World world(hostOnlyMachine(R"({
      "QRVSG_ATADevice": [{"serialNum": "123"}, {"serialNum": "1234"}, {"serialNum": ""}, {"serialNum": "abc"},
                          {"model": "no serial at all"}],
      "QRVSG_IDESMARTAttrib": [{"InstanceID": "1234 194"}, {"InstanceID": "ABC 9"}]})"));
    const QueryOutcome outcome = world.query("QRVSG_IDESMARTElementStatisticalData");
    ASSERT_FALSE(outcome.failed) << outcome.error;
    const auto found = pairs(outcome, "ManagedElement", "Stats");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].first, "QRVSG_ATADevice.serialNum=\"123\"");
    EXPECT_EQ(found[1].first, "QRVSG_ATADevice.serialNum=\"1234\"");
    EXPECT_EQ(found[0].second, "QRVSG_IDESMARTAttrib.InstanceID=\"1234 194\"");
    EXPECT_EQ(found[1].second, found[0].second);
}

// The attributes form the outer order and the devices the inner one. "AB7 9" contains B7, AB7, 7
// and the second B7; "XY B7 XY" contains B7, 7, the second B7 and XY; "7 7" contains only 7. That
// makes 4 + 4 + 1 = 9 pairs, and "first" and "none" add nothing.
TEST(Associations, EveryOuterInstancePairsWithItsDevicesInTheDeviceListsOrder) {
    // Keys of several lengths, one key inside another, a serial given twice,
    // and one occurring twice in the same identifier: each pair once, the
    // devices in their list order for every attribute, not only the first.
    varnok::test::World world(hostOnlyMachine(R"({
      "QRVSG_ATADevice": [{"serialNum": "B7"}, {"serialNum": "AB7"}, {"serialNum": "7"}, {"serialNum": "B7"},
                          {"serialNum": "XY"}],
      "QRVSG_IDESMARTAttrib": [{"InstanceID": "first"}, {"InstanceID": "AB7 9"}, {"InstanceID": "XY B7 XY"},
                               {"InstanceID": "none"}, {"InstanceID": "7 7"}]})"));
    const QueryOutcome outcome = world.query("QRVSG_IDESMARTElementStatisticalData");
    ASSERT_FALSE(outcome.failed) << outcome.error;
    // Both ends go into one string, so that a single comparison checks the pairs, their number and
    // their order.
    std::vector<std::string> found;
    for (const Pair& pair : pairs(outcome, "ManagedElement", "Stats"))
        found.push_back(pair.second + " -> " + pair.first);
    const std::string device = "QRVSG_ATADevice.serialNum=";
    const std::string attribute = "QRVSG_IDESMARTAttrib.InstanceID=";
    // B7 appears twice under an attribute because two devices carry that serial, whereas XY, found
    // twice in one identifier, appears once.
    EXPECT_EQ(found, (std::vector<std::string>{
                         attribute + "\"AB7 9\" -> " + device + "\"B7\"",
                         attribute + "\"AB7 9\" -> " + device + "\"AB7\"",
                         attribute + "\"AB7 9\" -> " + device + "\"7\"",
                         attribute + "\"AB7 9\" -> " + device + "\"B7\"",
                         attribute + "\"XY B7 XY\" -> " + device + "\"B7\"",
                         attribute + "\"XY B7 XY\" -> " + device + "\"7\"",
                         attribute + "\"XY B7 XY\" -> " + device + "\"B7\"",
                         attribute + "\"XY B7 XY\" -> " + device + "\"XY\"",
                         attribute + "\"7 7\" -> " + device + "\"7\"",
                     }));
}

// Page data without any device to pair it with is an ordinary empty result, not a failed query.
TEST(Associations, NoScsiDevicesCommitsNothingAndSucceeds) {
    varnok::test::World world(hostOnlyMachine(R"({
      "QRVSG_SCSISenseRawData": [{"instanceID": "Port:2|Target:5|Bus:0|Lun:0|Page:2e"}]})"));
    const QueryOutcome outcome = world.query("QRVSG_SCSISensePageDataForDevice");
    EXPECT_FALSE(outcome.failed) << outcome.error;
    EXPECT_TRUE(outcome.instances.empty());
}

// The association is asked for by one class name, yet the page data comes from two classes. The
// raw pages are expected first, then the LTO-4 page, whose identifier equals the device key with
// no page part.
TEST(Associations, PageDataOfEverySubclassIsPairedAndASecondQueryRepeatsThePairs) {
    varnok::test::World world(hostOnlyMachine(R"({
      "QRVSG_SCSIDevice": [{"deviceId": "Port:2|Target:5|Bus:0|Lun:0"}, {"deviceId": "Port:2|Target:3|Bus:0|Lun:0"}],
      "QRVSG_SCSISenseRawData": [{"instanceID": "Port:2|Target:5|Bus:0|Lun:0|Page:2e"},
                                 {"instanceID": "Port:2|Target:3|Bus:0|Lun:0|Page:0"}],
      "QRVSG_LTO4SensePageData": [{"instanceID": "Port:2|Target:5|Bus:0|Lun:0"}]})"));
    // Both rounds use the same world, so pairs or instances left over from the first query would
    // raise the count above 3 in the second.
    for (int query = 0; query < 2; ++query) {
        const QueryOutcome outcome = world.query("QRVSG_SCSISensePageDataForDevice");
        ASSERT_FALSE(outcome.failed) << outcome.error;
        const auto found = pairs(outcome, "ManagedElement", "Stats");
        ASSERT_EQ(found.size(), 3u);
        EXPECT_EQ(found[0].second, "QRVSG_SCSISenseRawData.instanceID=\"Port:2|Target:5|Bus:0|Lun:0|Page:2e\"");
        EXPECT_EQ(found[0].first, "QRVSG_SCSIDevice.deviceId=\"Port:2|Target:5|Bus:0|Lun:0\"");
        // Target 3 comes second because its page does; here the order of the page data decides.
        EXPECT_EQ(found[1].first, "QRVSG_SCSIDevice.deviceId=\"Port:2|Target:3|Bus:0|Lun:0\"");
        EXPECT_EQ(found[2].second, "QRVSG_LTO4SensePageData.instanceID=\"Port:2|Target:5|Bus:0|Lun:0\"");
    }
}

// The host supplies only the device; the pages have to be read from the simulated tape drive. No
// page class is queried beforehand, so the association query must start the collection itself.
TEST(Associations, CollectedPagesArePairedWithoutAnEarlierQuery) {
    varnok::test::World world(R"({
      "adapters": [{"port": 2, "units": [
        {"id": "tape", "target": 5,
         "inquiry": {"peripheral": 1, "vendor": "QRVTAPE", "product": "LTO Gen 4 SCSI", "revision": "H58S"},
         "logPages": [{"page": "0x2e", "parameters": [{"code": 1, "hex": "00"}]}]}]}],
      "setupClasses": {"tapedrive": [{"unit": "tape"}]},
      "hostInstances": {"QRVSG_SCSIDevice": [{"deviceId": "Port:2|Target:5|Bus:0|Lun:0"}]}})");
    const QueryOutcome outcome = world.query("QRVSG_SCSISensePageDataForDevice");
    ASSERT_FALSE(outcome.failed) << outcome.error;
    const auto found = pairs(outcome, "ManagedElement", "Stats");
    std::vector<std::string> stats;
    for (const Pair& pair : found)
        stats.push_back(pair.second);
    // The raw pages 00h and 2Eh, then the decoded LTO-4 page.
    EXPECT_EQ(stats, (std::vector<std::string>{
                         "QRVSG_SCSISenseRawData.instanceID=\"Port:2|Target:5|Bus:0|Lun:0|Page:0\"",
                         "QRVSG_SCSISenseRawData.instanceID=\"Port:2|Target:5|Bus:0|Lun:0|Page:2e\"",
                         "QRVSG_LTO4SensePageData.instanceID=\"Port:2|Target:5|Bus:0|Lun:0\""}));
    // The query opened the drive to read its pages, and no handle may stay open once it is done.
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

// Keys that are not text pair by the host's text of their value: decimal
// digits for integers, "true" or "false" for truth values. A device without
// the key still pairs with nothing.
struct NonTextKey {
    const char* name;
    // Must match the schema text exactly, spaces and semicolon included, and occur in just one
    // schema file.
    const char* textDeclaration;   // as the built-in schema declares the key
    const char* otherDeclaration;  // the declaration this schema has instead
    // The key values must be JSON values of the type in otherDeclaration, such as 1234 without
    // quotes for a uint32.
    const char* hostInstances;
    const char* association;
    // The expected device references in commit order. Integer keys stand in them without quotes,
    // and truth values in capitals.
    std::vector<std::string> pairedDevices;
};

class NonTextKeys : public ::testing::TestWithParam<NonTextKey> {};

TEST_P(NonTextKeys, PairByTheirText) {
    const NonTextKey& key = GetParam();
    // The schema is a copy that is changed before the world is built from it, so the key has its
    // other type from the start.
    std::vector<varnok::test::SchemaText> schema = varnok::test::builtInSchema();
    std::size_t replaced = 0;
    for (varnok::test::SchemaText& file : schema) {
        const std::size_t at = file.text.find(key.textDeclaration);
        if (at != std::string::npos) {
            file.text.replace(at, std::string(key.textDeclaration).size(), key.otherDeclaration);
            ++replaced;
        }
    }
    // Guards the test itself: if the declaration were no longer found, the key would stay a string
    // and the case would not exercise other types. The count is of files changed, as only the
    // first occurrence in a file is replaced.
    ASSERT_EQ(replaced, 1u);

    varnok::test::World world(schema, hostOnlyMachine(key.hostInstances));
    const QueryOutcome outcome = world.query(key.association);
    ASSERT_FALSE(outcome.failed) << outcome.error;
    std::vector<std::string> devices;
    for (const auto& instance : outcome.instances)
        devices.push_back(static_cast<std::string>(instance->properties().at(0).second));
    EXPECT_EQ(devices, key.pairedDevices);
}

// In the signed case "disk -7" contains both "-7" and "7", so both devices pair. In the boolean
// case the match uses the lower-case "true" inside "true|Page:0", while the resulting reference
// reads TRUE. The unsigned case also has a device without a serial, which must not appear.
INSTANTIATE_TEST_SUITE_P(
    Cases, NonTextKeys,
    ::testing::Values(
        NonTextKey{"Uint32Serial", "string serialNum;", "uint32 serialNum;",
                   R"({"QRVSG_ATADevice": [{"serialNum": 1234}, {"serialNum": 99}, {"model": "no serial"}],
                       "QRVSG_IDESMARTAttrib": [{"InstanceID": "1234 194"}, {"InstanceID": "99 5"}]})",
                   "QRVSG_IDESMARTElementStatisticalData",
                   {"QRVSG_ATADevice.serialNum=1234", "QRVSG_ATADevice.serialNum=99"}},
        NonTextKey{"Sint64Serial", "string serialNum;", "sint64 serialNum;",
                   R"({"QRVSG_ATADevice": [{"serialNum": -7}, {"serialNum": 7}],
                       "QRVSG_IDESMARTErrorLog": [{"Name": "disk -7"}]})",
                   "QRVSG_IDESMARTUseOfMessageLog",
                   {"QRVSG_ATADevice.serialNum=-7", "QRVSG_ATADevice.serialNum=7"}},
        NonTextKey{"BooleanDeviceId", "string deviceId;", "boolean deviceId;",
                   R"({"QRVSG_SCSIDevice": [{"deviceId": true}, {"deviceId": false}],
                       "QRVSG_SCSISenseRawData": [{"instanceID": "true|Page:0"}]})",
                   "QRVSG_SCSISensePageDataForDevice", {"QRVSG_SCSIDevice.deviceId=TRUE"}}),
    varnok::test::caseName());

// A host that lacks a class of the association or makes no instance of the
// association class: the instance concerned is skipped with a level-1 line,
// the other pairs go on.
struct AssociationGap {
    const char* name;
    // The class that the gappy namespace is to withhold.
    const char* missingClass;
    // The class whose first instance the gappy namespace is to refuse, while later ones are made.
    const char* noFirstInstance;
    // How many associations are still committed, out of the two that the machine's matching
    // serials allow.
    std::size_t commits;
    std::size_t levelOneLines;
    const char* firstLevelOneLine;
};

class AssociationHostGap : public ::testing::TestWithParam<AssociationGap> {};

TEST_P(AssociationHostGap, SkipsWhatItConcerns) {
    const AssociationGap& gap = GetParam();
    varnok::test::World world(hostOnlyMachine(R"({
      "QRVSG_ATADevice": [{"serialNum": "QRV-1"}, {"serialNum": "QRV-2"}],
      "QRVSG_IDESMARTErrorLog": [{"Name": "QRV-1"}, {"Name": "QRV-2"}]})"));
    // Wraps the world's own data namespace, so the devices and error logs stay available apart
    // from the gap of the case.
    boost::shared_ptr<varnok::test::GappyNamespace> gappy(
        new varnok::test::GappyNamespace(world.host.dataNamespace(), gap.missingClass, gap.noFirstInstance));
    // The class object comes from the namespace without the gap, so the association can be
    // requested even in the case where the gappy one does not know it.
    const cimClassList classes = {
        world.host.dataNamespace()->GetClass("QRVSG_IDESMARTUseOfMessageLog", NQRVHLX20::TCIMContext())};
    // Called directly instead of through world.query, so that the plug-in works on the gappy
    // namespace.
    world.plugin->deliverAssociations(gappy, classes);

    EXPECT_EQ(gappy->commits, varnok::test::commitList(gap.commits, "QRVSG_IDESMARTUseOfMessageLog"));
    const std::vector<std::string> errors = world.log(1);
    // Fatal on a mismatch, because the next line reads the first element; each case expects at
    // least one line.
    ASSERT_EQ(errors.size(), gap.levelOneLines);
    EXPECT_EQ(errors[0], gap.firstLevelOneLine);
}

// A missing association class is met once per pair, giving two lines and no commit. A refused
// first instance costs one pair, and the other is committed. A missing device or error-log class
// leaves nothing to pair and is logged once, not once per pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssociationHostGap,
    ::testing::Values(
        AssociationGap{"NoAssociationClass", "QRVSG_IDESMARTUseOfMessageLog", "", 0, 2,
                       "The host knows no class QRVSG_IDESMARTUseOfMessageLog; instance skipped"},
        AssociationGap{"NoFirstAssociationInstance", "", "QRVSG_IDESMARTUseOfMessageLog", 1, 1,
                       "The host created no instance of QRVSG_IDESMARTUseOfMessageLog; instance skipped"},
        AssociationGap{"NoDeviceClass", "QRVSG_ATADevice", "", 0, 1,
                       "The host knows no class QRVSG_ATADevice; none of it is paired"},
        AssociationGap{"NoErrorLogClass", "QRVSG_IDESMARTErrorLog", "", 0, 1,
                       "The host knows no class QRVSG_IDESMARTErrorLog; none of it is paired"}),
    varnok::test::caseName());

}  // namespace
