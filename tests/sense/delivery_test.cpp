// Delivery: which records yield which instances, and what raw page instances carry.
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "plugin/tape_plugin_callbacks.h"
#include "tests/sense/sense_fixtures.h"
#include "tests/support/world.h"

using namespace sensetest;
using namespace NQRVHLX20;
using varnok::test::World;

namespace {

// The family test compares a complete log line with this text, so the run of tabs and the final
// full stop have to stay exactly as they are.
const char kVs160Notice[] =
    "A vs160 drive has been detected on this machine. If the drive is attached to a Brevix \t\t\t\t"
    "Adapter the drive health information can not be collected.";

// Taking the larger of the two sizes keeps a text longer than width whole, where a plain resize
// would cut it. "DAT160" at width 16 gains ten spaces, and a product of exactly 16 characters
// comes back unchanged.
std::string padded(std::string text, std::size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

// The id serves twice: as the unit id in the machine description and as the key by which caption()
// finds the row for an expected list.
struct drive {
    const char* id;
    const char* vendor;
    const char* product;
    bool tapeClass;  // in the tape drive class, else in the disk drive class
};

// The ninth sets a keyword only across the join of product and vendor; the
// last is a disk whose product merely contains "dat".
const drive kDrives[] = {
    {"dat160", "QRVTAPE", "DAT160", true},         {"ddsgen6", "QRVTAPE", "DDS Gen6", true},
    {"dat72", "QRVTAPE", "DAT72", true},           {"gen5", "QRVTAPE", "Gen5 Tape", true},
    {"lto", "QUANTUM", "LTO Gen 4", true},         {"vs160", "QRVTAPE", "VS160 Tape", true},
    {"rdx", "QRVDISK", "RDX-USB 3.0", false},      {"govault", "QRVDISK", "GoVault", false},
    {"joined", "160", "ABCDEFGHIJKLMDAT", true},   {"datastore", "QRVDISK", "Datastore", false},
};

// Targets are numbered in row order, from 0 for dat160 to 9 for datastore. The expected lists name
// their drives in the same order, so moving a row can change the order of the captions.
std::string familyMachine() {
    machine m;
    std::vector<unitEntry> units;
    int target = 0;
    for (const drive& d : kDrives) {
        units.emplace_back(d.id, d.vendor, d.product, target++, json::array({page(0x2e, {{0x14, "01"}})}));
        // The disk branch calls disk() on the entry already stored in units, which turns its
        // peripheral type to 0. That has to happen before adapter() below, which copies the
        // entries into the JSON.
        if (d.tapeClass)
            m.tapeNode(d.id);
        else
            m.diskNode(units.back().disk().id);
    }
    m.adapter(2, 1, units);
    return m.text();
}

// Builds the caption from the fixed inquiry widths, 8 for the vendor and 16 for the product, with
// one space between. The "joined" row gives "160", six spaces and then its 16-character product.
std::string caption(const char* id) {
    for (const drive& d : kDrives)
        if (std::string(d.id) == id)
            return padded(d.vendor, 8) + " " + padded(d.product, 16);
    // An id missing from the table gives an empty caption, so a misspelt id in an expected list
    // shows up as a mismatch.
    return "";
}

// A drive may belong to several classes: dat160 counts as DDS4 and DDS6, lto as Quantum and LTO4.
// The "joined" product fills all 16 characters and ends in "DAT", so the vendor "160" follows
// directly and completes "DAT160". The datastore disk is in no list, which shows that tape
// keywords are not applied to it.
TEST(SenseDelivery, FamilyKeywordsPickTheDrivesOfEachVendorClass) {
    const std::map<std::string, std::vector<const char*> > expected = {
        {"QRVSG_DDS4SensePageData", {"dat160", "dat72", "joined"}},
        {"QRVSG_DDS5SensePageData", {"gen5"}},
        {"QRVSG_DDS6SensePageData", {"dat160", "ddsgen6", "joined"}},
        {"QRVSG_VS160SensePageData", {"vs160"}},
        {"QRVSG_QuantumSensePageData", {"lto"}},
        {"QRVSG_GoVaultSensePageData", {"govault"}},
        {"QRVSG_RDXUSBSensePageData", {"rdx"}},
        {"QRVSG_LTO4SensePageData", {"lto"}},
    };
    for (const auto& [className, ids] : expected) {
        SCOPED_TRACE(className);
        // A new world for each class keeps the log and the handle count below limited to a single
        // query.
        World world(familyMachine());
        const auto outcome = world.query(className, false);
        ASSERT_FALSE(outcome.failed) << outcome.error;

        std::vector<std::string> wanted;
        for (const char* id : ids)
            wanted.push_back(caption(id));
        // Comparing whole vectors checks order and number too, so a drive delivered twice fails as
        // surely as a missing one.
        EXPECT_EQ(captions(outcome), wanted);
        for (const auto& instance : outcome.instances)
            EXPECT_EQ(instance->className(), className);
        // Every tape's identification is logged, the vs160 drive is warned about.
        EXPECT_TRUE(world.logged(padded("VS160 Tape", 16) + padded("QRVTAPE", 8)));
        // The notice is expected exactly once whichever class is asked for, even one that the
        // vs160 drive does not belong to.
        EXPECT_EQ(world.log(100), (std::vector<std::string>{kVs160Notice}));
        EXPECT_EQ(world.machine->openHandleCount(), 0u);
    }
}

// A drive that lists no pages still has a record: no raw page, but a vendor
// instance with its address and caption.
TEST(SenseDelivery, VendorInstanceCarriesAddressAndCaptionEvenWithoutPages) {
    machine m;
    // The only page is a bare four-byte header with length zero, so page 0 itself lists nothing to
    // read.
    m.adapter(6, 1, {unitEntry("lto", "QRVTAPE", "LTO Gen 4 SCSI", 9, json::array({hexPage("00 00 00 00")}))
                         .onBus(1)
                         .atLun(2)});
    m.tapeNode("lto");
    World world(m.text());
    EXPECT_TRUE(world.query("QRVSG_SCSISenseRawData", false).instances.empty());
    const auto outcome = world.query("QRVSG_LTO4SensePageData", false);
    ASSERT_FALSE(outcome.failed) << outcome.error;
    ASSERT_EQ(outcome.instances.size(), 1u);

    const auto properties = outcome.instances[0]->properties();
    // Exactly two properties means that values which no page supplied stay unset instead of
    // appearing as zero or false.
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_EQ(properties[0].first, "instanceID");
    EXPECT_EQ(properties[0].second.GetString(), "Port:6|Target:9|Bus:1|Lun:2");
    EXPECT_EQ(properties[1].first, "Caption");
    // The seven-letter vendor is padded to 8 and followed by the separator, hence two spaces; the
    // 14-character product gets two more at its end.
    EXPECT_EQ(properties[1].second.GetString(), "QRVTAPE  LTO Gen 4 SCSI  ");
    EXPECT_TRUE(world.logged("Find LTO Gen 4 SCSI  \n"));
}

// The first byte 8dh must survive whole: keeping only its low six bits would turn it into 0dh,
// page 13 instead of 141. The id writes the byte in hex without a leading zero, so page 07h
// becomes "Page:7".
TEST(SenseDelivery, RawInstancesNameThePageByItsWholeFirstByte) {
    machine m;
    m.adapter(2, 1, {unitEntry("lto", "QRVTAPE", "LTO Gen 4", 5,
                              {hexPage("8d 00 00 02 00 26"), page(0x2e, {{1, "00"}}), hexPage("07 00 00 00")})
                         .onBus(1)
                         .atLun(3)});
    m.tapeNode("lto");
    World world(m.text());
    const auto outcome = world.query("QRVSG_SCSISenseRawData", false);
    ASSERT_FALSE(outcome.failed) << outcome.error;

    struct expectedPage {
        const char* idSuffix;
        int pageNumber;
        std::size_t size;
    };
    // Sizes include the four-byte page header. Page 0 is 4 + 4 codes (its own and the three listed
    // pages), page 2Eh is 4 + a 4-byte parameter header + 1 value byte, and page 07h is a header
    // alone. The order is that of the machine description, not of the page numbers.
    const expectedPage pages[] = {{"Page:0", 0, 8}, {"Page:8d", 141, 6}, {"Page:2e", 46, 9}, {"Page:7", 7, 4}};
    // This has to stop the test on a mismatch, because the loop indexes the instances by the
    // length of pages.
    ASSERT_EQ(outcome.instances.size(), std::size(pages));
    for (std::size_t i = 0; i < std::size(pages); ++i) {
        const auto& instance = *outcome.instances[i];
        EXPECT_EQ(stringProperty(instance, "instanceID"), std::string("Port:2|Target:5|Bus:1|Lun:3|") + pages[i].idSuffix);
        ASSERT_NE(instance.find("pageNumber"), nullptr);
        EXPECT_EQ(*instance.find("pageNumber"), TCIMValue(static_cast<std::uint8_t>(pages[i].pageNumber)));
        EXPECT_EQ(rawBytes(instance).size(), pages[i].size);
    }
    EXPECT_EQ(rawBytes(*outcome.instances[1]), (std::vector<std::uint8_t>{0x8d, 0, 0, 2, 0, 0x26}));
    EXPECT_TRUE(world.log(100).empty());
    // The "Find " line belongs to vendor class delivery, as the previous test shows, so a query
    // for raw pages alone must not write it.
    EXPECT_FALSE(world.loggedContaining("Find "));
}

// A host that knows no class, or creates no instance, costs that one instance.
class emptyClass : public ICIMClass {
public:
    std::string GetName(TCIMContext) override { return "QRVSG_LTO4SensePageData"; }
    void EnumeratePropertyDecls(TCIMEnumCallback<ICIMPropertyDecl>, TCIMContext) override {}
    // The null pointer plays a host that knows the class but cannot create an instance of it.
    boost::shared_ptr<ICIMInstance> CreateInstance(TCIMContext) override { return {}; }
    void EnumerateInstances(TCIMEnumCallback<ICIMInstance>, bool, TCIMContext) override {}
};

class sparseNamespace : public ICIMNamespace {
public:
    explicit sparseNamespace(bool knowsClasses) : m_knowsClasses(knowsClasses) {}
    boost::shared_ptr<ICIMClass> GetClass(const std::string&, TCIMContext) override {
        // False makes the class lookup itself fail; true moves the failure one step later, to
        // CreateInstance.
        return m_knowsClasses ? boost::shared_ptr<ICIMClass>(new emptyClass()) : boost::shared_ptr<ICIMClass>();
    }

private:
    bool m_knowsClasses;
};

// Calls the two delivery methods directly with a hand-made record, so the worlds need no machine.
// The product is one that the LTO4 class accepts, which lets delivery get as far as asking the
// host for objects.
TEST(SenseDelivery, MissingHostObjectsSkipTheirInstance) {
    scsiDevice tape;
    tape.deviceType = scsiDevice::kTape;
    tape.product = "LTO Gen 4";
    const pageValueList values = {TCIMValue(std::uint8_t(0x2e)), TCIMValue(std::uint8_t(0)),
                                  TCIMValue(std::uint8_t(0)), TCIMValue(std::uint8_t(0))};
    senseDeviceRecordList records = {
        senseDeviceRecord(tape, {std::make_shared<const std::vector<BYTE> >(std::vector<BYTE>{0x2e, 0, 0, 0})})};
    const cimClassList requested = {boost::shared_ptr<ICIMClass>(new emptyClass())};

    for (const bool knowsClasses : {false, true}) {
        SCOPED_TRACE(knowsClasses);
        World world("{}");
        boost::shared_ptr<ICIMNamespace> host(new sparseNamespace(knowsClasses));
        world.plugin->deliverInstances(host, requested, records);
        world.plugin->addRawPages(host, tape, {values});
        // Two calls with one instance each leave two lines, and neither failure may end in a crash
        // or an exception.
        EXPECT_EQ(world.log(1).size(), 2u);
    }

    // A value list without bytes names no page and asks the host for nothing.
    World world("{}");
    // This namespace returns null for any class, a failure that the loop above expects to be
    // logged. An empty log therefore shows that the lookup was not made.
    world.plugin->addRawPages(boost::shared_ptr<ICIMNamespace>(new sparseNamespace(false)), tape, {{}, {}});
    EXPECT_TRUE(world.log(1).empty());
}

}  // namespace
