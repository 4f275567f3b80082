// Anonymisation of a machine description: pseudonyms as long as the serials
// they replace, the same for the same serial wherever it stands, the IDENTIFY
// data still summing to zero, and nothing else touched.
#include <string>

#include <gtest/gtest.h>

#include "os/capture/anonymize.h"
#include "os/sim/machine_description.h"

namespace varnok::capture {
namespace {

using sim::Bytes;

Bytes identify(const std::string& serial, std::uint64_t wwn) {
    Bytes sector(512, 0);
    std::string field = serial;
    field.resize(20, ' ');
    for (std::size_t i = 0; i < 20; ++i) sector[20 + (i ^ 1)] = static_cast<std::uint8_t>(field[i]);
    for (std::size_t w = 0; w < 4; ++w) {
        const auto word = static_cast<std::uint16_t>(wwn >> (16 * (3 - w)));
        sector[2 * (108 + w)] = static_cast<std::uint8_t>(word & 0xFF);
        sector[2 * (108 + w) + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    sector[54] = 'M';  // something else of the sector, to see it kept
    sector[510] = 0xA5;
    unsigned sum = 0;
    for (std::size_t i = 0; i < 511; ++i) sum += sector[i];
    sector[511] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
    return sector;
}

std::string serialOf(const Bytes& sector) {
    std::string text;
    for (std::size_t i = 0; i < 20; ++i) text += static_cast<char>(sector[20 + (i ^ 1)]);
    return text;
}

std::uint64_t wwnOf(const Bytes& sector) {
    std::uint64_t wwn = 0;
    for (std::size_t w = 0; w < 4; ++w) wwn = (wwn << 16) | sector[2 * (108 + w)] | (sector[2 * (108 + w) + 1] << 8);
    return wwn;
}

sim::UnitDescription disk(const std::string& id, const std::string& serial, std::uint64_t wwn) {
    sim::UnitDescription unit;
    unit.id = id;
    unit.ata = sim::AtaDescription();
    unit.ata->serial = serial;
    unit.ata->identifyHex = identify(serial, wwn);
    return unit;
}

TEST(Anonymize, SameSerialSamePseudonymOfItsLengthEverywhere) {
    sim::MachineDescription machine;
    machine.adapters.resize(1);
    machine.adapters[0].units = {disk("a", "WD-WCC4N1234567", 0x50014EE2B1C2D3E4ull),
                                 disk("b", "  AB", 0), disk("c", "WD-WCC4N1234567", 0x50014EE2B1C2D3E4ull)};
    machine.hostInstances["QRVSG_ATADevice"] = {{{"serialNum", std::string("WD-WCC4N1234567     ")},
                                                 {"model", std::string("WD-WCC4N1234567")}}};
    anonymize(machine);

    const auto& units = machine.adapters[0].units;
    // Numbered in the order met; the blanks around a serial stay where they were.
    EXPECT_EQ(serialOf(*units[0].ata->identifyHex), "ANON00000000001     ");
    EXPECT_EQ(serialOf(*units[1].ata->identifyHex), "  A2                ");
    EXPECT_EQ(serialOf(*units[2].ata->identifyHex), serialOf(*units[0].ata->identifyHex));
    EXPECT_EQ(units[0].ata->serial, "ANON00000000001");
    EXPECT_EQ(units[1].ata->serial, "  A2");
    EXPECT_EQ(std::get<std::string>(machine.hostInstances["QRVSG_ATADevice"][0][0].second), "ANON00000000001     ");
    // Only the serial number property is a serial.
    EXPECT_EQ(std::get<std::string>(machine.hostInstances["QRVSG_ATADevice"][0][1].second), "WD-WCC4N1234567");

    // The WWN keeps its NAA, the same WWN gets the same pseudonym, none stays none.
    EXPECT_EQ(wwnOf(*units[0].ata->identifyHex), 0x5000000000000001ull);
    EXPECT_EQ(wwnOf(*units[2].ata->identifyHex), 0x5000000000000001ull);
    EXPECT_EQ(wwnOf(*units[1].ata->identifyHex), 0u);
    for (const sim::UnitDescription& unit : units) {
        unsigned sum = 0;
        for (std::uint8_t byte : *unit.ata->identifyHex) sum += byte;
        EXPECT_EQ(sum & 0xFF, 0u) << unit.id;
        EXPECT_EQ((*unit.ata->identifyHex)[54], 'M');
    }
    ASSERT_TRUE(machine.capture.has_value());
    EXPECT_TRUE(machine.capture->anonymized);
}

}  // namespace
}  // namespace varnok::capture
