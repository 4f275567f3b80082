// Drives with a class driver that name themselves as real drives do: read
// when the host's raw page class lists their product identification in a
// ProductKeywords qualifier, skipped as before when it does not.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sense/sense_fixtures.h"
#include "tests/support/world.h"

using namespace sensetest;
using varnok::test::SchemaText;
using varnok::test::World;

namespace {

const char kRaw[] = "QRVSG_SCSISenseRawData";

// Target ids 0-5 on port 2, each with a driver.
const char* const kProducts[] = {"ULT3580-TD8", "ULTRIUM-HH9", "Ultrium 8-SCSI", "ULT3580-TD4", "LTO Gen 4 SCSI",
                                 "ST600"};

std::string realDrives() {
    machine m;
    std::vector<unitEntry> units;
    for (int i = 0; i < 6; ++i) {
        units.emplace_back("t" + std::to_string(i), i == 5 ? "QUANTUM" : "QRVTAPE", kProducts[i], i,
                           std::vector<json>{page(0x2e, {{1, "00"}})});
        m.tapeNode(units.back().id);
    }
    m.adapter(2, 1, units);
    return m.text();
}

// The built-in schema with the raw page class's qualifier replaced by
// qualifiers (written before rawData, and before pageNumber), and the
// qualifier's declaration left out, so that a value of any type loads.
std::vector<SchemaText> schemaWith(const std::string& onRawData, const std::string& onPageNumber = "") {
    std::vector<SchemaText> schema = varnok::test::builtInSchema();
    for (SchemaText& file : schema) {
        const std::size_t declaration = file.text.find("Qualifier ProductKeywords");
        if (declaration != std::string::npos)
            file.text.erase(declaration, file.text.find('\n', declaration) - declaration);
        const std::size_t start = file.text.find(",\n     ProductKeywords {");
        if (start == std::string::npos)
            continue;
        const std::size_t end = file.text.find("}]", start);
        file.text.replace(start, end + 1 - start, onRawData.empty() ? "" : ", " + onRawData);
        if (!onPageNumber.empty()) {
            const std::size_t pageNumber = file.text.find("uint8 pageNumber;");
            file.text.insert(file.text.rfind('[', pageNumber) + 1, onPageNumber + ", ");
        }
    }
    return schema;
}

// The products whose page 2Eh was delivered, in target order.
std::vector<std::string> productsRead(const varnok::host::QueryOutcome& outcome) {
    std::vector<std::string> read;
    const std::vector<std::string> ids = instanceIds(outcome);
    for (int i = 0; i < 6; ++i)
        if (std::count(ids.begin(), ids.end(), "Port:2|Target:" + std::to_string(i) + "|Bus:0|Lun:0|Page:2e"))
            read.push_back(kProducts[i]);
    return read;
}

std::size_t linesEqual(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

TEST(ProductKeywords, BuiltInSchemaReadsRealDrivesAsFamilyDrives) {
    World world(realDrives());
    const auto outcome = world.query(kRaw);
    ASSERT_FALSE(outcome.failed) << outcome.error;
    EXPECT_EQ(productsRead(outcome), (std::vector<std::string>{"ULT3580-TD8", "ULTRIUM-HH9", "Ultrium 8-SCSI",
                                                               "ULT3580-TD4", "LTO Gen 4 SCSI"}));
    const std::vector<std::string> lines = world.log(3);
    EXPECT_EQ(linesEqual(lines, "Skipping log sense data here in Varnok for other scsi devices."), 1u);
    EXPECT_EQ(linesEqual(lines, "Retrieve log sense data for tapes."), 5u);
    EXPECT_EQ(linesEqual(lines, "Found Device with Driver..."), 5u);
    EXPECT_EQ(linesEqual(lines, "Requesting list of supported log Sense Pages..."), 5u);
    EXPECT_TRUE(world.log(1).empty());
}

// The product keywords add no vendor page class: only the family drive has one.
TEST(ProductKeywords, VendorPageClassesStillNeedAFamily) {
    World vendor(realDrives());
    const auto lto = vendor.query("QRVSG_LTO4SensePageData");
    ASSERT_FALSE(lto.failed) << lto.error;
    EXPECT_EQ(captions(lto), (std::vector<std::string>{"QRVTAPE  LTO Gen 4 SCSI  "}));
}

TEST(ProductKeywords, WhatTheHostsQualifiersName) {
    const std::vector<std::string> familyOnly = {"LTO Gen 4 SCSI"};
    const struct {
        const char* name;
        std::string onRawData;
        std::string onPageNumber;
        std::vector<std::string> read;
        std::size_t malformedLines;
    } cases[] = {
        {"NoQualifier", "", "", familyOnly, 0},
        {"EmptyList", "ProductKeywords {}", "", familyOnly, 0},
        // Values match in any letter case, as parts of the product.
        {"LetterCase", R"(ProductKeywords {"ult3580-td8", "ULTRIUM-hh9", "ULTRIUM 8"})", "",
         {"ULT3580-TD8", "ULTRIUM-HH9", "Ultrium 8-SCSI", "LTO Gen 4 SCSI"}, 0},
        {"PartOfTheProduct", R"(ProductKeywords {"ULT3580-"})", "", {"ULT3580-TD8", "ULT3580-TD4", "LTO Gen 4 SCSI"}, 0},
        // The vendor is not looked at.
        {"VendorIsNotMatched", R"(ProductKeywords {"quantum"})", "", familyOnly, 0},
        {"OnTwoProperties", R"(ProductKeywords {"ULT3580-TD8"})", R"(ProductKeywords {"Ultrium 8"})",
         {"ULT3580-TD8", "Ultrium 8-SCSI", "LTO Gen 4 SCSI"}, 0},
        {"NotAList", R"(ProductKeywords("ULT3580-TD8"))", "", familyOnly, 1},
        {"NotStrings", R"(ProductKeywords {"ULT3580-TD8", 5})", "", familyOnly, 1},
        // An empty value would name every product.
        {"EmptyString", R"(ProductKeywords {"ULT3580-TD8", ""})", "", familyOnly, 1},
        {"OneMalformedOneGood", R"(ProductKeywords(5))", R"(ProductKeywords {"ULTRIUM-HH9"})",
         {"ULTRIUM-HH9", "LTO Gen 4 SCSI"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world(schemaWith(c.onRawData, c.onPageNumber), realDrives());
        const auto outcome = world.query(kRaw);
        ASSERT_FALSE(outcome.failed) << outcome.error;
        EXPECT_EQ(productsRead(outcome), c.read);
        const std::vector<std::string> lines = world.log(3);
        EXPECT_EQ(linesEqual(lines, "Skipping log sense data here in Varnok for other scsi devices."),
                  6 - c.read.size());
        EXPECT_EQ(linesEqual(lines, "Found Device with Driver..."), c.read.size());
        // Read once for the tape and the disk sweep: one line for each bad value.
        std::size_t malformed = 0;
        for (const std::string& line : world.log(1))
            malformed += line.rfind("ProductKeywords on QRVSG_SCSISenseRawData.", 0) == 0
                         && line.find(" is not a list of non-empty strings; its product identifications are ignored")
                                != std::string::npos;
        EXPECT_EQ(malformed, c.malformedLines);
        EXPECT_EQ(world.log(1).size(), c.malformedLines);
    }
}

}  // namespace
