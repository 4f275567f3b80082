// Reads a machine description from JSON, checks every field and fills in the
// defaults. Every complaint names the place of the offending value.
#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <limits>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "os/sim/machine_description.h"

namespace varnok::sim {
namespace {

typedef nlohmann::ordered_json Json;

[[noreturn]] void fail(const std::string& place, const std::string& what) {
    throw MachineError(place.empty() ? what : place + ": " + what);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string hexByte(unsigned value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text += digits[(value >> 4) & 0xF];
    text += digits[value & 0xF];
    return text + "h";
}

// The members of one JSON object, checked against the names it may have.
class Object {
public:
    Object(const Json& json, std::string place, std::initializer_list<const char*> known)
        : m_json(json), m_place(std::move(place)) {
        if (!json.is_object()) fail(m_place, "expected an object");
        for (auto it = json.begin(); it != json.end(); ++it) {
            bool found = false;
            for (const char* name : known) found = found || it.key() == name;
            if (!found) fail(at(it.key()), "unknown field");
        }
    }
    const Json* get(const char* name) const {
        auto it = m_json.find(name);
        return it == m_json.end() ? nullptr : &*it;
    }
    const Json& required(const char* name) const {
        const Json* value = get(name);
        if (!value) fail(at(name), "required field missing");
        return *value;
    }
    bool has(const char* name) const { return get(name) != nullptr; }
    std::string at(const std::string& name) const { return m_place.empty() ? name : m_place + "." + name; }
    const std::string& place() const { return m_place; }

private:
    const Json& m_json;
    std::string m_place;
};

std::string indexed(const std::string& place, std::size_t index) {
    return place + "[" + std::to_string(index) + "]";
}

const Json& list(const Json& json, const std::string& place) {
    if (!json.is_array()) fail(place, "expected a list");
    return json;
}

std::string text(const Json& json, const std::string& place) {
    if (!json.is_string()) fail(place, "expected a string");
    return json.get<std::string>();
}

bool boolean(const Json& json, const std::string& place) {
    if (!json.is_boolean()) fail(place, "expected true or false");
    return json.get<bool>();
}

// A JSON integer, or a string holding a decimal or 0x-prefixed hexadecimal number.
std::uint64_t number(const Json& json, const std::string& place, std::uint64_t max) {
    const std::string range = "expected a number from 0 to " + std::to_string(max);
    std::uint64_t value = 0;
    if (json.is_number_unsigned()) {
        value = json.get<std::uint64_t>();
    } else if (json.is_number_integer()) {
        fail(place, range);  // negative
    } else if (json.is_string()) {
        std::string digits = json.get<std::string>();
        int base = 10;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits = digits.substr(2);
        }
        if (digits.empty()) fail(place, "expected a number");
        for (char c : digits) {
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else fail(place, "expected a number");
            if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(digit)) /
                            static_cast<std::uint64_t>(base))
                fail(place, range);
            value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        }
    } else {
        fail(place, "expected a number");
    }
    if (value > max) fail(place, range);
    return value;
}

std::uint8_t byteValue(const Json& json, const std::string& place) {
    return static_cast<std::uint8_t>(number(json, place, 0xFF));
}
std::uint16_t wordValue(const Json& json, const std::string& place) {
    return static_cast<std::uint16_t>(number(json, place, 0xFFFF));
}
std::uint32_t dwordValue(const Json& json, const std::string& place) {
    return static_cast<std::uint32_t>(number(json, place, 0xFFFFFFFFu));
}

// Hex digits in pairs; blanks, tabs and line breaks between them are ignored.
Bytes hexBytes(const Json& json, const std::string& place) {
    std::string digits = text(json, place);
    Bytes bytes;
    int high = -1;
    for (char c : digits) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else fail(place, "expected hex bytes");
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) fail(place, "expected hex bytes (odd number of digits)");
    return bytes;
}

Bytes sector(const Json& json, const std::string& place) {
    Bytes bytes = hexBytes(json, place);
    if (bytes.size() != 512) fail(place, "expected 512 bytes, not " + std::to_string(bytes.size()));
    return bytes;
}

std::optional<std::uint32_t> optionalError(const Object& object, const char* name) {
    if (const Json* value = object.get(name)) return dwordValue(*value, object.at(name));
    return std::nullopt;
}

// --- units ------------------------------------------------------------------

void putField(Bytes& bytes, std::size_t offset, std::size_t width, const std::string& value) {
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = i < value.size() ? static_cast<std::uint8_t>(value[i]) : ' ';
}

Bytes parseInquiry(const Json& json, const std::string& place) {
    Object object(json, place, {"hex", "peripheral", "version", "vendor", "product", "revision"});
    if (const Json* hex = object.get("hex")) {
        for (const char* other : {"peripheral", "version", "vendor", "product", "revision"})
            if (object.has(other)) fail(object.at(other), "not allowed together with hex");
        return hexBytes(*hex, object.at("hex"));
    }
    Bytes bytes(36, 0);
    bytes[0] = object.has("peripheral") ? byteValue(*object.get("peripheral"), object.at("peripheral")) : 0;
    bytes[2] = object.has("version") ? byteValue(*object.get("version"), object.at("version")) : 5;
    bytes[3] = 0x02;  // response data format
    bytes[4] = 31;    // additional length: 36 bytes in all
    const struct {
        const char* name;
        std::size_t offset;
        std::size_t width;
    } fields[] = {{"vendor", 8, 8}, {"product", 16, 16}, {"revision", 32, 4}};
    for (const auto& field : fields) {
        std::string value;
        if (const Json* given = object.get(field.name)) value = text(*given, object.at(field.name));
        if (value.size() > field.width)
            fail(object.at(field.name), "longer than " + std::to_string(field.width) + " characters");
        putField(bytes, field.offset, field.width, value);
    }
    return bytes;
}

LogPage parsePage(const Json& json, const std::string& place) {
    Object object(json, place, {"hex", "page", "subpage", "parameters", "pageLength"});
    LogPage page;
    if (const Json* hex = object.get("hex")) {
        for (const char* other : {"page", "subpage", "parameters", "pageLength"})
            if (object.has(other)) fail(object.at(other), "not allowed together with hex");
        page.bytes = hexBytes(*hex, object.at("hex"));
        if (page.bytes.empty()) fail(object.at("hex"), "a page needs at least one byte");
        page.code = page.bytes[0] & 0x3F;
        return page;
    }
    page.code = static_cast<std::uint8_t>(number(object.required("page"), object.at("page"), 0x3F));
    std::uint8_t subpage = object.has("subpage") ? byteValue(*object.get("subpage"), object.at("subpage")) : 0;
    Bytes body;
    if (const Json* parameters = object.get("parameters")) {
        const std::string listPlace = object.at("parameters");
        for (std::size_t i = 0; i < list(*parameters, listPlace).size(); ++i) {
            Object parameter((*parameters)[i], indexed(listPlace, i), {"code", "control", "hex"});
            std::uint16_t code = wordValue(parameter.required("code"), parameter.at("code"));
            std::uint8_t control =
                parameter.has("control") ? byteValue(*parameter.get("control"), parameter.at("control")) : 0;
            Bytes value;
            if (const Json* hex = parameter.get("hex")) value = hexBytes(*hex, parameter.at("hex"));
            if (value.size() > 255) fail(parameter.at("hex"), "a parameter holds at most 255 bytes");
            body.push_back(static_cast<std::uint8_t>(code >> 8));
            body.push_back(static_cast<std::uint8_t>(code & 0xFF));
            body.push_back(control);
            body.push_back(static_cast<std::uint8_t>(value.size()));
            body.insert(body.end(), value.begin(), value.end());
        }
    }
    std::uint32_t length = static_cast<std::uint32_t>(body.size());
    if (const Json* given = object.get("pageLength")) length = wordValue(*given, object.at("pageLength"));
    else if (length > 0xFFFF) fail(object.at("parameters"), "the parameters exceed 65535 bytes");
    page.bytes.push_back(static_cast<std::uint8_t>(page.code | (subpage != 0 ? 0x40 : 0)));
    page.bytes.push_back(subpage);
    page.bytes.push_back(static_cast<std::uint8_t>(length >> 8));
    page.bytes.push_back(static_cast<std::uint8_t>(length & 0xFF));
    page.bytes.insert(page.bytes.end(), body.begin(), body.end());
    return page;
}

bool isScsiCommand(const std::string& command) {
    return command == "passThrough" || command == "passThroughDirect" || command == "inquiry" ||
           command == "logSense";
}

UnitFault parseFault(const Json& json, const std::string& place) {
    Object object(json, place, {"command", "error", "status", "sense", "times", "page"});
    UnitFault fault;
    fault.command = text(object.required("command"), object.at("command"));
    static const char* const commands[] = {"passThrough", "passThroughDirect", "inquiry",
                                           "logSense",    "identify",          "smartStatus",
                                           "readData",    "readThresholds",    "readLog"};
    if (std::find(std::begin(commands), std::end(commands), fault.command) == std::end(commands))
        fail(object.at("command"), "unknown command \"" + fault.command + "\"");
    fault.error = optionalError(object, "error");
    if (const Json* status = object.get("status")) {
        if (!isScsiCommand(fault.command)) fail(object.at("status"), "only for SCSI commands");
        fault.status = byteValue(*status, object.at("status"));
    }
    if (fault.error && fault.status) fail(object.at("status"), "not allowed together with error");
    if (!fault.error && !fault.status) fail(place, "needs error or status");
    if (const Json* sense = object.get("sense")) {
        const std::string sensePlace = object.at("sense");
        if (!fault.status) fail(sensePlace, "only together with status");
        if (list(*sense, sensePlace).size() != 3) fail(sensePlace, "expected [key, asc, ascq]");
        for (std::size_t i = 0; i < 3; ++i) fault.sense[i] = byteValue((*sense)[i], indexed(sensePlace, i));
        if (fault.sense[0] > 0x0F) fail(indexed(sensePlace, 0), "expected a number from 0 to 15");
    }
    if (const Json* times = object.get("times")) fault.times = dwordValue(*times, object.at("times"));
    if (const Json* page = object.get("page")) {
        if (fault.command != "logSense") fail(object.at("page"), "only for logSense");
        fault.page = static_cast<std::uint8_t>(number(*page, object.at("page"), 0x3F));
    }
    return fault;
}

// --- ata --------------------------------------------------------------------

std::string ataString(const Object& object, const char* name, std::size_t width) {
    std::string value;
    if (const Json* given = object.get(name)) value = text(*given, object.at(name));
    if (value.size() > width) fail(object.at(name), "longer than " + std::to_string(width) + " characters");
    return value;
}

AtaAttribute parseAttribute(const Json& json, const std::string& place) {
    Object object(json, place, {"id", "flags", "value", "worst", "raw", "threshold"});
    AtaAttribute attribute;
    if (const Json* v = object.get("id")) attribute.id = byteValue(*v, object.at("id"));
    if (const Json* v = object.get("flags")) attribute.flags = wordValue(*v, object.at("flags"));
    if (const Json* v = object.get("value")) attribute.value = byteValue(*v, object.at("value"));
    if (const Json* v = object.get("worst")) attribute.worst = byteValue(*v, object.at("worst"));
    if (const Json* v = object.get("threshold")) attribute.threshold = byteValue(*v, object.at("threshold"));
    if (const Json* raw = object.get("raw")) {
        const std::string rawPlace = object.at("raw");
        if (raw->is_array()) {
            if (raw->size() != 6) fail(rawPlace, "expected 6 bytes");
            for (std::size_t i = 0; i < 6; ++i) attribute.raw[i] = byteValue((*raw)[i], indexed(rawPlace, i));
        } else {
            std::uint64_t value = number(*raw, rawPlace, 0xFFFFFFFFFFFFull);
            for (std::size_t i = 0; i < 6; ++i) attribute.raw[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    return attribute;
}

AtaErrorStructure parseErrorStructure(const Json& json, const std::string& place) {
    Object object(json, place, {"slot", "error", "commands"});
    AtaErrorStructure structure;
    structure.slot = static_cast<std::uint8_t>(number(object.required("slot"), object.at("slot"), 4));
    if (const Json* error = object.get("error")) {
        Object fields(*error, object.at("error"),
                      {"errorReg", "sectorCount", "lbaLow", "lbaMid", "lbaHigh", "device", "status", "state",
                       "lifeHours"});
        AtaErrorRegisters& e = structure.error;
        const std::pair<const char*, std::uint8_t*> bytes[] = {
            {"errorReg", &e.errorReg}, {"sectorCount", &e.sectorCount}, {"lbaLow", &e.lbaLow},
            {"lbaMid", &e.lbaMid},     {"lbaHigh", &e.lbaHigh},         {"device", &e.device},
            {"status", &e.status},     {"state", &e.state}};
        for (const auto& field : bytes)
            if (const Json* v = fields.get(field.first)) *field.second = byteValue(*v, fields.at(field.first));
        if (const Json* v = fields.get("lifeHours")) e.lifeHours = wordValue(*v, fields.at("lifeHours"));
    }
    if (const Json* commands = object.get("commands")) {
        const std::string listPlace = object.at("commands");
        if (list(*commands, listPlace).size() > 5) fail(listPlace, "at most 5 commands");
        for (std::size_t c = 0; c < commands->size(); ++c) {
            Object fields((*commands)[c], indexed(listPlace, c),
                          {"deviceControl", "features", "sectorCount", "lbaLow", "lbaMid", "lbaHigh", "device",
                           "command", "timestampMs"});
            AtaCommandRegisters& r = structure.commands[c];
            const std::pair<const char*, std::uint8_t*> bytes[] = {
                {"deviceControl", &r.deviceControl}, {"features", &r.features}, {"sectorCount", &r.sectorCount},
                {"lbaLow", &r.lbaLow},               {"lbaMid", &r.lbaMid},     {"lbaHigh", &r.lbaHigh},
                {"device", &r.device},               {"command", &r.command}};
            for (const auto& field : bytes)
                if (const Json* v = fields.get(field.first)) *field.second = byteValue(*v, fields.at(field.first));
            if (const Json* v = fields.get("timestampMs")) r.timestampMs = dwordValue(*v, fields.at("timestampMs"));
        }
    }
    return structure;
}

AtaDescription parseAta(const Json& json, const std::string& place) {
    Object object(json, place,
                  {"serial", "model", "firmware", "identifyHex", "smartStatus", "attributes",
                   "offlineCollectionStatus", "selftestExecutionStatus", "smartDataHex", "thresholdsHex",
                   "errorLog", "errorLogHex"});
    AtaDescription ata;
    ata.serial = ataString(object, "serial", 20);
    ata.model = ataString(object, "model", 40);
    ata.firmware = ataString(object, "firmware", 8);
    if (const Json* v = object.get("identifyHex")) ata.identifyHex = sector(*v, object.at("identifyHex"));
    if (const Json* status = object.get("smartStatus")) {
        const std::string statusPlace = object.at("smartStatus");
        if (status->is_string() && status->get<std::string>() == "ok") {
            ata.statusLow = 0x4F;
            ata.statusHigh = 0xC2;
        } else if (status->is_string() && status->get<std::string>() == "exceeded") {
            ata.statusLow = 0xF4;
            ata.statusHigh = 0x2C;
        } else if (status->is_array() && status->size() == 2) {
            ata.statusLow = byteValue((*status)[0], indexed(statusPlace, 0));
            ata.statusHigh = byteValue((*status)[1], indexed(statusPlace, 1));
        } else {
            fail(statusPlace, "expected \"ok\", \"exceeded\" or [low, high]");
        }
    }
    if (const Json* attributes = object.get("attributes")) {
        const std::string listPlace = object.at("attributes");
        if (list(*attributes, listPlace).size() > 30) fail(listPlace, "at most 30 attributes");
        for (std::size_t i = 0; i < attributes->size(); ++i)
            ata.attributes.push_back(parseAttribute((*attributes)[i], indexed(listPlace, i)));
    }
    if (const Json* v = object.get("offlineCollectionStatus"))
        ata.offlineCollectionStatus = byteValue(*v, object.at("offlineCollectionStatus"));
    if (const Json* v = object.get("selftestExecutionStatus"))
        ata.selftestExecutionStatus = byteValue(*v, object.at("selftestExecutionStatus"));
    if (const Json* v = object.get("smartDataHex")) ata.smartDataHex = sector(*v, object.at("smartDataHex"));
    if (const Json* v = object.get("thresholdsHex")) ata.thresholdsHex = sector(*v, object.at("thresholdsHex"));
    if (const Json* v = object.get("errorLogHex")) ata.errorLogHex = sector(*v, object.at("errorLogHex"));
    if (const Json* log = object.get("errorLog")) {
        Object fields(*log, object.at("errorLog"), {"index", "count", "structures"});
        if (const Json* v = fields.get("index"))
            ata.errorLog.index = static_cast<std::uint8_t>(number(*v, fields.at("index"), 5));
        if (const Json* v = fields.get("count")) ata.errorLog.count = wordValue(*v, fields.at("count"));
        if (const Json* structures = fields.get("structures")) {
            const std::string listPlace = fields.at("structures");
            std::set<unsigned> slots;
            for (std::size_t i = 0; i < list(*structures, listPlace).size(); ++i) {
                AtaErrorStructure structure = parseErrorStructure((*structures)[i], indexed(listPlace, i));
                if (!slots.insert(structure.slot).second)
                    fail(indexed(listPlace, i) + ".slot", "slot " + std::to_string(structure.slot) + " listed twice");
                ata.errorLog.structures.push_back(structure);
            }
        }
    }
    return ata;
}

UnitDescription parseUnit(const Json& json, const std::string& place, std::size_t adapterIndex) {
    Object object(json, place, {"id", "bus", "target", "lun", "claimed", "inquiry", "logPages", "ata", "faults"});
    UnitDescription unit;
    unit.adapter = adapterIndex;
    unit.id = text(object.required("id"), object.at("id"));
    if (unit.id.empty()) fail(object.at("id"), "must not be empty");
    if (const Json* v = object.get("bus")) unit.bus = byteValue(*v, object.at("bus"));
    if (const Json* v = object.get("target")) unit.target = byteValue(*v, object.at("target"));
    if (const Json* v = object.get("lun")) unit.lun = byteValue(*v, object.at("lun"));
    if (const Json* v = object.get("claimed")) unit.claimed = boolean(*v, object.at("claimed"));
    unit.inquiry = parseInquiry(object.has("inquiry") ? *object.get("inquiry") : Json::object(), object.at("inquiry"));
    if (const Json* pages = object.get("logPages")) {
        const std::string listPlace = object.at("logPages");
        for (std::size_t i = 0; i < list(*pages, listPlace).size(); ++i) {
            LogPage page = parsePage((*pages)[i], indexed(listPlace, i));
            for (const LogPage& earlier : unit.logPages)
                if (earlier.code == page.code)
                    fail(indexed(listPlace, i), "page " + hexByte(page.code) + " listed twice");
            unit.logPages.push_back(std::move(page));
        }
    }
    if (const Json* ata = object.get("ata")) unit.ata = parseAta(*ata, object.at("ata"));
    if (const Json* faults = object.get("faults")) {
        const std::string listPlace = object.at("faults");
        for (std::size_t i = 0; i < list(*faults, listPlace).size(); ++i)
            unit.faults.push_back(parseFault((*faults)[i], indexed(listPlace, i)));
    }
    return unit;
}

AdapterDescription parseAdapter(const Json& json, const std::string& place, std::size_t index) {
    Object object(json, place, {"port", "busType", "buses", "units", "inquiryDataHex", "faults"});
    AdapterDescription adapter;
    adapter.port = byteValue(object.required("port"), object.at("port"));
    if (const Json* v = object.get("busType")) adapter.busType = byteValue(*v, object.at("busType"));
    unsigned neededBuses = 1;
    if (const Json* units = object.get("units")) {
        const std::string listPlace = object.at("units");
        for (std::size_t i = 0; i < list(*units, listPlace).size(); ++i) {
            UnitDescription unit = parseUnit((*units)[i], indexed(listPlace, i), index);
            for (const UnitDescription& other : adapter.units)
                if (other.bus == unit.bus && other.target == unit.target && other.lun == unit.lun)
                    fail(indexed(listPlace, i), "bus " + std::to_string(unit.bus) + " target " +
                                                    std::to_string(unit.target) + " lun " +
                                                    std::to_string(unit.lun) + " already used by unit \"" +
                                                    other.id + "\"");
            neededBuses = std::max(neededBuses, unsigned(unit.bus) + 1);
            adapter.units.push_back(std::move(unit));
        }
    }
    if (const Json* v = object.get("buses")) {
        adapter.buses = byteValue(*v, object.at("buses"));
        for (const UnitDescription& unit : adapter.units)
            if (unit.bus >= adapter.buses)
                fail(object.at("buses"), "unit \"" + unit.id + "\" is on bus " + std::to_string(unit.bus));
    } else {
        adapter.buses = static_cast<std::uint8_t>(std::min(neededBuses, 255u));
    }
    if (const Json* v = object.get("inquiryDataHex")) adapter.inquiryDataHex = hexBytes(*v, object.at("inquiryDataHex"));
    if (const Json* faults = object.get("faults")) {
        Object fields(*faults, object.at("faults"), {"openError", "inquiryDataError", "queryPropertyError"});
        adapter.openError = optionalError(fields, "openError");
        adapter.inquiryDataError = optionalError(fields, "inquiryDataError");
        adapter.queryPropertyError = optionalError(fields, "queryPropertyError");
    }
    return adapter;
}

std::vector<NodeDescription> parseNodes(const Json& json, const std::string& place, const MachineDescription& machine) {
    std::vector<NodeDescription> nodes;
    std::set<std::uint32_t> numbers;
    for (std::size_t i = 0; i < list(json, place).size(); ++i) {
        Object object(json[i], indexed(place, i), {"unit", "instanceId", "deviceNumber", "faults"});
        NodeDescription node;
        node.unitId = text(object.required("unit"), object.at("unit"));
        bool found = false;
        for (std::size_t a = 0; a < machine.adapters.size() && !found; ++a)
            for (std::size_t u = 0; u < machine.adapters[a].units.size() && !found; ++u)
                if (machine.adapters[a].units[u].id == node.unitId) {
                    node.unit = UnitRef{a, u};
                    found = true;
                }
        if (!found) fail(object.at("unit"), "no unit \"" + node.unitId + "\"");
        if (const Json* v = object.get("instanceId")) node.instanceId = text(*v, object.at("instanceId"));
        node.deviceNumber = static_cast<std::uint32_t>(i);
        if (const Json* v = object.get("deviceNumber")) node.deviceNumber = dwordValue(*v, object.at("deviceNumber"));
        if (!numbers.insert(node.deviceNumber).second)
            fail(object.at("deviceNumber"), "device number " + std::to_string(node.deviceNumber) + " already used");
        if (const Json* faults = object.get("faults")) {
            Object fields(*faults, object.at("faults"), {"openError", "getAddressError", "deviceIdError"});
            node.openError = optionalError(fields, "openError");
            node.getAddressError = optionalError(fields, "getAddressError");
            node.deviceIdError = optionalError(fields, "deviceIdError");
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

std::vector<std::pair<std::string, std::string> > stringMap(const Json& json, const std::string& place) {
    if (!json.is_object()) fail(place, "expected an object");
    std::vector<std::pair<std::string, std::string> > values;
    for (auto it = json.begin(); it != json.end(); ++it)
        values.emplace_back(it.key(), text(it.value(), place + "." + it.key()));
    return values;
}

HostValue hostValue(const Json& json, const std::string& place) {
    if (json.is_string()) return json.get<std::string>();
    if (json.is_boolean()) return json.get<bool>();
    if (json.is_number_unsigned()) {
        std::uint64_t value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(place, "number too large");
        return static_cast<std::int64_t>(value);
    }
    if (json.is_number_integer()) return json.get<std::int64_t>();
    fail(place, "expected a string, an integer or true or false");
}

}  // namespace

MachineDescription parseMachineDescription(const std::string& jsonText) {
    Json json;
    try {
        json = Json::parse(jsonText);
    } catch (const nlohmann::json::exception& e) {
        throw MachineError(std::string("invalid JSON: ") + e.what());
    }
    if (!json.is_object()) fail("machine description", "expected an object");
    Object top(json, "",
               {"machineType", "systemDirectory", "windowsDirectory", "environment", "adapters", "setupClasses",
                "services", "registry", "files", "faults", "hostInstances"});
    MachineDescription machine;
    if (const Json* v = top.get("machineType")) machine.machineType = text(*v, "machineType");
    if (const Json* v = top.get("systemDirectory")) machine.systemDirectory = text(*v, "systemDirectory");
    if (const Json* v = top.get("windowsDirectory")) machine.windowsDirectory = text(*v, "windowsDirectory");
    if (const Json* v = top.get("environment")) machine.environment = stringMap(*v, "environment");
    else machine.environment.emplace_back("SystemRoot", machine.windowsDirectory);

    if (const Json* adapters = top.get("adapters")) {
        std::set<std::string> ids;
        for (std::size_t i = 0; i < list(*adapters, "adapters").size(); ++i) {
            const std::string place = indexed("adapters", i);
            AdapterDescription adapter = parseAdapter((*adapters)[i], place, i);
            for (const AdapterDescription& other : machine.adapters)
                if (other.port == adapter.port)
                    fail(place + ".port", "port " + std::to_string(adapter.port) + " already used");
            for (std::size_t u = 0; u < adapter.units.size(); ++u)
                if (!ids.insert(adapter.units[u].id).second)
                    fail(indexed(place + ".units", u) + ".id", "unit \"" + adapter.units[u].id + "\" already defined");
            machine.adapters.push_back(std::move(adapter));
        }
    }
    if (const Json* classes = top.get("setupClasses")) {
        Object fields(*classes, "setupClasses", {"tapedrive", "diskdrive"});
        if (const Json* v = fields.get("tapedrive")) machine.tapeDrives = parseNodes(*v, fields.at("tapedrive"), machine);
        if (const Json* v = fields.get("diskdrive")) machine.diskDrives = parseNodes(*v, fields.at("diskdrive"), machine);
    }
    if (const Json* services = top.get("services")) {
        for (std::size_t i = 0; i < list(*services, "services").size(); ++i) {
            const std::string place = indexed("services", i);
            Object object((*services)[i], place, {"name", "binaryPath", "faults"});
            ServiceDescription service;
            service.name = text(object.required("name"), object.at("name"));
            for (const ServiceDescription& other : machine.services)
                if (lower(other.name) == lower(service.name))
                    fail(object.at("name"), "service \"" + service.name + "\" already defined");
            if (const Json* v = object.get("binaryPath")) service.binaryPath = text(*v, object.at("binaryPath"));
            if (const Json* faults = object.get("faults")) {
                Object fields(*faults, object.at("faults"), {"openError", "configError"});
                service.openError = optionalError(fields, "openError");
                service.configError = optionalError(fields, "configError");
            }
            machine.services.push_back(std::move(service));
        }
    }
    if (const Json* registry = top.get("registry")) {
        if (!registry->is_object()) fail("registry", "expected an object");
        for (auto it = registry->begin(); it != registry->end(); ++it) {
            const std::string place = "registry." + it.key();
            for (const auto& other : machine.registry)
                if (lower(other.first) == lower(it.key())) fail(place, "key listed twice");
            machine.registry.emplace_back(it.key(), stringMap(it.value(), place));
        }
    }
    if (const Json* files = top.get("files")) {
        for (std::size_t i = 0; i < list(*files, "files").size(); ++i) {
            Object object((*files)[i], indexed("files", i),
                          {"path", "fileVersion", "companyName", "versionResource", "onlyWithoutRedirection"});
            FileDescription file;
            file.path = text(object.required("path"), object.at("path"));
            if (const Json* v = object.get("fileVersion")) file.fileVersion = text(*v, object.at("fileVersion"));
            if (const Json* v = object.get("companyName")) file.companyName = text(*v, object.at("companyName"));
            if (const Json* v = object.get("versionResource"))
                file.versionResource = boolean(*v, object.at("versionResource"));
            if (const Json* v = object.get("onlyWithoutRedirection"))
                file.onlyWithoutRedirection = boolean(*v, object.at("onlyWithoutRedirection"));
            machine.files.push_back(std::move(file));
        }
    }
    if (const Json* faults = top.get("faults")) {
        Object fields(*faults, "faults",
                      {"scmOpenError", "enumServicesError", "getClassDevsError", "wow64", "virtualAllocFails"});
        machine.faults.scmOpenError = optionalError(fields, "scmOpenError");
        machine.faults.enumServicesError = optionalError(fields, "enumServicesError");
        machine.faults.getClassDevsError = optionalError(fields, "getClassDevsError");
        if (const Json* v = fields.get("wow64")) machine.faults.wow64 = boolean(*v, fields.at("wow64"));
        if (const Json* v = fields.get("virtualAllocFails"))
            machine.faults.virtualAllocFails = boolean(*v, fields.at("virtualAllocFails"));
    }
    if (const Json* instances = top.get("hostInstances")) {
        if (!instances->is_object()) fail("hostInstances", "expected an object");
        for (auto it = instances->begin(); it != instances->end(); ++it) {
            const std::string place = "hostInstances." + it.key();
            std::vector<HostInstance>& target = machine.hostInstances[it.key()];
            for (std::size_t i = 0; i < list(it.value(), place).size(); ++i) {
                const Json& properties = it.value()[i];
                const std::string itemPlace = indexed(place, i);
                if (!properties.is_object()) fail(itemPlace, "expected an object");
                HostInstance instance;
                for (auto p = properties.begin(); p != properties.end(); ++p)
                    instance.emplace_back(p.key(), hostValue(p.value(), itemPlace + "." + p.key()));
                target.push_back(std::move(instance));
            }
        }
    }
    return machine;
}

}  // namespace varnok::sim
