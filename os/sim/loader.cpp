// Reads a machine description from JSON, checks every field and fills in the
// defaults. The text is read once, front to back: each value goes straight
// into the description, without a tree of the document in between. Every
// complaint names the place of the offending value.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "os/sim/json_reader.h"
#include "os/sim/machine_description.h"
#include "wire/ata.h"
#include "wire/code_text.h"
#include "wire/log_page.h"
#include "wire/scsi.h"

namespace varnok::sim {
namespace {

typedef JsonReader::Kind Kind;

// Where a value is: the path of names and indexes from the top, put into
// words only when something is wrong there.
class Place {
public:
    static Place top() { return Place(nullptr, "", 0, false); }
    Place field(std::string_view name) const { return Place(this, name, 0, false); }
    Place item(std::size_t index) const { return Place(this, std::string_view(), index, true); }

    std::string text() const {
        if (!m_parent) return std::string(m_name);
        std::string parent = m_parent->text();
        if (m_isIndex) return parent + "[" + std::to_string(m_index) + "]";
        return parent.empty() ? std::string(m_name) : parent + "." + std::string(m_name);
    }

private:
    Place(const Place* parent, std::string_view name, std::size_t index, bool isIndex)
        : m_parent(parent), m_name(name), m_index(index), m_isIndex(isIndex) {}

    const Place* m_parent;
    std::string_view m_name;
    std::size_t m_index;
    bool m_isIndex;
};

// A field name or text of the file may hold any character that a JSON escape
// can write, NUL included: the message shows control bytes as \xNN, so that
// it is not cut short and stays one line.
std::string visible(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            out += std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF];
        else
            out += c;
    }
    return out;
}

[[noreturn]] void fail(const std::string& place, const std::string& what) {
    throw MachineError(visible(place.empty() ? what : place + ": " + what));
}
[[noreturn]] void fail(const Place& place, const std::string& what) { fail(place.text(), what); }

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Hex digit values by byte; blanks, tabs and line breaks are kBlank, every
// other byte kOther.
struct HexValues {
    static constexpr std::uint8_t kBlank = 16;
    static constexpr std::uint8_t kOther = 17;
    std::uint8_t value[256] = {};
    constexpr HexValues() {
        for (int c = 0; c < 256; ++c) value[c] = kOther;
        for (int c = 0; c < 10; ++c) value['0' + c] = static_cast<std::uint8_t>(c);
        for (int c = 0; c < 6; ++c) {
            value['a' + c] = static_cast<std::uint8_t>(10 + c);
            value['A' + c] = static_cast<std::uint8_t>(10 + c);
        }
        for (const char blank : {' ', '\t', '\n', '\r'}) value[static_cast<unsigned char>(blank)] = kBlank;
    }
};
constexpr HexValues kHex;

// The members of one object, each name checked against those it may have;
// handle(index of the name in known, its place) reads the value. A name
// given twice reads its value again: the later one counts.
template <typename Handle>
void members(JsonReader& in, const Place& place, std::initializer_list<std::string_view> known, Handle handle) {
    if (in.peek() != Kind::Object) fail(place, "expected an object");
    in.enterObject();
    std::string_view key;
    std::string scratch;
    while (in.nextMember(key, scratch)) {
        std::size_t index = 0;
        for (std::string_view name : known) {
            if (key == name) break;
            ++index;
        }
        const Place at = place.field(key);
        if (index == known.size()) fail(at, "unknown field");
        handle(index, at);
    }
}

// The elements of a list; handle(index, place) reads each.
template <typename Handle>
void elements(JsonReader& in, const Place& place, Handle handle) {
    if (in.peek() != Kind::Array) fail(place, "expected a list");
    in.enterArray();
    for (std::size_t index = 0; in.nextElement(); ++index) handle(index, place.item(index));
}

std::string text(JsonReader& in, const Place& place) {
    if (in.peek() != Kind::String) fail(place, "expected a string");
    return in.string();
}

bool boolean(JsonReader& in, const Place& place) {
    if (in.peek() != Kind::Boolean) fail(place, "expected true or false");
    return in.boolean();
}

// A JSON integer, or a string holding a decimal or 0x-prefixed hexadecimal number.
std::uint64_t number(JsonReader& in, const Place& place, std::uint64_t max) {
    auto range = [&]() { return "expected a number from 0 to " + std::to_string(max); };
    std::uint64_t value = 0;
    const Kind kind = in.peek();
    if (kind == Kind::Number) {
        const JsonReader::Number token = in.number();
        if (token.type == JsonReader::Number::Type::Negative) fail(place, range());
        if (token.type == JsonReader::Number::Type::Other) fail(place, "expected a number");
        value = token.unsignedValue;
    } else if (kind == Kind::String) {
        std::string scratch;
        std::string_view digits = in.stringView(scratch);
        std::uint64_t base = 10;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.remove_prefix(2);
        }
        if (digits.empty()) fail(place, "expected a number");
        // value * base + digit fits while value is below limit, or equals it
        // and digit is at most last.
        const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / base;
        const std::uint64_t last = std::numeric_limits<std::uint64_t>::max() % base;
        for (char c : digits) {
            const std::uint64_t digit = kHex.value[static_cast<unsigned char>(c)];
            if (digit >= base) fail(place, "expected a number");
            if (value > limit || (value == limit && digit > last)) fail(place, range());
            value = value * base + digit;
        }
    } else {
        fail(place, "expected a number");
    }
    if (value > max) fail(place, range());
    return value;
}

std::uint8_t byteValue(JsonReader& in, const Place& place) {
    return static_cast<std::uint8_t>(number(in, place, 0xFF));
}
std::uint16_t wordValue(JsonReader& in, const Place& place) {
    return static_cast<std::uint16_t>(number(in, place, 0xFFFF));
}
std::uint32_t dwordValue(JsonReader& in, const Place& place) {
    return static_cast<std::uint32_t>(number(in, place, 0xFFFFFFFFu));
}

// Hex digits in pairs, appended to bytes; blanks, tabs and line breaks
// between them are ignored.
void appendHexBytes(JsonReader& in, const Place& place, Bytes& bytes) {
    if (in.peek() != Kind::String) fail(place, "expected a string");
    std::string scratch;
    const std::string_view digits = in.stringView(scratch);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(digits.data());
    const unsigned char* const end = p + digits.size();
    // Room for every byte the digits can make; what is not used goes after.
    const std::size_t start = bytes.size();
    bytes.resize(start + digits.size() / 2);
    std::uint8_t* out = bytes.data() + start;
    // The usual text: pairs of digits, each followed by at most one blank.
    while (end - p >= 2) {
        const std::uint8_t high = kHex.value[p[0]], low = kHex.value[p[1]];
        if ((high | low) >= 16) break;
        *out++ = static_cast<std::uint8_t>(high << 4 | low);
        p += 2;
        if (p < end && kHex.value[*p] == HexValues::kBlank) ++p;
    }
    // Anything else, digit by digit.
    int high = -1;
    for (; p < end; ++p) {
        const std::uint8_t digit = kHex.value[*p];
        if (digit == HexValues::kBlank) continue;
        if (digit >= 16) fail(place, "expected hex bytes");
        if (high < 0) {
            high = digit;
        } else {
            *out++ = static_cast<std::uint8_t>(high << 4 | digit);
            high = -1;
        }
    }
    if (high >= 0) fail(place, "expected hex bytes (odd number of digits)");
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
}

Bytes hexBytes(JsonReader& in, const Place& place) {
    Bytes bytes;
    appendHexBytes(in, place, bytes);
    return bytes;
}

Bytes sector(JsonReader& in, const Place& place) {
    Bytes bytes = hexBytes(in, place);
    if (bytes.size() != 512) fail(place, "expected 512 bytes, not " + std::to_string(bytes.size()));
    return bytes;
}

// An object of error codes, each into its field; a code not given stays unset.
void errorCodes(JsonReader& in, const Place& place, std::initializer_list<std::string_view> names,
                std::initializer_list<std::optional<std::uint32_t>*> fields) {
    for (std::optional<std::uint32_t>* field : fields) field->reset();
    members(in, place, names, [&](std::size_t index, const Place& at) { *fields.begin()[index] = dwordValue(in, at); });
}

// An adapter fault: an error code that fails every call, or
// {"error": CODE, "times": N} that fails the first N calls.
void adapterFaults(JsonReader& in, const Place& place, std::initializer_list<std::string_view> names,
                   std::initializer_list<std::optional<AdapterFault>*> fields) {
    for (std::optional<AdapterFault>* field : fields) field->reset();
    members(in, place, names, [&](std::size_t index, const Place& at) {
        AdapterFault fault;
        if (in.peek() != Kind::Object) {
            fault.error = dwordValue(in, at);
        } else {
            bool error = false;
            members(in, at, {"error", "times"}, [&](std::size_t field, const Place& p) {
                if (field == 0) {
                    fault.error = dwordValue(in, p);
                    error = true;
                } else {
                    fault.times = dwordValue(in, p);
                }
            });
            if (!error) fail(at.field("error"), "required field missing");
        }
        *fields.begin()[index] = fault;
    });
}

// A field that must be there: remembered as it is read, checked at the end.
struct Required {
    bool seen = false;
    void check(const Place& object, const char* name) const {
        if (!seen) fail(object.field(name), "required field missing");
    }
};

// --- units ------------------------------------------------------------------

void putField(Bytes& bytes, std::size_t offset, std::size_t width, const std::string& value) {
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = i < value.size() ? static_cast<std::uint8_t>(value[i]) : ' ';
}

// The inquiry object's fields other than hex, in the order they are named when
// hex is given too.
const char* const kInquiryFields[] = {"peripheral", "version", "vendor", "product", "revision"};

Bytes parseInquiry(JsonReader* in, const Place& place) {
    Bytes bytes(wire::scsi::kStandardInquiryLength, 0);
    bytes[2] = 5;
    bytes[3] = 0x02;  // response data format
    bytes[4] = 31;    // additional length: 36 bytes in all
    std::string strings[3];
    bool given[5] = {};
    std::optional<Bytes> hex;
    if (in) {
        members(*in, place, {"hex", "peripheral", "version", "vendor", "product", "revision"},
                [&](std::size_t field, const Place& at) {
                    if (field == 0) {
                        hex = hexBytes(*in, at);
                        return;
                    }
                    given[field - 1] = true;
                    if (field == 1) bytes[0] = byteValue(*in, at);
                    else if (field == 2) bytes[2] = byteValue(*in, at);
                    else strings[field - 3] = text(*in, at);
                });
    }
    if (hex) {
        for (std::size_t i = 0; i < 5; ++i)
            if (given[i]) fail(place.field(kInquiryFields[i]), "not allowed together with hex");
        return *hex;
    }
    const struct {
        std::size_t offset;
        std::size_t width;
    } fields[] = {{wire::scsi::kVendor, wire::scsi::kVendorLength},
                  {wire::scsi::kProduct, wire::scsi::kProductLength},
                  {wire::scsi::kRevision, wire::scsi::kRevisionLength}};
    for (std::size_t i = 0; i < 3; ++i) {
        if (strings[i].size() > fields[i].width)
            fail(place.field(kInquiryFields[i + 2]), "longer than " + std::to_string(fields[i].width) + " characters");
        putField(bytes, fields[i].offset, fields[i].width, strings[i]);
    }
    return bytes;
}

LogPage parsePage(JsonReader& in, const Place& place) {
    LogPage page;
    std::optional<Bytes> hex;
    Required code;
    bool given[4] = {};  // page, subpage, parameters, pageLength
    std::uint8_t subpage = 0;
    Bytes body;
    std::optional<std::uint16_t> pageLength;
    members(in, place, {"hex", "page", "subpage", "parameters", "pageLength"}, [&](std::size_t field, const Place& at) {
        if (field > 0) given[field - 1] = true;
        switch (field) {
        case 0:
            hex = hexBytes(in, at);
            break;
        case 1:
            page.code = static_cast<std::uint8_t>(number(in, at, wire::log::kPageCodeMask));
            code.seen = true;
            break;
        case 2:
            subpage = byteValue(in, at);
            break;
        case 3:
            body.clear();
            elements(in, at, [&](std::size_t, const Place& item) {
                // The value goes straight into the body, after room for the
                // parameter's header, which is filled in once it is read.
                Required parameterCode;
                std::uint16_t number = 0;
                std::uint8_t control = 0;
                const std::size_t header = body.size();
                const std::size_t value = header + wire::log::kParameterHeaderLength;
                body.resize(value);
                members(in, item, {"code", "control", "hex"}, [&](std::size_t f, const Place& p) {
                    if (f == 0) {
                        number = wordValue(in, p);
                        parameterCode.seen = true;
                    } else if (f == 1) {
                        control = byteValue(in, p);
                    } else {
                        body.resize(value);
                        appendHexBytes(in, p, body);
                        if (body.size() - value > 255) fail(p, "a parameter holds at most 255 bytes");
                    }
                });
                parameterCode.check(item, "code");
                wire::putBigEndian16(&body[header], number);
                body[header + 2] = control;
                body[header + 3] = static_cast<std::uint8_t>(body.size() - value);
            });
            break;
        default:
            pageLength = wordValue(in, at);
            break;
        }
    });
    if (hex) {
        static const char* const others[] = {"page", "subpage", "parameters", "pageLength"};
        for (std::size_t i = 0; i < 4; ++i)
            if (given[i]) fail(place.field(others[i]), "not allowed together with hex");
        page.bytes = std::move(*hex);
        if (page.bytes.empty()) fail(place.field("hex"), "a page needs at least one byte");
        page.code = page.bytes[0] & wire::log::kPageCodeMask;
        return page;
    }
    code.check(place, "page");
    std::uint32_t length = static_cast<std::uint32_t>(body.size());
    if (pageLength) length = *pageLength;
    else if (length > 0xFFFF) fail(place.field("parameters"), "the parameters exceed 65535 bytes");
    page.bytes = wire::log::page(page.code, subpage, static_cast<std::uint16_t>(length), body);
    return page;
}

bool isScsiCommand(const std::string& command) {
    return command == "passThrough" || command == "passThroughDirect" || command == "inquiry" ||
           command == "logSense";
}

UnitFault parseFault(JsonReader& in, const Place& place) {
    UnitFault fault;
    Required command;
    bool senseGiven = false;
    std::optional<std::uint8_t> page;
    members(in, place, {"command", "error", "status", "sense", "times", "page", "transferred"},
            [&](std::size_t field, const Place& at) {
        switch (field) {
        case 0: {
            fault.command = text(in, at);
            static const char* const commands[] = {"passThrough", "passThroughDirect", "inquiry",
                                                   "logSense",    "identify",          "smartStatus",
                                                   "readData",    "readThresholds",    "readLog"};
            if (std::find(std::begin(commands), std::end(commands), fault.command) == std::end(commands))
                fail(at, "unknown command \"" + fault.command + "\"");
            command.seen = true;
            break;
        }
        case 1:
            fault.error = dwordValue(in, at);
            break;
        case 2:
            fault.status = byteValue(in, at);
            break;
        case 3: {
            senseGiven = true;
            std::size_t count = 0;
            elements(in, at, [&](std::size_t i, const Place& item) {
                if (i >= 3) fail(at, "expected [key, asc, ascq]");
                fault.sense[i] = byteValue(in, item);
                if (i == 0 && fault.sense[0] > 0x0F) fail(item, "expected a number from 0 to 15");
                count = i + 1;
            });
            if (count != 3) fail(at, "expected [key, asc, ascq]");
            break;
        }
        case 4:
            fault.times = dwordValue(in, at);
            break;
        case 5:
            page = static_cast<std::uint8_t>(number(in, at, wire::log::kPageCodeMask));
            break;
        default:
            fault.transferred = dwordValue(in, at);
            break;
        }
    });
    command.check(place, "command");
    if (fault.status && !isScsiCommand(fault.command)) fail(place.field("status"), "only for SCSI commands");
    if (fault.transferred && !isScsiCommand(fault.command)) fail(place.field("transferred"), "only for SCSI commands");
    if (fault.error && fault.status) fail(place.field("status"), "not allowed together with error");
    if (fault.transferred && (fault.error || fault.status))
        fail(place.field("transferred"), "not allowed together with error or status");
    if (!fault.error && !fault.status && !fault.transferred) fail(place, "needs error, status or transferred");
    if (senseGiven && !fault.status) fail(place.field("sense"), "only together with status");
    if (page) {
        if (fault.command != "logSense") fail(place.field("page"), "only for logSense");
        fault.page = page;
    }
    return fault;
}

// --- ata --------------------------------------------------------------------

std::string ataString(JsonReader& in, const Place& place, std::size_t width) {
    std::string value = text(in, place);
    if (value.size() > width) fail(place, "longer than " + std::to_string(width) + " characters");
    return value;
}

AtaAttribute parseAttribute(JsonReader& in, const Place& place) {
    AtaAttribute attribute;
    members(in, place, {"id", "flags", "value", "worst", "raw", "threshold"}, [&](std::size_t field, const Place& at) {
        switch (field) {
        case 0: attribute.id = byteValue(in, at); break;
        case 1: attribute.flags = wordValue(in, at); break;
        case 2: attribute.value = byteValue(in, at); break;
        case 3: attribute.worst = byteValue(in, at); break;
        case 5: attribute.threshold = byteValue(in, at); break;
        default:
            if (in.peek() == Kind::Array) {
                std::size_t count = 0;
                elements(in, at, [&](std::size_t i, const Place& item) {
                    if (i >= 6) fail(at, "expected 6 bytes");
                    attribute.raw[i] = byteValue(in, item);
                    count = i + 1;
                });
                if (count != 6) fail(at, "expected 6 bytes");
            } else {
                const std::uint64_t value = number(in, at, 0xFFFFFFFFFFFFull);
                for (std::size_t i = 0; i < 6; ++i) attribute.raw[i] = static_cast<std::uint8_t>(value >> (8 * i));
            }
            break;
        }
    });
    return attribute;
}

AtaErrorStructure parseErrorStructure(JsonReader& in, const Place& place) {
    AtaErrorStructure structure;
    Required slot;
    members(in, place, {"slot", "error", "commands"}, [&](std::size_t field, const Place& at) {
        if (field == 0) {
            structure.slot = static_cast<std::uint8_t>(number(in, at, 4));
            slot.seen = true;
        } else if (field == 1) {
            AtaErrorRegisters& e = structure.error;
            e = AtaErrorRegisters();
            std::uint8_t* const bytes[] = {&e.errorReg, &e.sectorCount, &e.lbaLow, &e.lbaMid,
                                           &e.lbaHigh,  &e.device,      &e.status, &e.state};
            members(in, at,
                    {"errorReg", "sectorCount", "lbaLow", "lbaMid", "lbaHigh", "device", "status", "state",
                     "lifeHours"},
                    [&](std::size_t f, const Place& p) {
                        if (f < 8) *bytes[f] = byteValue(in, p);
                        else e.lifeHours = wordValue(in, p);
                    });
        } else {
            structure.commands = {};
            elements(in, at, [&](std::size_t c, const Place& item) {
                if (c >= 5) fail(at, "at most 5 commands");
                AtaCommandRegisters& r = structure.commands[c];
                std::uint8_t* const bytes[] = {&r.deviceControl, &r.features, &r.sectorCount, &r.lbaLow,
                                               &r.lbaMid,        &r.lbaHigh,  &r.device,      &r.command};
                members(in, item,
                        {"deviceControl", "features", "sectorCount", "lbaLow", "lbaMid", "lbaHigh", "device",
                         "command", "timestampMs"},
                        [&](std::size_t f, const Place& p) {
                            if (f < 8) *bytes[f] = byteValue(in, p);
                            else r.timestampMs = dwordValue(in, p);
                        });
            });
        }
    });
    slot.check(place, "slot");
    return structure;
}

AtaErrorLog parseErrorLog(JsonReader& in, const Place& place) {
    AtaErrorLog log;
    members(in, place, {"index", "count", "structures"}, [&](std::size_t field, const Place& at) {
        if (field == 0) {
            log.index = static_cast<std::uint8_t>(number(in, at, 5));
        } else if (field == 1) {
            log.count = wordValue(in, at);
        } else {
            log.structures.clear();
            std::set<unsigned> slots;
            elements(in, at, [&](std::size_t, const Place& item) {
                AtaErrorStructure structure = parseErrorStructure(in, item);
                if (!slots.insert(structure.slot).second)
                    fail(item.field("slot"), "slot " + std::to_string(structure.slot) + " listed twice");
                log.structures.push_back(structure);
            });
        }
    });
    return log;
}

AtaDescription parseAta(JsonReader& in, const Place& place) {
    AtaDescription ata;
    members(in, place,
            {"serial", "model", "firmware", "identifyHex", "smartStatus", "attributes", "offlineCollectionStatus",
             "selftestExecutionStatus", "smartDataHex", "thresholdsHex", "errorLog", "errorLogHex"},
            [&](std::size_t field, const Place& at) {
                switch (field) {
                case 0: ata.serial = ataString(in, at, 20); break;
                case 1: ata.model = ataString(in, at, 40); break;
                case 2: ata.firmware = ataString(in, at, 8); break;
                case 3: ata.identifyHex = sector(in, at); break;
                case 4: {
                    const Kind kind = in.peek();
                    bool done = false;
                    if (kind == Kind::String) {
                        const std::string status = in.string();
                        if (status == "ok") {
                            ata.statusLow = wire::ata::kSmartCylinderLow;
                            ata.statusHigh = wire::ata::kSmartCylinderHigh;
                            done = true;
                        } else if (status == "exceeded") {
                            ata.statusLow = wire::ata::kExceededCylinderLow;
                            ata.statusHigh = wire::ata::kExceededCylinderHigh;
                            done = true;
                        }
                    } else if (kind == Kind::Array) {
                        std::uint8_t pair[2] = {};
                        std::size_t count = 0;
                        elements(in, at, [&](std::size_t i, const Place& item) {
                            if (i >= 2) fail(at, "expected \"ok\", \"exceeded\" or [low, high]");
                            pair[i] = byteValue(in, item);
                            count = i + 1;
                        });
                        if (count == 2) {
                            ata.statusLow = pair[0];
                            ata.statusHigh = pair[1];
                            done = true;
                        }
                    }
                    if (!done) fail(at, "expected \"ok\", \"exceeded\" or [low, high]");
                    break;
                }
                case 5:
                    ata.attributes.clear();
                    elements(in, at, [&](std::size_t i, const Place& item) {
                        if (i >= 30) fail(at, "at most 30 attributes");
                        ata.attributes.push_back(parseAttribute(in, item));
                    });
                    break;
                case 6: ata.offlineCollectionStatus = byteValue(in, at); break;
                case 7: ata.selftestExecutionStatus = byteValue(in, at); break;
                case 8: ata.smartDataHex = sector(in, at); break;
                case 9: ata.thresholdsHex = sector(in, at); break;
                case 10: ata.errorLog = parseErrorLog(in, at); break;
                default: ata.errorLogHex = sector(in, at); break;
                }
            });
    return ata;
}

UnitDescription parseUnit(JsonReader& in, const Place& place, std::size_t adapterIndex) {
    UnitDescription unit;
    unit.adapter = adapterIndex;
    Required id;
    bool inquiryGiven = false;
    members(in, place, {"id", "bus", "target", "lun", "claimed", "inquiry", "logPages", "ata", "faults"},
            [&](std::size_t field, const Place& at) {
                switch (field) {
                case 0:
                    unit.id = text(in, at);
                    if (unit.id.empty()) fail(at, "must not be empty");
                    id.seen = true;
                    break;
                case 1: unit.bus = byteValue(in, at); break;
                case 2: unit.target = byteValue(in, at); break;
                case 3: unit.lun = byteValue(in, at); break;
                case 4: unit.claimed = boolean(in, at); break;
                case 5:
                    unit.inquiry = parseInquiry(&in, at);
                    inquiryGiven = true;
                    break;
                case 6:
                    unit.logPages.clear();
                    elements(in, at, [&](std::size_t, const Place& item) {
                        LogPage page = parsePage(in, item);
                        for (const LogPage& earlier : unit.logPages)
                            if (earlier.code == page.code) fail(item, "page " + wire::codeText(page.code) + " listed twice");
                        unit.logPages.push_back(std::move(page));
                    });
                    break;
                case 7: unit.ata = parseAta(in, at); break;
                default:
                    unit.faults.clear();
                    elements(in, at, [&](std::size_t, const Place& item) { unit.faults.push_back(parseFault(in, item)); });
                    break;
                }
            });
    id.check(place, "id");
    if (!inquiryGiven) unit.inquiry = parseInquiry(nullptr, place.field("inquiry"));
    return unit;
}

// What the top level keeps while it reads: the unit ids and where they live.
struct UnitIndex {
    std::unordered_map<std::string, UnitRef> byId;
};

AdapterDescription parseAdapter(JsonReader& in, const Place& place, std::size_t index) {
    AdapterDescription adapter;
    Required port;
    std::optional<std::uint8_t> buses;
    members(in, place, {"port", "busType", "buses", "units", "inquiryDataHex", "faults"},
            [&](std::size_t field, const Place& at) {
                switch (field) {
                case 0:
                    adapter.port = byteValue(in, at);
                    port.seen = true;
                    break;
                case 1: adapter.busType = byteValue(in, at); break;
                case 2: buses = byteValue(in, at); break;
                case 3:
                    adapter.units.clear();
                    elements(in, at, [&](std::size_t, const Place& item) {
                        UnitDescription unit = parseUnit(in, item, index);
                        for (const UnitDescription& other : adapter.units)
                            if (other.bus == unit.bus && other.target == unit.target && other.lun == unit.lun)
                                fail(item, "bus " + std::to_string(unit.bus) + " target " + std::to_string(unit.target) +
                                               " lun " + std::to_string(unit.lun) + " already used by unit \"" +
                                               other.id + "\"");
                        adapter.units.push_back(std::move(unit));
                    });
                    break;
                case 4: adapter.inquiryDataHex = hexBytes(in, at); break;
                default:
                    adapterFaults(in, at, {"openError", "inquiryDataError", "queryPropertyError"},
                                  {&adapter.openError, &adapter.inquiryDataError, &adapter.queryPropertyError});
                    break;
                }
            });
    port.check(place, "port");
    unsigned neededBuses = 1;
    for (const UnitDescription& unit : adapter.units) neededBuses = std::max(neededBuses, unsigned(unit.bus) + 1);
    if (buses) {
        adapter.buses = *buses;
        for (const UnitDescription& unit : adapter.units)
            if (unit.bus >= adapter.buses)
                fail(place.field("buses"), "unit \"" + unit.id + "\" is on bus " + std::to_string(unit.bus));
    } else {
        adapter.buses = static_cast<std::uint8_t>(std::min(neededBuses, 255u));
    }
    return adapter;
}

// The nodes as written; their units are found once every adapter has been read.
std::vector<NodeDescription> parseNodes(JsonReader& in, const Place& place) {
    std::vector<NodeDescription> nodes;
    elements(in, place, [&](std::size_t i, const Place& item) {
        NodeDescription node;
        Required unit;
        node.deviceNumber = static_cast<std::uint32_t>(i);
        members(in, item, {"unit", "instanceId", "deviceNumber", "faults"}, [&](std::size_t field, const Place& at) {
            switch (field) {
            case 0:
                node.unitId = text(in, at);
                unit.seen = true;
                break;
            case 1: node.instanceId = text(in, at); break;
            case 2: node.deviceNumber = dwordValue(in, at); break;
            default:
                errorCodes(in, at, {"openError", "getAddressError", "deviceIdError"},
                           {&node.openError, &node.getAddressError, &node.deviceIdError});
                break;
            }
        });
        unit.check(item, "unit");
        nodes.push_back(std::move(node));
    });
    return nodes;
}

// Finds each node's unit and checks the device numbers, in list order.
std::vector<NodeDescription> resolveNodes(std::vector<NodeDescription> nodes, const std::string& place,
                                          const UnitIndex& units) {
    std::set<std::uint32_t> numbers;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        NodeDescription& node = nodes[i];
        const std::string item = place + "[" + std::to_string(i) + "]";
        const auto found = units.byId.find(node.unitId);
        if (found == units.byId.end()) fail(item + ".unit", "no unit \"" + node.unitId + "\"");
        node.unit = found->second;
        if (!numbers.insert(node.deviceNumber).second)
            fail(item + ".deviceNumber", "device number " + std::to_string(node.deviceNumber) + " already used");
    }
    return nodes;
}

// An object of strings, in the order written; a name given twice keeps its
// first place and its last value.
std::vector<std::pair<std::string, std::string> > stringMap(JsonReader& in, const Place& place) {
    if (in.peek() != Kind::Object) fail(place, "expected an object");
    std::vector<std::pair<std::string, std::string> > values;
    in.enterObject();
    std::string_view key;
    std::string scratch;
    while (in.nextMember(key, scratch)) {
        std::string value = text(in, place.field(key));
        auto earlier = std::find_if(values.begin(), values.end(), [&](const auto& entry) { return entry.first == key; });
        if (earlier != values.end()) earlier->second = std::move(value);
        else values.emplace_back(key, std::move(value));
    }
    return values;
}

HostValue hostValue(JsonReader& in, const Place& place) {
    switch (in.peek()) {
    case Kind::String: return in.string();
    case Kind::Boolean: return in.boolean();
    case Kind::Number: {
        const JsonReader::Number token = in.number();
        if (token.type == JsonReader::Number::Type::Unsigned) {
            if (token.unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                fail(place, "number too large");
            return static_cast<std::int64_t>(token.unsignedValue);
        }
        if (token.type == JsonReader::Number::Type::Negative) return token.negativeValue;
        break;
    }
    default:
        break;
    }
    fail(place, "expected a string, an integer or true or false");
}

void parseHostInstances(JsonReader& in, const Place& place, std::map<std::string, std::vector<HostInstance> >& out) {
    if (in.peek() != Kind::Object) fail(place, "expected an object");
    in.enterObject();
    std::string_view className;
    std::string classScratch;
    while (in.nextMember(className, classScratch)) {
        const Place classPlace = place.field(className);
        std::vector<HostInstance>& target = out[std::string(className)];
        target.clear();
        elements(in, classPlace, [&](std::size_t, const Place& item) {
            if (in.peek() != Kind::Object) fail(item, "expected an object");
            HostInstance instance;
            in.enterObject();
            std::string_view name;
            std::string scratch;
            while (in.nextMember(name, scratch)) {
                HostValue value = hostValue(in, item.field(name));
                auto earlier =
                    std::find_if(instance.begin(), instance.end(), [&](const auto& entry) { return entry.first == name; });
                if (earlier != instance.end()) earlier->second = std::move(value);
                else instance.emplace_back(name, std::move(value));
            }
            target.push_back(std::move(instance));
        });
    }
}

void parseRegistry(JsonReader& in, const Place& place, MachineDescription& machine) {
    if (in.peek() != Kind::Object) fail(place, "expected an object");
    machine.registry.clear();
    in.enterObject();
    std::string_view key;
    std::string scratch;
    while (in.nextMember(key, scratch)) {
        const Place keyPlace = place.field(key);
        auto values = stringMap(in, keyPlace);
        auto same = std::find_if(machine.registry.begin(), machine.registry.end(),
                                 [&](const auto& entry) { return entry.first == key; });
        if (same != machine.registry.end()) {
            same->second = std::move(values);
            continue;
        }
        for (const auto& other : machine.registry)
            if (lower(other.first) == lower(std::string(key))) fail(keyPlace, "key listed twice");
        machine.registry.emplace_back(key, std::move(values));
    }
}

void parseServices(JsonReader& in, const Place& place, MachineDescription& machine) {
    machine.services.clear();
    elements(in, place, [&](std::size_t, const Place& item) {
        ServiceDescription service;
        Required name;
        members(in, item, {"name", "binaryPath", "faults"}, [&](std::size_t field, const Place& at) {
            if (field == 0) {
                service.name = text(in, at);
                for (const ServiceDescription& other : machine.services)
                    if (lower(other.name) == lower(service.name))
                        fail(at, "service \"" + service.name + "\" already defined");
                name.seen = true;
            } else if (field == 1) {
                service.binaryPath = text(in, at);
            } else {
                errorCodes(in, at, {"openError", "configError"}, {&service.openError, &service.configError});
            }
        });
        name.check(item, "name");
        machine.services.push_back(std::move(service));
    });
}

void parseFiles(JsonReader& in, const Place& place, MachineDescription& machine) {
    machine.files.clear();
    elements(in, place, [&](std::size_t, const Place& item) {
        FileDescription file;
        Required path;
        members(in, item, {"path", "fileVersion", "companyName", "versionResource", "onlyWithoutRedirection"},
                [&](std::size_t field, const Place& at) {
                    switch (field) {
                    case 0:
                        file.path = text(in, at);
                        path.seen = true;
                        break;
                    case 1: file.fileVersion = text(in, at); break;
                    case 2: file.companyName = text(in, at); break;
                    case 3: file.versionResource = boolean(in, at); break;
                    default: file.onlyWithoutRedirection = boolean(in, at); break;
                    }
                });
        path.check(item, "path");
        machine.files.push_back(std::move(file));
    });
}

void parseMachineFaults(JsonReader& in, const Place& place, MachineFaults& faults) {
    faults = MachineFaults();
    members(in, place, {"scmOpenError", "enumServicesError", "getClassDevsError", "wow64", "virtualAllocFails"},
            [&](std::size_t field, const Place& at) {
                switch (field) {
                case 0: faults.scmOpenError = dwordValue(in, at); break;
                case 1: faults.enumServicesError = dwordValue(in, at); break;
                case 2: faults.getClassDevsError = dwordValue(in, at); break;
                case 3: faults.wow64 = boolean(in, at); break;
                default: faults.virtualAllocFails = boolean(in, at); break;
                }
            });
}

CaptureMark parseCapture(JsonReader& in, const Place& place) {
    CaptureMark capture;
    members(in, place, {"anonymized", "notes"}, [&](std::size_t field, const Place& at) {
        if (field == 0) {
            capture.anonymized = boolean(in, at);
            return;
        }
        capture.notes.clear();
        elements(in, at, [&](std::size_t, const Place& item) { capture.notes.push_back(text(in, item)); });
    });
    return capture;
}

MachineDescription readMachine(JsonReader& in);

}  // namespace

MachineDescription parseMachineDescription(const std::string& jsonText) {
    // A NUL byte would be taken for the end of the text, and what follows
    // ignored, by many readers; no JSON text holds one.
    const std::size_t nul = jsonText.find('\0');
    if (nul != std::string::npos) fail("", "a NUL byte at offset " + std::to_string(nul));
    JsonReader in(jsonText);
    try {
        return readMachine(in);
    } catch (const MachineError&) {
        // Text that is not JSON is reported as such, wherever it is.
        if (!in.failedOnSyntax()) in.checkRest();
        throw;
    }
}

namespace {

MachineDescription readMachine(JsonReader& in) {
    const Place top = Place::top();
    if (in.peek() != Kind::Object) {
        in.skip();
        in.finish();
        fail("machine description", "expected an object");
    }
    MachineDescription machine;
    bool environmentGiven = false;
    UnitIndex units;
    std::vector<NodeDescription> tapeNodes, diskNodes;
    members(in, top,
            {"machineType", "systemDirectory", "windowsDirectory", "environment", "adapters", "setupClasses",
             "services", "registry", "files", "faults", "hostInstances", "capture"},
            [&](std::size_t field, const Place& at) {
                switch (field) {
                case 0: machine.machineType = text(in, at); break;
                case 1: machine.systemDirectory = text(in, at); break;
                case 2: machine.windowsDirectory = text(in, at); break;
                case 3:
                    machine.environment = stringMap(in, at);
                    environmentGiven = true;
                    break;
                case 4:
                    machine.adapters.clear();
                    units.byId.clear();
                    elements(in, at, [&](std::size_t i, const Place& item) {
                        AdapterDescription adapter = parseAdapter(in, item, i);
                        for (const AdapterDescription& other : machine.adapters)
                            if (other.port == adapter.port)
                                fail(item.field("port"), "port " + std::to_string(adapter.port) + " already used");
                        for (std::size_t u = 0; u < adapter.units.size(); ++u)
                            if (!units.byId.emplace(adapter.units[u].id, UnitRef{i, u}).second)
                                fail(item.field("units").item(u).field("id"),
                                     "unit \"" + adapter.units[u].id + "\" already defined");
                        machine.adapters.push_back(std::move(adapter));
                    });
                    break;
                case 5:
                    tapeNodes.clear();
                    diskNodes.clear();
                    members(in, at, {"tapedrive", "diskdrive"}, [&](std::size_t f, const Place& p) {
                        (f == 0 ? tapeNodes : diskNodes) = parseNodes(in, p);
                    });
                    break;
                case 6: parseServices(in, at, machine); break;
                case 7: parseRegistry(in, at, machine); break;
                case 8: parseFiles(in, at, machine); break;
                case 9: parseMachineFaults(in, at, machine.faults); break;
                case 10:
                    machine.hostInstances.clear();
                    parseHostInstances(in, at, machine.hostInstances);
                    break;
                default:
                    machine.capture = parseCapture(in, at);
                    break;
                }
            });
    in.finish();
    if (!environmentGiven) machine.environment.emplace_back("SystemRoot", machine.windowsDirectory);
    machine.tapeDrives = resolveNodes(std::move(tapeNodes), "setupClasses.tapedrive", units);
    machine.diskDrives = resolveNodes(std::move(diskNodes), "setupClasses.diskdrive", units);
    return machine;
}

}  // namespace
}  // namespace varnok::sim
