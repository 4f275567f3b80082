// Machine descriptions: what the loader refuses and how it says so, and the
// model it builds from what it accepts.
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "os/capture/machine_writer.h"
#include "os/sim/machine_description.h"
#include "tests/sim/sim_fixture.h"

namespace varnok::simtest {
namespace {

using sim::MachineError;
using sim::parseMachineDescription;

// Gives the loader's complaint as text, so a test can compare it whole. A description that loads
// gives "(accepted)", which equals no expected message, so a wrongly accepted row shows up as a
// plain mismatch. An exception of another type is not caught here and fails the test itself.
std::string errorOf(const std::string& json) {
    try {
        // The machine built is thrown away; what counts is whether building it raises a
        // MachineError. This goes through SimMachine::fromJson, while the tests of accepted text
        // mostly call parseMachineDescription and look at the description directly.
        sim::SimMachine::fromJson(json);
    } catch (const MachineError& e) {
        return e.what();
    }
    return "(accepted)";
}

// One adapter with one unit whose body is given.
std::string withUnit(const std::string& unitFields) {
    // The opening piece stops right after "id": "u", inside the unit's object, so unitFields must
    // be empty or start with a comma, as in `, "bogus": 1`. The closing piece ends the unit, the
    // unit list, the adapter, the adapter list and the whole object. Complaints about the fields
    // given therefore start at adapters[0].units[0].
    return R"({"adapters": [{"port": 0, "units": [{"id": "u")" + unitFields + "}]}]}";
}

TEST(SimLoader, RefusesBadDescriptionsNamingThePlace) {
    const struct {
        std::string json;
        std::string message;
    } cases[] = {
        {R"({"adapters": [{"port": 0, "units": [{"id": "a"}, {"id": "b", "target": 1}, {"id": "c", "target": 2, "inquiry": {"vendor": 5}}]}]})",
         "adapters[0].units[2].inquiry.vendor: expected a string"},
        {R"({"adapters": [{"port": 0, "units": [{"id": "lto"}]}],
             "setupClasses": {"tapedrive": [{"unit": "lto"}, {"unit": "lto9"}]}})",
         "setupClasses.tapedrive[1].unit: no unit \"lto9\""},
        {withUnit(R"(, "bogus": 1)"), "adapters[0].units[0].bogus: unknown field"},
        {withUnit(R"(, "serial": 5)"), "adapters[0].units[0].serial: expected a string"},
        {withUnit(R"(, "serial": ")" + std::string(256, 'S') + "\""), "adapters[0].units[0].serial: at most 255 bytes"},
        {R"({"adapters": [{"units": []}]})", "adapters[0].port: required field missing"},
        {R"({"adapters": [{"port": 0, "units": [{"bus": 1}]}]})", "adapters[0].units[0].id: required field missing"},
        {R"({"bogus": 1})", "bogus: unknown field"},
        {"[]", "machine description: expected an object"},
        {R"({"adapters": {}})", "adapters: expected a list"},
        {R"({"adapters": [{"port": "0x1g"}]})", "adapters[0].port: expected a number"},
        {R"({"adapters": [{"port": 256}]})", "adapters[0].port: expected a number from 0 to 255"},
        {R"({"adapters": [{"port": -1}]})", "adapters[0].port: expected a number from 0 to 255"},
        {R"({"adapters": [{"port": 1.5}]})", "adapters[0].port: expected a number"},
        {R"({"adapters": [{"port": 0}, {"port": "0x0"}]})", "adapters[1].port: port 0 already used"},
        {R"({"adapters": [{"port": 0, "buses": 1, "units": [{"id": "u", "bus": 1}]}]})",
         "adapters[0].buses: unit \"u\" is on bus 1"},
        {R"({"adapters": [{"port": 0, "units": [{"id": "u"}, {"id": "v"}]}]})",
         "adapters[0].units[1]: bus 0 target 0 lun 0 already used by unit \"u\""},
        {R"({"adapters": [{"port": 0, "units": [{"id": "u"}]}, {"port": 1, "units": [{"id": "u"}]}]})",
         "adapters[1].units[0].id: unit \"u\" already defined"},
        {withUnit(R"(, "inquiry": {"vendor": "TOOLONGVENDOR"})"),
         "adapters[0].units[0].inquiry.vendor: longer than 8 characters"},
        {withUnit(R"(, "inquiry": {"hex": "12", "vendor": "X"})"),
         "adapters[0].units[0].inquiry.vendor: not allowed together with hex"},
        {withUnit(R"(, "logPages": [{"hex": "2e 0"}])"),
         "adapters[0].units[0].logPages[0].hex: expected hex bytes (odd number of digits)"},
        {withUnit(R"(, "logPages": [{"hex": "2e 0x"}])"), "adapters[0].units[0].logPages[0].hex: expected hex bytes"},
        {withUnit(R"(, "logPages": [{"subpage": 1}])"),
         "adapters[0].units[0].logPages[0].page: required field missing"},
        {withUnit(R"(, "logPages": [{"page": 64}])"),
         "adapters[0].units[0].logPages[0].page: expected a number from 0 to 63"},
        {withUnit(R"(, "logPages": [{"page": 1, "parameters": [{"code": 1, "value": 2}]}])"),
         "adapters[0].units[0].logPages[0].parameters[0].value: unknown field"},
        {withUnit(R"(, "logPages": [{"hex": "2e"}, {"page": "0x2e"}])"),
         "adapters[0].units[0].logPages[1]: page 2Eh listed twice"},
        {withUnit(R"(, "faults": [{"command": "eject", "error": 5}])"),
         "adapters[0].units[0].faults[0].command: unknown command \"eject\""},
        {withUnit(R"(, "faults": [{"command": "inquiry"}])"),
         "adapters[0].units[0].faults[0]: needs error, status or transferred"},
        {withUnit(R"(, "faults": [{"command": "readLog", "transferred": 5}])"),
         "adapters[0].units[0].faults[0].transferred: only for SCSI commands"},
        {withUnit(R"(, "faults": [{"command": "logSense", "status": 2, "transferred": 5}])"),
         "adapters[0].units[0].faults[0].transferred: not allowed together with error or status"},
        {withUnit(R"(, "faults": [{"command": "inquiry", "error": 5, "page": 1}])"),
         "adapters[0].units[0].faults[0].page: only for logSense"},
        {withUnit(R"(, "faults": [{"command": "readData", "status": 2}])"),
         "adapters[0].units[0].faults[0].status: only for SCSI commands"},
        {withUnit(R"(, "faults": [{"command": "logSense", "status": 2, "sense": [5, 36]}])"),
         "adapters[0].units[0].faults[0].sense: expected [key, asc, ascq]"},
        {withUnit(R"(, "ata": {"attributes": [{"id": 9, "raw": [1, 256, 0, 0, 0, 0]}]})"),
         "adapters[0].units[0].ata.attributes[0].raw[1]: expected a number from 0 to 255"},
        {withUnit(R"(, "ata": {"identifyHex": "00 01 02"})"),
         "adapters[0].units[0].ata.identifyHex: expected 512 bytes, not 3"},
        {withUnit(R"(, "ata": {"smartStatus": "bad"})"),
         "adapters[0].units[0].ata.smartStatus: expected \"ok\", \"exceeded\" or [low, high]"},
        {withUnit(R"(, "ata": {"serial": "123456789012345678901"})"),
         "adapters[0].units[0].ata.serial: longer than 20 characters"},
        {withUnit(R"(, "ata": {"errorLog": {"structures": [{"slot": 0, "commands": [{}, {}, {"opcode": 1}]}]}})"),
         "adapters[0].units[0].ata.errorLog.structures[0].commands[2].opcode: unknown field"},
        {withUnit(R"(, "ata": {"errorLog": {"structures": [{"slot": 5}]}})"),
         "adapters[0].units[0].ata.errorLog.structures[0].slot: expected a number from 0 to 4"},
        {R"({"adapters": [{"port": 0, "units": [{"id": "d"}]}],
             "setupClasses": {"diskdrive": [{"unit": "d"}, {"unit": "d", "deviceNumber": 0}]}})",
         "setupClasses.diskdrive[1].deviceNumber: device number 0 already used"},
        {R"({"setupClasses": {"cdrom": []}})", "setupClasses.cdrom: unknown field"},
        {R"({"adapters": [{"port": 0, "faults": {"openError": {"times": 1}}}]})",
         "adapters[0].faults.openError.error: required field missing"},
        {R"({"adapters": [{"port": 0, "faults": {"inquiryDataError": {"error": 5, "count": 1}}}]})",
         "adapters[0].faults.inquiryDataError.count: unknown field"},
        {R"({"adapters": [{"port": 0, "faults": {"queryPropertyError": [5]}}]})",
         "adapters[0].faults.queryPropertyError: expected a number"},
        {R"({"services": [{"binaryPath": "x"}]})", "services[0].name: required field missing"},
        {R"({"services": [{"name": "a", "faults": {"startError": 5}}]})", "services[0].faults.startError: unknown field"},
        {R"({"files": [{"path": "C:\\x", "onlyWithoutRedirection": "yes"}]})",
         "files[0].onlyWithoutRedirection: expected true or false"},
        {R"({"faults": {"wow64": 0}})", "faults.wow64: expected true or false"},
        {R"({"faults": {"scmOpenError": "five"}})", "faults.scmOpenError: expected a number"},
        {R"({"registry": {"System\\Foo": {"ImagePath": 1}}})", "registry.System\\Foo.ImagePath: expected a string"},
        {R"({"environment": {"SystemRoot": null}})", "environment.SystemRoot: expected a string"},
        {R"({"machineType": 6120})", "machineType: expected a string"},
        {R"({"capture": {"anonymized": "yes"}})", "capture.anonymized: expected true or false"},
        {R"({"capture": {"notes": ["a", 1]}})", "capture.notes[1]: expected a string"},
        {R"({"capture": {"tool": "x"}})", "capture.tool: unknown field"},
        {R"({"hostInstances": {"QRVSG_ATADevice": [{"serialNum": [1]}]}})",
         "hostInstances.QRVSG_ATADevice[0].serialNum: expected a string, an integer or true or false"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.json), c.message) << c.json;
}

// The text breaks off inside the adapter list. Only the loader's own prefix and the words "parse
// error" are required, so the rest of the parser's wording may change without breaking this test.
TEST(SimLoader, InvalidJsonCarriesTheParserText) {
    const std::string message = errorOf(R"({"adapters": [)");
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with"; anything else gives npos.
    EXPECT_EQ(message.rfind("invalid JSON: ", 0), 0u) << message;
    EXPECT_NE(message.find("parse error"), std::string::npos) << message;
}

// Syntax goes before content. In the last two rows a wrong type or an unknown field stands earlier
// in the text than the syntax error, and still the syntax error must be the one reported. A loader
// that complains about content while reading has to hold that complaint back until the text has
// been read to its end.
TEST(SimLoader, TextThatIsNotJsonIsReportedAsSuchWhateverElseIsWrong) {
    const struct {
        // Printed in place of the JSON on failure, since some inputs are empty or hold a control
        // character or a broken byte sequence.
        const char* name;
        std::string json;
    } cases[] = {
        {"empty text", ""},
        {"trailing comma", R"({"adapters": [],})"},
        {"trailing text", R"({} {})"},
        {"bad escape", R"({"machineType": "\q"})"},
        {"lone low surrogate", R"({"machineType": "\udc00"})"},
        {"ill-formed UTF-8", "{\"machineType\": \"\xC3\x28\"}"},
        {"control character", "{\"machineType\": \"a\tb\"}"},
        {"leading zero", R"({"adapters": [{"port": 01}]})"},
        {"a list that is not closed", R"([1, 2)"},
        // The first complaint would be about the content; the text breaks later.
        {"content error before a syntax error", R"({"machineType": 5, "adapters": [})"},
        {"unknown field before a syntax error", R"({"bogus": 1, "adapters": [{"port": 0,}]})"},
    };
    for (const auto& c : cases) {
        const std::string message = errorOf(c.json);
        // The prefix reaches as far as "at line "; the position that follows is left open.
        EXPECT_EQ(message.rfind("invalid JSON: parse error at line ", 0), 0u) << c.name << ": " << message;
    }
}

TEST(SimLoader, ReadsTheTextAsJsonDoes) {
    // Escapes in names and values, a later duplicate name counting, the device
    // lists before the adapters they name, and -0 as a negative integer.
    const sim::MachineDescription machine = parseMachineDescription(R"({
      "setupClasses": {"tapedrive": [{"unit": "t\u00e9"}]},
      "machineType": "first", "machineType": "\u0036\t1\ud83d\ude00",
      "environment": {"A": "1", "B": "2", "A": "3"},
      "adapters": [{"port": 1, "units": [{"id": "t\u00e9", "inquiry": {"vendor": "V\"Q"}}]}],
      "hostInstances": {"QRVSG_SCSIDevice": [{"d\u0065viceId": "x", "n": -0}]}
    })");
    // The second machineType wins over "first". Its escapes become the digit 6, a tab and, from
    // the surrogate pair d83d de00, the single character U+1F600, which is the four UTF-8 bytes F0
    // 9F 98 80.
    EXPECT_EQ(machine.machineType, "6\t1\xF0\x9F\x98\x80");
    // The repeated A replaces the earlier value instead of adding a second entry, so three members
    // in the text leave two variables.
    EXPECT_EQ(machine.environment,
              (std::vector<std::pair<std::string, std::string> >{{"A", "3"}, {"B", "2"}}));
    ASSERT_EQ(machine.tapeDrives.size(), 1u);
    // This is the adapter's position in the list, not its port number: the adapter has port 1 and
    // position 0. The tape drive is listed before any adapter, so its unit name can be resolved
    // only once the adapters are known. The name is written with an escape in both places and must
    // match after decoding.
    EXPECT_EQ(machine.tapeDrives[0].unit.adapter, 0u);
    // The vendor text starts at byte 8 of the inquiry data. The escaped quote takes one byte
    // there, so V"Q fills bytes 8 to 10.
    EXPECT_EQ(std::string(machine.adapters[0].units[0].inquiry.begin() + 8,
                          machine.adapters[0].units[0].inquiry.begin() + 11), "V\"Q");
    const sim::HostInstance& instance = machine.hostInstances.at("QRVSG_SCSIDevice").at(0);
    EXPECT_EQ(instance[0].first, "deviceId");
    // std::get throws if the value is held as another type, so this also checks that -0 was stored
    // as an integer and not as a floating-point number.
    EXPECT_EQ(std::get<std::int64_t>(instance[1].second), 0);
    // The same -0 that a signed host value takes as 0 is refused for a port: it counts as
    // negative, hence the range complaint and not "expected a number".
    EXPECT_EQ(errorOf(R"({"adapters": [{"port": -0}]})"), "adapters[0].port: expected a number from 0 to 255");
}

// Numbers may be JSON integers, decimal strings or strings with 0x; the unit's bus, target and lun
// use one form each. Whatever the text leaves out must come back with its default.
TEST(SimLoader, DefaultsAndNumbersInEitherForm) {
    const sim::MachineDescription machine = parseMachineDescription(R"({
      "adapters": [{"port": "0x2", "units": [{"id": "t", "bus": "3", "target": "0x0A", "lun": 1}]}],
      "setupClasses": {"tapedrive": [{"unit": "t"}, {"unit": "t", "deviceNumber": "0x7"}, {"unit": "t"}]}
    })");
    EXPECT_EQ(machine.machineType, "0");
    EXPECT_EQ(machine.systemDirectory, "C:\\Windows\\system32");
    EXPECT_EQ(machine.windowsDirectory, "C:\\Windows");
    ASSERT_EQ(machine.environment.size(), 1u);
    // With no environment given there is still one variable, SystemRoot, with the same value as
    // the default Windows directory.
    EXPECT_EQ(machine.environment[0], (std::pair<std::string, std::string>("SystemRoot", "C:\\Windows")));
    const sim::AdapterDescription& adapter = machine.adapters[0];
    EXPECT_EQ(adapter.port, 2);
    EXPECT_EQ(adapter.busType, 1);
    EXPECT_EQ(adapter.buses, 4);  // highest unit bus + 1
    const sim::UnitDescription& unit = adapter.units[0];
    EXPECT_EQ(unit.bus, 3);
    EXPECT_EQ(unit.target, 10);
    EXPECT_TRUE(unit.claimed);
    // Standard inquiry data: peripheral 0, version 5, blank fields.
    ASSERT_EQ(unit.inquiry.size(), 36u);
    EXPECT_EQ(unit.inquiry[0], 0);
    EXPECT_EQ(unit.inquiry[2], 5);
    // Bytes 8 to 35 are the vendor (8), product (16) and revision (4) texts, 28 bytes in all,
    // padded with blanks and not with zeros.
    EXPECT_EQ(std::string(unit.inquiry.begin() + 8, unit.inquiry.end()), std::string(28, ' '));
    ASSERT_EQ(machine.tapeDrives.size(), 3u);
    // A device number left out is the entry's position in its list, not the previous number plus
    // one: the entries get 0, 7 and 2, where counting on from 7 would have given 8. One unit may
    // also be listed several times, as long as the numbers differ.
    EXPECT_EQ(machine.tapeDrives[0].deviceNumber, 0u);
    EXPECT_EQ(machine.tapeDrives[1].deviceNumber, 7u);
    EXPECT_EQ(machine.tapeDrives[2].deviceNumber, 2u);
    EXPECT_FALSE(machine.faults.virtualAllocFails);
    // Unlike virtualAllocFails, this flag is true when the description says nothing, so it takes
    // an explicit false to change it.
    EXPECT_TRUE(machine.faults.wow64);
    EXPECT_EQ(parseMachineDescription(R"({"adapters": [{"port": 0}]})").adapters[0].buses, 1);
    // A bus count that is given is kept, even 0. The derived count, at least 1 as the line above
    // shows, applies only when the field is absent.
    EXPECT_EQ(parseMachineDescription(R"({"adapters": [{"port": 0, "buses": 0}]})").adapters[0].buses, 0);
}

TEST(SimLoader, AtaPartAsTheDriveNeedsIt) {
    // The doubled backslashes leave the two-character escapes \n and \t in the JSON text, and the
    // parser turns them into a real newline and tab. The hex reader must then take these as
    // separators between 01 and 02.
    std::string sector = "00 01\\n\\t02 03";
    // Four bytes are there already, so 508 more make the 512 of one sector.
    for (int i = 4; i < 512; ++i) sector += " ff";
    const sim::MachineDescription machine = parseMachineDescription(withUnit(R"(, "ata": {
      "serial": "WD-123", "smartStatus": "exceeded",
      "attributes": [{"id": 194, "flags": "0x0022", "value": 110, "worst": 99, "raw": 4294967338, "threshold": 0},
                     {"id": 0},
                     {"id": 5, "raw": [1, 2, 3, 4, 5, 6], "threshold": 36}],
      "selftestExecutionStatus": 241,
      "errorLog": {"index": 2, "count": 7, "structures": [
        {"slot": 1, "error": {"errorReg": "0x40", "status": 81, "state": 1, "lifeHours": 1234},
         "commands": [{"command": "0xc8", "timestampMs": 70000}, {"features": 1}]}]},
      "errorLogHex": ")" + sector + R"("})"));
    const sim::AtaDescription& ata = *machine.adapters[0].units[0].ata;
    EXPECT_EQ(ata.serial, "WD-123");
    EXPECT_EQ(ata.model, "");
    // "exceeded" is shorthand for the pair of register values with which an ATA drive reports a
    // crossed SMART threshold: F4h low, 2Ch high.
    EXPECT_EQ(ata.statusLow, 0xF4);
    EXPECT_EQ(ata.statusHigh, 0x2C);
    // The entry with id 0 is kept in its place and not dropped as an empty slot.
    ASSERT_EQ(ata.attributes.size(), 3u);
    EXPECT_EQ(ata.attributes[0].flags, 0x22);
    // 4294967338 = 1_0000002Ah, stored little-endian.
    EXPECT_EQ(ata.attributes[0].raw, (std::array<std::uint8_t, 6>{0x2A, 0, 0, 0, 1, 0}));
    EXPECT_EQ(ata.attributes[1].id, 0);
    // A raw value given as a list is stored byte for byte in the order written, with no reordering
    // as for a single number.
    EXPECT_EQ(ata.attributes[2].raw, (std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ata.attributes[2].threshold, 36);
    EXPECT_EQ(ata.offlineCollectionStatus, 0);
    EXPECT_EQ(ata.selftestExecutionStatus, 241);
    EXPECT_EQ(ata.errorLog.index, 2);
    EXPECT_EQ(ata.errorLog.count, 7);
    ASSERT_EQ(ata.errorLog.structures.size(), 1u);
    const sim::AtaErrorStructure& record = ata.errorLog.structures[0];
    // The slot is data of the record, not its index: the one structure listed sits at position 0
    // of the vector and says slot 1.
    EXPECT_EQ(record.slot, 1);
    EXPECT_EQ(record.error.errorReg, 0x40);
    EXPECT_EQ(record.error.lifeHours, 1234);
    EXPECT_EQ(record.commands[0].command, 0xC8);
    EXPECT_EQ(record.commands[0].timestampMs, 70000u);
    EXPECT_EQ(record.commands[1].features, 1);
    // Two commands are given, yet index 4 can be read: the places not described are filled with
    // zeros.
    EXPECT_EQ(record.commands[4].command, 0);
    EXPECT_FALSE(ata.identifyHex);
    // The decoded error log above and these raw bytes are both kept; giving one does not exclude
    // the other, unlike hex and vendor in the inquiry data.
    ASSERT_TRUE(ata.errorLogHex);
    ASSERT_EQ(ata.errorLogHex->size(), 512u);
    // Byte 3 being 3 proves that the newline and tab added no byte and swallowed none.
    EXPECT_EQ((*ata.errorLogHex)[3], 3);
    EXPECT_EQ((*ata.errorLogHex)[511], 0xFF);
}

// The kind of number is judged before its range. 18446744073709551615 still fits 64 unsigned bits,
// so only the range is wrong; one more no longer parses as an integer. 2e0 is refused although its
// value is 2. Host values are signed: 9223372036854775808 is an integer but one too large, while
// -9223372036854775809 fits no 64-bit integer and gets the complaint about the type.
TEST(SimLoader, NumbersAtTheEdgesOfTheirRange) {
    // A JSON integer beyond 64 bits is no integer at all; a string beyond
    // them, or within them but beyond the field, is out of range.
    const struct {
        std::string json;
        std::string message;
    } cases[] = {
        {R"({"adapters": [{"port": 18446744073709551615}]})", "adapters[0].port: expected a number from 0 to 255"},
        {R"({"adapters": [{"port": 18446744073709551616}]})", "adapters[0].port: expected a number"},
        {R"({"adapters": [{"port": "18446744073709551616"}]})", "adapters[0].port: expected a number from 0 to 255"},
        {R"({"adapters": [{"port": "0x10000000000000000"}]})", "adapters[0].port: expected a number from 0 to 255"},
        {R"({"adapters": [{"port": "0x100"}]})", "adapters[0].port: expected a number from 0 to 255"},
        {R"({"adapters": [{"port": "0x"}]})", "adapters[0].port: expected a number"},
        {R"({"adapters": [{"port": "1a"}]})", "adapters[0].port: expected a number"},
        {R"({"adapters": [{"port": 2e0}]})", "adapters[0].port: expected a number"},
        {R"({"adapters": [{"port": 0, "b\u006fgus": 1}]})", "adapters[0].bogus: unknown field"},
        {R"({"hostInstances": {"C": [{"n": 9223372036854775808}]}})", "hostInstances.C[0].n: number too large"},
        {R"({"hostInstances": {"C": [{"n": -9223372036854775809}]}})",
         "hostInstances.C[0].n: expected a string, an integer or true or false"},
        {R"({"hostInstances": {"C": [{"n": -0.5}]}})",
         "hostInstances.C[0].n: expected a string, an integer or true or false"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.json), c.message) << c.json;

    EXPECT_EQ(parseMachineDescription(R"({"adapters": [{"p\u006frt": "0xff"}]})").adapters[0].port, 255);
    const sim::MachineDescription machine = parseMachineDescription(
        R"({"hostInstances": {"C": [{"max": 9223372036854775807, "min": -9223372036854775808}]}})");
    const sim::HostInstance& instance = machine.hostInstances.at("C").at(0);
    // Both limits must survive exactly. A detour through double would round the maximum up to
    // 2^63, which no longer fits.
    EXPECT_EQ(std::get<std::int64_t>(instance.at(0).second), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(std::get<std::int64_t>(instance.at(1).second), std::numeric_limits<std::int64_t>::min());
}

TEST(SimLoader, ParameterValuesInAnyLayoutAndOrder) {
    // Page 10h of the parameters given; the bytes of its body, or the complaint.
    const auto body = [](const std::string& parameters) -> std::string {
        // The argument is pasted between the list brackets, so it may hold several objects
        // separated by commas.
        const std::string json = withUnit(R"(, "logPages": [{"page": "0x10", "parameters": [)" + parameters + "]}]");
        try {
            const sim::MachineDescription machine = parseMachineDescription(json);
            const std::vector<std::uint8_t>& page = machine.adapters.at(0).units.at(0).logPages.at(0).bytes;
            std::string hex;
            // Starts after the 4-byte page header. Bytes are written in decimal, so aa in a
            // description shows as 170.
            for (std::size_t i = 4; i < page.size(); ++i) hex += (i > 4 ? " " : "") + std::to_string(page[i]);
            // The length comes from header bytes 2 and 3, high byte first, and stands beside the
            // bytes really present, so a wrong count shows. Code 5, control 3 and data 01 02 give
            // "6: 0 5 3 2 1 2": two bytes of code, control, data length, then the data.
            return std::to_string(page[2] * 256 + page[3]) + ": " + hex;
        } catch (const MachineError& e) {
            return e.what();
        }
    };
    const std::string place = "adapters[0].units[0].logPages[0].parameters[0].hex: ";
    const struct {
        std::string parameters;
        // Either length and bytes or the full complaint. The rows show that field order does not
        // matter, that the last of two hex fields counts, that blanks may even split a byte ("0 1
        // 02" is 1 2), and that empty hex leaves a bare 4-byte parameter.
        std::string result;
    } cases[] = {
        {R"({"hex": "0102", "code": 5, "control": 3})", "6: 0 5 3 2 1 2"},
        {R"({"code": 1, "hex": "01", "hex": "0203"})", "6: 0 1 0 2 2 3"},
        {R"({"code": 1, "hex": "0 1 02"}, {"code": 2, "hex": "01\t\t02 "}, {"code": 3, "hex": " 0\u0031"},
            {"code": 4, "hex": ""})",
         "21: 0 1 0 2 1 2 0 2 0 2 1 2 0 3 0 1 1 0 4 0 0"},
        {R"({"code": 1, "hex": "01 02 0"})", place + "expected hex bytes (odd number of digits)"},
        {R"({"code": 1, "hex": "01 02 0g"})", place + "expected hex bytes"},
        {R"({"code": 1, "hex": "0102 03 g4"})", place + "expected hex bytes"},
        {R"({"code": 1, "hex": ")" + std::string(3 * 256, ' ') + std::string(2 * 256, 'f') + "\"}",
         place + "a parameter holds at most 255 bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(body(c.parameters), c.result) << c.parameters;
    // 255 bytes is the most that the one-byte data length can state. The last row above, with 256
    // bytes, is refused for its bytes and not for the blanks before them.
    const std::string longest = body(R"({"code": 1, "hex": ")" + std::string(2 * 255, 'a') + "\"}");
    // 4 bytes of parameter header and 255 of data make 259. Only the start is compared and
    // printed, to keep a failure readable.
    EXPECT_EQ(longest.rfind("259: 0 1 0 255 170 170 ", 0), 0u) << longest.substr(0, 40);
}

TEST(SimLoader, HostInstancesKeepTheirTypesAndOrder) {
    // The variable hides the namespace sim for ordinary use, but a name before :: is looked up
    // among namespaces and types only, so sim::HostInstance below still compiles.
    Installed sim(R"({"hostInstances": {"QRVSG_SCSIDevice": [{"deviceId": "Port:2", "index": -3, "present": true}]}})");
    const auto& instances = sim.machine->hostInstances();
    ASSERT_EQ(instances.count("QRVSG_SCSIDevice"), 1u);
    const sim::HostInstance& instance = instances.at("QRVSG_SCSIDevice").at(0);
    // ASSERT, because the lines below index into the instance and would read past its end if a
    // property were missing.
    ASSERT_EQ(instance.size(), 3u);
    EXPECT_EQ(instance[0].first, "deviceId");
    EXPECT_EQ(std::get<std::string>(instance[0].second), "Port:2");
    EXPECT_EQ(instance[1].first, "index");
    // Each std::get names the one type it accepts and throws on another, so -3 must be held as a
    // signed integer and true as a bool, not as 1 or as text.
    EXPECT_EQ(std::get<std::int64_t>(instance[1].second), -3);
    EXPECT_EQ(std::get<bool>(instance[2].second), true);
    EXPECT_EQ(sim.machine->machineType(), "0");
}

}  // namespace
}  // namespace varnok::simtest

namespace varnok::simtest {
namespace {

// Six adapters of 64 units, a unit a line, each with a log page of a few
// hundred bytes: megabytes of text. extra goes into the last unit, after
// into the top object after the adapters.
std::string manyUnits(const std::string& extra, const std::string& after) {
    std::string hex;
    for (int i = 0; i < 240; ++i)
        hex += (i ? " " : "") + std::string(i % 2 ? "a5" : "3c");
    std::string parameters;
    for (int p = 0; p < 12; ++p)
        parameters += std::string(p ? "," : "") + "{\"code\": " + std::to_string(p) + ", \"hex\": \"" + hex + "\"}";
    std::string text = "{\"machineType\": \"6120\",\n \"adapters\": [";
    for (int a = 0; a < 6; ++a) {
        text += std::string(a ? ",\n" : "\n") + "  {\"port\": " + std::to_string(a) + ", \"busType\": 1, \"units\": [";
        for (int u = 0; u < 64; ++u) {
            text += std::string(u ? ",\n" : "\n") + "   {\"id\": \"tape" + std::to_string(a) + "_" + std::to_string(u) +
                    "\", \"bus\": " + std::to_string(u / 16) + ", \"target\": " + std::to_string(u % 16) +
                    ", \"logPages\": [{\"page\": \"0x2e\", \"parameters\": [" + parameters + "]}]";
            if (a == 5 && u == 63)
                text += extra;
            text += "}";
        }
        text += "]}";
    }
    return text + "]" + after + "}\n";
}

// What parsing gives: the description as written back, or the complaint.
std::string parsed(std::string text, bool release, std::size_t* released = nullptr) {
    // What the loader is done with is overwritten at once: a byte read
    // again would be a control byte, and no JSON.
    const sim::TextRelease scribble = [released](const char* from, const char* to) {
        std::memset(const_cast<char*>(from), 0x01, static_cast<std::size_t>(to - from));
        if (released)
            *released += static_cast<std::size_t>(to - from);
    };
    try {
        return capture::writeMachineDescription(parseMachineDescription(text, release ? scribble : sim::TextRelease()));
    } catch (const MachineError& e) {
        return std::string("refused: ") + e.what();
    }
}

TEST(SimLoader, NeverReadsAgainTheTextItHasGivenBack) {
    const struct {
        const char* name;
        std::string extra, after;
        const char* expected;  // the start of the outcome; a complaint whole
    } cases[] = {
        {"accepted", "", "", "{"},
        {"syntax error in the last unit", ", \"lun\": 1 2", "", "refused: invalid JSON: parse error at line 392, column 9011: expected ',' or '}'"},
        {"content error in the last unit", ", \"bogus\": 1", "", "refused: adapters[5].units[63].bogus: unknown field"},
        {"a unit id of an earlier adapter", ", \"serial\": \"x\"}, {\"id\": \"tape0_7\", \"lun\": 3", "",
         "refused: adapters[5].units[64].id: unit \"tape0_7\" already defined"},
        {"syntax error after the adapters", "", ",\n \"systemDirectory\": \"C:\\\\x\" \"y\"",
         "refused: invalid JSON: parse error at line 393, column 29: expected ',' or '}'"},
        {"content error after the adapters", "", ", \"setupClasses\": {\"tapedrive\": [{\"unit\": \"tape9\"}]}",
         "refused: setupClasses.tapedrive[0].unit: no unit \"tape9\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = manyUnits(c.extra, c.after);
        ASSERT_GT(text.size(), std::size_t(3) << 20);
        std::size_t released = 0;
        const std::string kept = parsed(text, false);
        if (kept.rfind("refused: ", 0) == 0)
            EXPECT_EQ(kept, c.expected);
        else
            EXPECT_EQ(kept.rfind(c.expected, 0), 0u) << kept.substr(0, 200);
        EXPECT_EQ(parsed(text, true, &released), kept);
        // All but the last megabyte or two of the adapters' text goes back.
        EXPECT_GT(released, text.size() / 2);
    }
}

}  // namespace
}  // namespace varnok::simtest
