// The vendor page classes of the built-in schema on the sample drives' pages,
// and a drive whose pages lie about their lengths.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/sense/sense_fixtures.h"
#include "tests/support/world.h"

using namespace sensetest;
using namespace NQRVHLX20;
using varnok::test::World;

namespace {

// The log pages of the sample machine's drives, by unit id.
json samplePages() {
    // The path starts at the source directory set by the build, so the test does not depend on its
    // working directory. If the file cannot be opened the text stays empty and json::parse throws.
    std::ifstream file(std::string(VARNOK_SOURCE_DIR) + "/machines/sample.json");
    std::stringstream text;
    text << file.rdbuf();
    const json machine = json::parse(text.str());
    json pages = json::object();
    for (const json& adapter : machine.at("adapters"))
        for (const json& unit : adapter.at("units"))
            if (unit.contains("logPages"))
                pages[unit.at("id").get<std::string>()] = unit.at("logPages");
    // Units without logPages are left out, so asking for one with at() throws instead of giving an
    // empty page list.
    return pages;
}

// Only the pages come from the sample file. Addresses, vendors and products are set here, so the
// instance ids and captions expected below do not change when the sample machine's do. The ids
// "lto4", "dat160" and "rdx" must exist in that file.
std::string sampleMachine() {
    const json pages = samplePages();
    machine m;
    m.adapter(2, 1, {unitEntry("lto4", "QRVTAPE", "LTO Gen 4 SCSI", 5, pages.at("lto4").get<std::vector<json> >()),
                     unitEntry("dat160", "QRVTAPE", "DAT160", 3, pages.at("dat160").get<std::vector<json> >())});
    m.adapter(3, 7, {unitEntry("rdx", "QRVDISK", "RDX-USB 3.0", 0, pages.at("rdx").get<std::vector<json> >()).disk()});
    m.tapeNode("lto4").tapeNode("dat160").diskNode("rdx");
    return m.text();
}

// Reads the names from the loaded schema, so a property added to a class is checked without
// touching the test. The class must exist, because the result of GetClass is used at once.
std::vector<std::string> declaredProperties(World& world, const std::string& className) {
    std::vector<boost::shared_ptr<ICIMPropertyDecl> > declarations;
    world.host.dataNamespace()
        ->GetClass(className, TCIMContext())
        ->EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(&declarations), TCIMContext());
    std::vector<std::string> names;
    for (const auto& declaration : declarations)
        names.push_back(declaration->GetName(TCIMContext()));
    return names;
}

// Each sample drive fills every property its classes declare.
TEST(SenseSamplePages, FillEveryPropertyOfTheirClasses) {
    // The DAT160 at target 3 stands in two rows because it belongs to both the DDS4 and the DDS6
    // class.
    const std::pair<const char*, const char*> rows[] = {
        {"QRVSG_LTO4SensePageData", "Port:2|Target:5|Bus:0|Lun:0"},
        {"QRVSG_DDS4SensePageData", "Port:2|Target:3|Bus:0|Lun:0"},
        {"QRVSG_DDS6SensePageData", "Port:2|Target:3|Bus:0|Lun:0"},
        {"QRVSG_RDXUSBSensePageData", "Port:3|Target:0|Bus:0|Lun:0"},
    };
    for (const auto& [className, instanceId] : rows) {
        SCOPED_TRACE(className);
        World world(sampleMachine());
        const auto outcome = world.query(className, false);
        ASSERT_FALSE(outcome.failed) << outcome.error;
        ASSERT_EQ(outcome.instances.size(), 1u);
        const auto& instance = *outcome.instances[0];
        EXPECT_EQ(stringProperty(instance, "instanceID"), instanceId);
        // Only presence is checked here, find() giving null for a property that was not set; the
        // next test checks values.
        for (const std::string& name : declaredProperties(world, className))
            EXPECT_NE(instance.find(name), nullptr) << name;
        EXPECT_TRUE(world.log(1).empty());
    }
}

TEST(SenseSamplePages, Lto4DriveDecodesToItsValues) {
    World world(sampleMachine());
    const auto outcome = world.query("QRVSG_LTO4SensePageData", false);
    ASSERT_FALSE(outcome.failed) << outcome.error;
    ASSERT_EQ(outcome.instances.size(), 1u);
    const auto& drive = *outcome.instances[0];

    // The false flags matter as much as the true ones: a flag read as false must be set, not left
    // out. Both 64-bit byte counts, 1200 and 1400 times 2^30, are too large for 32 bits, so a
    // truncated sum would be noticed.
    const std::pair<const char*, TCIMValue> expected[] = {
        {"temperature", TCIMValue(std::uint16_t(38))},
        {"cleanPeriodic", TCIMValue(true)},
        {"cleanNow", TCIMValue(false)},
        {"readWarning", TCIMValue(false)},
        {"cleaningRequired", TCIMValue(true)},
        {"writeTotalRewrites", TCIMValue(std::uint32_t(45))},
        {"writeTotalBytesProcessed", TCIMValue(std::uint64_t(1288490188800ull))},
        {"bytesWrittenByHost", TCIMValue(std::uint64_t(1503238553600ull))},
        {"mainPartitionMaximumCapacity", TCIMValue(std::uint32_t(800000))},
        {"mainPartitionRemainingCapacity", TCIMValue(std::uint32_t(512425))},
    };
    for (const auto& [name, value] : expected) {
        ASSERT_NE(drive.find(name), nullptr) << name;
        EXPECT_EQ(*drive.find(name), value) << name;
    }
    // This property is an array, so it is checked by its number of entries instead of standing in
    // the table above.
    ASSERT_NE(drive.find("lastNErrors"), nullptr);
    EXPECT_EQ(drive.find("lastNErrors")->GetArray().size(), 2u);
    EXPECT_EQ(stringProperty(drive, "Caption"), "QRVTAPE  LTO Gen 4 SCSI  ");
}

// The TapeAlert page ends in a parameter that claims 255 value bytes; the
// error events page ends in one that claims more than is left.
TEST(SenseSamplePages, PagesThatLieAboutTheirLengths) {
    machine m;
    // The page lengths are right in the first two pages; the last parameter's length is wrong. In
    // page 2Eh, 0ah covers two 5-byte parameters: code 1 with value 01, then code 15h claiming ffh
    // bytes with one left. In page 07h, 0ch covers "AB" under code 0, then code 1 claiming eeh
    // bytes with two left. Page 0Dh holds three bytes, less than a parameter header.
    m.adapter(2, 1, {unitEntry("lto4", "QRVTAPE", "LTO Gen 4 SCSI", 5,
                              {hexPage("2e 00 00 0a 00 01 00 01 01 00 15 00 ff 01"),
                               hexPage("07 00 00 0c 00 00 00 02 41 42 00 01 00 ee 43 44"),
                               hexPage("0d 00 00 03 00 00 00")})});
    m.tapeNode("lto4");
    World world(m.text());
    const auto outcome = world.query("QRVSG_LTO4SensePageData", false);
    ASSERT_FALSE(outcome.failed) << outcome.error;
    ASSERT_EQ(outcome.instances.size(), 1u);
    const auto& drive = *outcome.instances[0];

    // The parameter ahead of the damaged one still counts, so one bad length does not discard the
    // page.
    ASSERT_NE(drive.find("readWarning"), nullptr);
    EXPECT_EQ(*drive.find("readWarning"), TCIMValue(true));
    // Code 15h is dropped although one value byte was present, and the property stays unset, which
    // differs from false.
    EXPECT_EQ(drive.find("cleanPeriodic"), nullptr);
    EXPECT_EQ(drive.find("temperature"), nullptr);
    ASSERT_NE(drive.find("lastNErrors"), nullptr);
    const auto& texts = drive.find("lastNErrors")->GetArray();
    // The bytes 43 44 must not appear as a second text "CD", since their parameter claimed 238
    // bytes.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].GetString(), "AB");
    // The numbers are decimal: page 2Eh is 46 and parameter 15h is 21.
    EXPECT_TRUE(world.logged("46 21 Not Found"));
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

}  // namespace
