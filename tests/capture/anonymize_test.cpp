// Anonymisation of a machine description: pseudonyms as long as the serials
// they replace, the same for the same serial wherever it stands and however
// it is padded, the sectors still summing to zero; serials and world wide
// names planted in every field are found in none of the output's encodings,
// and the replay still pairs the disk with its SMART data.
#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/capture/anonymize.h"
#include "os/capture/machine_writer.h"
#include "os/sim/machine_description.h"
#include "tests/support/world.h"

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
    machine.adapters[0].units = {disk("a", "WD-WCC4N1234567", 0x50014EE2B1C2D3E4ull), disk("b", "  AB", 0),
                                 disk("c", "WD-WCC4N1234567", 0x50014EE2B1C2D3E4ull)};
    machine.hostInstances["QRVSG_ATADevice"] = {
        {{"serialNum", std::string("WD-WCC4N1234567     ")}, {"model", std::string("WD-WCC4N1234567")}}};
    anonymize(machine);

    const auto& units = machine.adapters[0].units;
    // Numbered in the order met; the blanks around a serial stay where they were.
    EXPECT_EQ(serialOf(*units[0].ata->identifyHex), "ANON00000000001     ");
    EXPECT_EQ(serialOf(*units[1].ata->identifyHex), "  A2                ");
    EXPECT_EQ(serialOf(*units[2].ata->identifyHex), serialOf(*units[0].ata->identifyHex));
    EXPECT_EQ(units[0].ata->serial, "ANON00000000001");
    EXPECT_EQ(units[1].ata->serial, "  A2");
    EXPECT_EQ(std::get<std::string>(machine.hostInstances["QRVSG_ATADevice"][0][0].second), "ANON00000000001     ");
    // A known serial is replaced in any other property too.
    EXPECT_EQ(std::get<std::string>(machine.hostInstances["QRVSG_ATADevice"][0][1].second), "ANON00000000001");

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

// Disks pair with their data by one serial standing within the other: no
// pseudonym stands within another, whatever the lengths of the serials (the
// eleventh, of eight characters, would be ANON0011 and hold ANON001).
TEST(Anonymize, NoPseudonymStandsWithinAnother) {
    sim::MachineDescription machine;
    machine.adapters.resize(1);
    std::vector<std::string> serials;
    for (int i = 0; i < 10; ++i) serials.push_back("SN0000" + std::to_string(i));  // seven characters
    for (int i = 0; i < 12; ++i) serials.push_back("SN00000" + std::string(1, char('a' + i)));  // eight
    serials.push_back("WXYZ");
    for (std::size_t i = 0; i < serials.size(); ++i)
        machine.adapters[0].units.push_back(disk("d" + std::to_string(i), serials[i], 0));
    anonymize(machine);
    std::vector<std::string> given;
    for (const sim::UnitDescription& unit : machine.adapters[0].units) given.push_back(unit.ata->serial);
    EXPECT_EQ(given[0], "ANON001");
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_EQ(given[i].size(), serials[i].size()) << given[i];
        EXPECT_EQ(serialOf(*machine.adapters[0].units[i].ata->identifyHex).substr(0, given[i].size()), given[i]);
        for (std::size_t j = 0; j < given.size(); ++j)
            if (i != j) {
                EXPECT_EQ(given[j].find(given[i]), std::string::npos) << given[i] << " within " << given[j];
            }
    }
}

// The pseudonyms of many serials of many lengths, short ones among them
// (where a number's digits fill the pseudonym and one stands within another
// most often), as numbering them and checking each against every one given
// before gives them.
TEST(Anonymize, PseudonymsOfManySerialsAreNumberedAsAgainstEveryOneGiven) {
    std::mt19937 random(4711);
    std::vector<std::string> serials;
    for (int i = 0; i < 600; ++i) {
        if (!serials.empty() && random() % 8 == 0) {
            serials.push_back(serials[random() % serials.size()]);  // met again
            continue;
        }
        const std::size_t length = 3 + random() % (random() % 3 == 0 ? 14 : 6);
        std::string serial = "S" + std::to_string(i);
        serial.resize(length, 'x');
        serials.push_back(serial);
    }
    std::map<std::string, std::string> expected;
    std::vector<std::string> given;
    std::size_t number = 0;
    for (const std::string& serial : serials) {
        if (expected.count(serial) != 0) continue;
        std::string text;
        bool within = true;
        while (within) {
            const std::string digits = std::to_string(++number);
            std::string prefix = "ANON";
            if (serial.size() < prefix.size() + digits.size()) prefix = serial.size() > digits.size() ? "A" : "";
            text = prefix + std::string(serial.size() > prefix.size() + digits.size()
                                            ? serial.size() - prefix.size() - digits.size()
                                            : 0,
                                        '0')
                   + digits;
            within = false;
            for (const std::string& g : given)
                within = within || g.find(text) != std::string::npos || text.find(g) != std::string::npos;
        }
        expected[serial] = text;
        given.push_back(text);
    }

    sim::MachineDescription machine;
    machine.adapters.resize(1);
    for (std::size_t i = 0; i < serials.size(); ++i)
        machine.adapters[0].units.push_back(disk("d" + std::to_string(i), serials[i], 0));
    anonymize(machine);
    EXPECT_GT(number - expected.size(), 100u) << "the serials make numbers to pass over";
    for (std::size_t i = 0; i < serials.size(); ++i)
        ASSERT_EQ(machine.adapters[0].units[i].ata->serial, expected[serials[i]]) << i << ": " << serials[i];
}

// --- planted serials and world wide names --------------------------------------

const std::string kDiskSerial = "VNKSER4711";     // the disk's, NUL padded in IDENTIFY
const std::string kMediaSerial = "VNKMEDIA0815";  // IDENTIFY words 176-205
const std::string kTapeSerial = "TAPESN998877";   // the tape's, in its INQUIRY and pages
const std::string kUnitSerial = "UNITSN445566";   // the tape's unit serial number page, and in a page
const std::uint64_t kDiskWwn = 0x5000C500A1B2C3D4ull;
const std::uint64_t kOtherWwn = 0x6005076801234567ull;

std::string hexOf(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes bigEndian(std::uint64_t value) {
    Bytes bytes(8);
    for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * (7 - i)));
    return bytes;
}

// The bytes of a sequence as IDENTIFY words hold it, two bytes a word
// swapped, starting at an even (0) or odd (1) byte; the pairs at either end,
// which hold a byte from outside, left out.
Bytes swappedInside(const Bytes& bytes, std::size_t odd) {
    Bytes framed(odd, 0x01);
    framed.insert(framed.end(), bytes.begin(), bytes.end());
    if (framed.size() % 2) framed.push_back(0x01);
    for (std::size_t i = 0; i + 1 < framed.size(); i += 2) std::swap(framed[i], framed[i + 1]);
    return Bytes(framed.begin() + 2, framed.end() - 2);
}

// Every way the output may hold a secret: as text, its bytes in hex, the
// same swapped two bytes a word from an even or an odd byte, and for a world
// wide name its sixteen hex digits.
std::vector<std::string> encodings(const Bytes& secret, bool isName) {
    std::vector<std::string> forms = {std::string(secret.begin(), secret.end()), hexOf(secret)};
    for (std::size_t odd : {0u, 1u}) {
        const Bytes swapped = swappedInside(secret, odd);
        forms.push_back(std::string(swapped.begin(), swapped.end()));
        forms.push_back(hexOf(swapped));
    }
    if (isName) {
        std::string digits;
        for (std::uint8_t b : secret) digits += hexOf({b});
        forms.push_back(digits);
    }
    return forms;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void put(Bytes& bytes, std::size_t at, const Bytes& what) { std::copy(what.begin(), what.end(), bytes.begin() + at); }

void putWords(Bytes& identify, std::size_t word, const std::string& text, char pad) {
    std::string field = text;
    const std::size_t length = word == 10 ? 20 : 60;
    field.resize(length, pad);
    for (std::size_t i = 0; i < length; ++i) identify[2 * word + (i ^ 1)] = static_cast<std::uint8_t>(field[i]);
}

void sum(Bytes& sector) {
    unsigned total = 0;
    for (std::size_t i = 0; i < 511; ++i) total += sector[i];
    sector[511] = static_cast<std::uint8_t>(0x100 - (total & 0xFF));
}

// A log page of parameters (code, value bytes).
Bytes logPage(std::uint8_t code, const std::vector<std::pair<std::uint16_t, Bytes> >& parameters) {
    Bytes page = {code, 0, 0, 0};
    for (const auto& [parameter, value] : parameters) {
        page.push_back(static_cast<std::uint8_t>(parameter >> 8));
        page.push_back(static_cast<std::uint8_t>(parameter));
        page.push_back(0x03);
        page.push_back(static_cast<std::uint8_t>(value.size()));
        page.insert(page.end(), value.begin(), value.end());
    }
    page[2] = static_cast<std::uint8_t>((page.size() - 4) >> 8);
    page[3] = static_cast<std::uint8_t>(page.size() - 4);
    return page;
}

std::string quoted(const Bytes& bytes) { return "\"" + hexOf(bytes) + "\""; }

// An ATA disk and a tape with the serials and world wide names planted in
// every field that can hold one; the host's disk instance names the disk by
// its serial without the padding.
std::string plantedMachine() {
    Bytes identify(512, 0);
    identify[0] = 0x40;
    putWords(identify, 10, kDiskSerial, '\0');
    putWords(identify, 27, "QRV Disk 500GB", ' ');  // model, kept
    identify[2 * 49 + 1] = 0x02;                    // LBA
    identify[2 * 82] = 0x01;                        // SMART supported
    identify[2 * 85] = 0x01;                        // and enabled
    for (std::size_t w = 0; w < 4; ++w) {
        const auto word = static_cast<std::uint16_t>(kDiskWwn >> (16 * (3 - w)));
        identify[2 * (108 + w)] = static_cast<std::uint8_t>(word);
        identify[2 * (108 + w) + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    put(identify, 2 * 112, bigEndian(kOtherWwn));        // the 128-bit name's extension
    put(identify, 2 * 130, textBytes(kDiskSerial));      // vendor specific words
    put(identify, 2 * 140 + 1, textBytes(kTapeSerial));  // at an odd byte
    putWords(identify, 176, kMediaSerial, ' ');
    identify[510] = 0xA5;
    sum(identify);

    Bytes smartData(512, 0);
    smartData[0] = 0x10;
    const Bytes attribute = {9, 0x32, 0, 99, 99, 0x10, 0x27, 0, 0, 0, 0, 0};  // power-on hours
    put(smartData, 2, attribute);
    smartData[368] = 0x03;
    smartData[370] = 0x01;
    put(smartData, 390, textBytes(kDiskSerial));
    put(smartData, 420, bigEndian(kDiskWwn));
    sum(smartData);
    Bytes thresholds(512, 0);
    thresholds[0] = 0x10;
    thresholds[2] = 9;
    put(thresholds, 6, textBytes(kMediaSerial.substr(0, 8)));  // the reserved bytes of an entry
    put(thresholds, 400, textBytes(kMediaSerial));
    sum(thresholds);
    Bytes errorLog(512, 0);
    errorLog[0] = 1;
    errorLog[1] = 1;
    errorLog[2 + 60 + 1] = 0x40;                        // an error: uncorrectable
    put(errorLog, 2 + 60 + 8, textBytes(kDiskSerial));  // extended error information
    put(errorLog, 460, bigEndian(kOtherWwn));
    errorLog[452] = 1;
    sum(errorLog);

    Bytes inquiry(96, 0);
    inquiry[0] = 0x01;
    inquiry[2] = 0x05;
    inquiry[4] = 91;
    put(inquiry, 8, textBytes("QRVTAPE LTO Gen 4       "));
    put(inquiry, 32, textBytes("B1  "));
    put(inquiry, 36, textBytes(kTapeSerial));  // vendor specific

    const Bytes vendorPage = logPage(0x31, {{0x0001, textBytes(kTapeSerial)}, {0x0002, bigEndian(kOtherWwn)}});
    const Bytes volumePage = logPage(0x17, {{0x0040, textBytes(kTapeSerial)}});
    const Bytes counters = logPage(0x0C, {{0x0000, {0, 0, 0, 5}}, {0x8000, textBytes(kDiskSerial)}});
    const Bytes tapeAlert = logPage(0x2E, {{0x0001, {0}}, {0x0002, {1}}, {0x0040, textBytes(kUnitSerial)}});
    Bytes supported = {0x00, 0, 0, 4, 0x0C, 0x17, 0x2E, 0x31};

    return R"({"adapters": [
        {"port": 0, "busType": 3, "units": [
          {"id": "disk", "inquiry": {"peripheral": 0, "vendor": "QRV", "product": "Disk 500GB"},
           "ata": {"identifyHex": )"
           + quoted(identify) + R"(, "smartDataHex": )" + quoted(smartData) + R"(, "thresholdsHex": )"
           + quoted(thresholds) + R"(, "errorLogHex": )" + quoted(errorLog) + R"(}}]},
        {"port": 2, "units": [
          {"id": "tape", "serial": ")" + kUnitSerial + R"(", "inquiry": {"hex": )"
           + quoted(inquiry) + R"(},
           "logPages": [{"hex": )"
           + quoted(supported) + R"(}, {"hex": )" + quoted(counters) + R"(},
                        {"hex": )"
           + quoted(volumePage) + R"(}, {"hex": )" + quoted(tapeAlert) + R"(},
                        {"hex": )"
           + quoted(vendorPage) + R"(}]}]}],
      "setupClasses": {"diskdrive": [{"unit": "disk"}], "tapedrive": [{"unit": "tape"}]},
      "hostInstances": {"QRVSG_ATADevice": [
        {"serialNum": ")"
           + kDiskSerial + R"(", "model": "QRV Disk 500GB", "Caption": "QRV Disk 500GB )" + kDiskSerial + R"("}]}})";
}

std::size_t pairs(const std::string& machineJson, std::string& paths) {
    test::World world(machineJson);
    const host::QueryOutcome outcome = world.query("QRVSG_IDESMARTElementStatisticalData");
    EXPECT_FALSE(outcome.failed) << outcome.error;
    for (const auto& instance : outcome.instances) paths += instance->path() + "\n";
    return outcome.instances.size();
}

TEST(Anonymize, PlantedSerialsAndWorldWideNamesAreInNoEncodingOfTheOutput) {
    const std::string original = plantedMachine();
    sim::MachineDescription machine = sim::parseMachineDescription(original);
    // Each secret is in the description as written before.
    const std::string before = lower(writeMachineDescription(machine));
    struct secret {
        const char* name;
        Bytes bytes;
        bool isName;
    };
    std::vector<secret> secrets = {{"disk serial", textBytes(kDiskSerial), false},
                                   {"media serial", textBytes(kMediaSerial), false},
                                   {"tape serial", textBytes(kTapeSerial), false},
                                   {"unit serial", textBytes(kUnitSerial), false},
                                   {"disk world wide name", bigEndian(kDiskWwn), true},
                                   {"other world wide name", bigEndian(kOtherWwn), true}};
    for (const secret& s : secrets) {
        bool found = false;
        for (const std::string& form : encodings(s.bytes, s.isName))
            found = found || before.find(lower(form)) != std::string::npos;
        EXPECT_TRUE(found) << s.name << " not planted";
    }

    anonymize(machine);
    const std::string written = writeMachineDescription(machine);
    const std::string after = lower(written);
    for (const secret& s : secrets)
        for (const std::string& form : encodings(s.bytes, s.isName))
            EXPECT_EQ(after.find(lower(form)), std::string::npos) << s.name << " as \"" << form << "\" in\n" << written;

    // Each area that was zeroed says so.
    ASSERT_TRUE(machine.capture.has_value());
    EXPECT_TRUE(machine.capture->anonymized);
    const std::vector<std::string>& notes = machine.capture->notes;
    for (const char* area : {"unit tape: the vendor specific bytes of its INQUIRY data", "unit tape: log page 31h",
                             "unit tape: log page 17h", "unit tape: log page 0Ch: the values of its vendor-specific",
                             "unit disk: IDENTIFY DEVICE words 129-159", "unit disk: IDENTIFY DEVICE words 112-115",
                             "unit disk: SMART data bytes 386-510",
                             "unit disk: the reserved and vendor specific bytes of the SMART thresholds",
                             "unit disk: the extended error information"}) {
        const bool noted =
            std::any_of(notes.begin(), notes.end(), [&](const std::string& note) { return note.rfind(area, 0) == 0; });
        EXPECT_TRUE(noted) << area << " not noted";
    }
    EXPECT_FALSE(std::any_of(notes.begin(), notes.end(), [](const std::string& note) {
        return note.find("page 2Eh") != std::string::npos;
    })) << "TapeAlert flags are no serial";

    // Every sector still sums to zero; the replay pairs the disk with its
    // SMART attribute as before, by the pseudonym.
    const sim::AtaDescription& disk = *machine.adapters[0].units[0].ata;
    for (const std::optional<Bytes>* sector :
         {&disk.identifyHex, &disk.smartDataHex, &disk.thresholdsHex, &disk.errorLogHex}) {
        unsigned total = 0;
        for (std::uint8_t byte : **sector) total += byte;
        EXPECT_EQ(total & 0xFF, 0u);
    }
    std::string originalPaths, replayPaths;
    EXPECT_EQ(pairs(original, originalPaths), 1u) << originalPaths;
    EXPECT_EQ(pairs(written, replayPaths), 1u) << replayPaths;
    EXPECT_NE(replayPaths.find("serialNum=\\\"ANON000001\\\""), std::string::npos) << replayPaths;
}

}  // namespace
}  // namespace varnok::capture
