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
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "os/sim/json_reader.h"
#include "os/sim/machine_description.h"
#include "wire/ata.h"
#include "wire/code_text.h"
#include "wire/log_page.h"
#include "wire/scsi.h"

namespace varnok::sim {
namespace {

// Turns the JSON text into a MachineDescription by descending through nested objects and lists.
// parseMachineDescription rejects NUL bytes, sets up one JsonReader and calls readMachine, whose
// handlers call a parser for the value at hand, which does the same for what lies inside it. The
// parsers share that reader and its position, so a handler has to consume its value before it
// returns. Fields may come in any order, so rules that join several fields are checked after their
// object has been read. Nodes name their units by id, and these names are looked up in UnitIndex
// once the top level is complete. Complaints leave through fail as a MachineError.
typedef JsonReader::Kind Kind;

// Where a value is: the path of names and indexes from the top, put into
// words only when something is wrong there.
class Place {
public:
    // The root has no parent and an empty name, so its text is empty and the fields below it are
    // written without a leading dot.
    static Place top() { return Place(nullptr, "", 0, false); }
    Place field(std::string_view name) const { return Place(this, name, 0, false); }
    Place item(std::size_t index) const { return Place(this, std::string_view(), index, true); }

    // Builds the path from the root down by asking the parent first. For the id of the second unit
    // of the first adapter the steps are "adapters", "adapters[0]", "adapters[0].units",
    // "adapters[0].units[1]" and "adapters[0].units[1].id".
    std::string text() const {
        if (!m_parent) return std::string(m_name);
        std::string parent = m_parent->text();
        if (m_isIndex) return parent + "[" + std::to_string(m_index) + "]";
        return parent.empty() ? std::string(m_name) : parent + "." + std::string(m_name);
    }

private:
    Place(const Place* parent, std::string_view name, std::size_t index, bool isIndex)
        : m_parent(parent), m_name(name), m_index(index), m_isIndex(isIndex) {}

    // Points to the parent and does not own it, just as m_name only views its characters. A Place
    // therefore must not outlive the Place it was made from or the name it was given; passing it
    // down the call stack keeps to this.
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
        // Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. A line feed, 0x0A,
        // becomes the four characters \x0A.
        if (byte < 0x20 || byte == 0x7F)
            out += std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF];
        else
            out += c;
    }
    return out;
}

[[noreturn]] void fail(const std::string& place, const std::string& what) {
    // The escaping covers the whole message, place included, because field names from the file end
    // up in the path too. An empty place leaves out the "place: " prefix.
    throw MachineError(visible(place.empty() ? what : place + ": " + what));
}
[[noreturn]] void fail(const Place& place, const std::string& what) { fail(place.text(), what); }

std::string lower(std::string text) {
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Hex digit values by byte; blanks, tabs and line breaks are kBlank, every
// other byte kOther.
struct HexValues {
    // Both markers lie above the digit values 0 to 15 and have bit 4 set. appendHexBytes relies on
    // this to test two table values with a single OR, and number relies on it to reject a marker
    // with its "digit >= base" test.
    static constexpr std::uint8_t kBlank = 16;
    static constexpr std::uint8_t kOther = 17;
    std::uint8_t value[256] = {};
    constexpr HexValues() {
        // The whole table is set to kOther first; the loops below then overwrite the entries of
        // digits and blanks, so this one has to run before them.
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


// The elements of a list; handle(index, place) reads each.
template <typename Handle>
void elements(JsonReader& in, const Place& place, Handle handle) {
    if (in.peek() != Kind::Array) fail(place, "expected a list");
    in.enterArray();
    // The loop counts the elements itself, and the handler gets that count both as a number and
    // inside the place. An empty list calls no handler, so callers that need a certain length have
    // to check it afterwards.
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
    // Built on demand, so the message is put together only when a value is refused. It names the
    // caller's own limit, for example 255 for a byte.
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
        // The prefix needs at least one digit after it. A bare "0x" stays decimal and fails at its
        // x, since the table value of x is not below 10.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.remove_prefix(2);
        }
        // Without this check an empty string would skip the loop and count as 0.
        if (digits.empty()) fail(place, "expected a number");
        // value * base + digit fits while value is below limit, or equals it
        // and digit is at most last.
        const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / base;
        const std::uint64_t last = std::numeric_limits<std::uint64_t>::max() % base;
        for (char c : digits) {
            const std::uint64_t digit = kHex.value[static_cast<unsigned char>(c)];
            // One test covers both bases: the letter a has the value 10 and fails in decimal but
            // passes in hexadecimal, while blanks and other bytes hold 16 or 17 and fail in both.
            if (digit >= base) fail(place, "expected a number");
            if (value > limit || (value == limit && digit > last)) fail(place, range());
            value = value * base + digit;
        }
    } else {
        fail(place, "expected a number");
    }
    // The caller's limit is applied here for JSON numbers and strings alike; the test inside the
    // loop only keeps 64 bits from overflowing.
    if (value > max) fail(place, range());
    return value;
}

std::uint8_t byteValue(JsonReader& in, const Place& place) {
    // The cast loses nothing, because number has already refused values above the limit passed to
    // it. The word and dword versions below work the same way.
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
    // A byte takes two digits, so half the text length is an upper bound and out cannot run past
    // the end. The string must have been taken from the reader by now, since its size decides the
    // room.
    bytes.resize(start + digits.size() / 2);
    std::uint8_t* out = bytes.data() + start;
    // The usual text: pairs of digits, each followed by at most one blank.
    while (end - p >= 2) {
        const std::uint8_t high = kHex.value[p[0]], low = kHex.value[p[1]];
        // Digits are at most 15, so their OR stays below 16, while a blank or a foreign byte sets
        // bit 4. On a break p still points at the pair, and the loop below judges it again byte by
        // byte.
        if ((high | low) >= 16) break;
        *out++ = static_cast<std::uint8_t>(high << 4 | low);
        p += 2;
        // Skips a single blank. With "1a 2b" the first round stores 0x1A and steps over the blank,
        // the second stores 0x2B. Two blanks in a row, or one between the halves of a pair, end
        // this loop and go to the one below.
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
    // A digit still waiting at the end has no partner, so the text is refused instead of being
    // padded.
    if (high >= 0) fail(place, "expected hex bytes (odd number of digits)");
    // Cuts off the room that blanks took up in the estimate. The count runs from the start of
    // bytes, so what the caller had there before is kept.
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
}

Bytes hexBytes(JsonReader& in, const Place& place) {
    Bytes bytes;
    appendHexBytes(in, place, bytes);
    return bytes;
}

Bytes sector(JsonReader& in, const Place& place) {
    Bytes bytes = hexBytes(in, place);
    // The count is taken after decoding, so blanks and line breaks in the text do not matter. An
    // empty string gives 0 bytes and is refused as well.
    if (bytes.size() != 512) fail(place, "expected 512 bytes, not " + std::to_string(bytes.size()));
    return bytes;
}


// --- objects: a table of fields for each ------------------------------------

// One field of an object: its name, and what reads its value into the
// reading of the object.
template <typename Reading>
struct Field {
    std::string_view name;
    void (*read)(JsonReader& in, const Place& at, Reading& reading);
};

// Each member of an object, looked up by name in table; read(entry, place)
// reads its value. A name not in the table is refused; a name given twice
// reads its value again: the later one counts.
template <typename Entry, std::size_t N, typename Read>
void members(JsonReader& in, const Place& place, const Entry (&table)[N], Read read) {
    if (in.peek() != Kind::Object) fail(place, "expected an object");
    in.enterObject();
    std::string_view key;
    std::string scratch;
    while (in.nextMember(key, scratch)) {
        const Entry* entry = table;
        while (entry != table + N && entry->name != key) ++entry;
        const Place at = place.field(key);
        if (entry == table + N) fail(at, "unknown field");
        read(*entry, at);
    }
}

// An object read into reading by the table of its fields. The table is a
// constant the reading of each object is made for: each name is compared in
// turn, and the reader it finds is called directly, with nothing looked up
// while the text is read.
template <const auto& table, std::size_t I, typename Reading>
bool readIfNamed(JsonReader& in, std::string_view key, const Place& at, Reading& reading) {
    constexpr std::string_view name = table[I].name;
    constexpr auto read = table[I].read;
    // A comparison of a length known here, which the compiler writes out.
    if (key.size() != name.size() || std::memcmp(key.data(), name.data(), name.size()) != 0) return false;
    read(in, at, reading);
    return true;
}

template <const auto& table, typename Reading, std::size_t... I>
void readField(JsonReader& in, std::string_view key, const Place& at, Reading& reading, std::index_sequence<I...>) {
    if (!(readIfNamed<table, I>(in, key, at, reading) || ...)) fail(at, "unknown field");
}

template <const auto& table, typename Reading>
void readObject(JsonReader& in, const Place& place, Reading& reading) {
    constexpr std::size_t kFields = std::extent_v<std::remove_reference_t<decltype(table)>>;
    if (in.peek() != Kind::Object) fail(place, "expected an object");
    in.enterObject();
    std::string_view key;
    std::string scratch;
    while (in.nextMember(key, scratch))
        readField<table>(in, key, place.field(key), reading, std::make_index_sequence<kFields>());
}

// The readers of a field that holds one plain value, for the member it goes to.
template <typename Reading, auto member>
void byteField(JsonReader& in, const Place& at, Reading& reading) {
    reading.*member = byteValue(in, at);
}
template <typename Reading, auto member>
void wordField(JsonReader& in, const Place& at, Reading& reading) {
    reading.*member = wordValue(in, at);
}
template <typename Reading, auto member>
void dwordField(JsonReader& in, const Place& at, Reading& reading) {
    reading.*member = dwordValue(in, at);
}
template <typename Reading, auto member>
void textField(JsonReader& in, const Place& at, Reading& reading) {
    reading.*member = text(in, at);
}
template <typename Reading, auto member>
void boolField(JsonReader& in, const Place& at, Reading& reading) {
    reading.*member = boolean(in, at);
}
template <typename Reading, auto member>
void sectorField(JsonReader& in, const Place& at, Reading& reading) {
    reading.*member = sector(in, at);
}

// A field that must be there: remembered as it is read, checked at the end.
struct Required {
    bool seen = false;
    // To be called after the object has been read, since the field may stand last. The place is
    // built from the object's own place and the name, because a missing field has no place of its
    // own in the text.
    void check(const Place& object, const char* name) const {
        if (!seen) fail(object.field(name), "required field missing");
    }
};

// An object of error codes, each into its member of target; a code not given
// stays unset.
template <typename Target>
struct CodeField {
    std::string_view name;
    std::optional<std::uint32_t> Target::*member;
};

template <typename Target, std::size_t N>
void errorCodes(JsonReader& in, const Place& place, const CodeField<Target> (&fields)[N], Target& target) {
    for (const CodeField<Target>& field : fields) (target.*field.member).reset();
    members(in, place, fields,
            [&](const CodeField<Target>& field, const Place& at) { target.*field.member = dwordValue(in, at); });
}

// --- units ------------------------------------------------------------------

void putField(Bytes& bytes, std::size_t offset, std::size_t width, const std::string& value) {
    // Copies the value and pads with blanks up to width. A longer value would be cut here, so
    // parseInquiry checks the length before the call; bytes must already reach to offset + width.
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = i < value.size() ? static_cast<std::uint8_t>(value[i]) : ' ';
}

// The inquiry object's fields other than hex, in the order they are named when
// hex is given too.
const char* const kInquiryFields[] = {"peripheral", "version", "vendor", "product", "revision"};

struct InquiryReading {
    Bytes bytes;
    std::string strings[3];  // vendor, product, revision
    bool given[5] = {};      // as kInquiryFields
    std::optional<Bytes> hex;
};

template <std::size_t Index>
void inquiryString(JsonReader& in, const Place& at, InquiryReading& reading) {
    reading.given[Index + 2] = true;
    reading.strings[Index] = text(in, at);
}

constexpr Field<InquiryReading> kInquiryReading[] = {
    {"hex", [](JsonReader& in, const Place& at, InquiryReading& r) { r.hex = hexBytes(in, at); }},
    {"peripheral",
     [](JsonReader& in, const Place& at, InquiryReading& r) {
         r.given[0] = true;
         r.bytes[0] = byteValue(in, at);
     }},
    {"version",
     [](JsonReader& in, const Place& at, InquiryReading& r) {
         r.given[1] = true;
         r.bytes[2] = byteValue(in, at);
     }},
    {"vendor", inquiryString<0>},
    {"product", inquiryString<1>},
    {"revision", inquiryString<2>},
};

Bytes parseInquiry(JsonReader* in, const Place& place) {
    InquiryReading reading;
    Bytes& bytes = reading.bytes;
    bytes.assign(wire::scsi::kStandardInquiryLength, 0);
    bytes[2] = 5;
    bytes[3] = 0x02;  // response data format
    bytes[4] = static_cast<std::uint8_t>(wire::scsi::kStandardInquiryLength - 5);  // additional length
    if (in) readObject<kInquiryReading>(*in, place, reading);
    if (reading.hex) {
        for (std::size_t i = 0; i < 5; ++i)
            if (reading.given[i]) fail(place.field(kInquiryFields[i]), "not allowed together with hex");
        return std::move(*reading.hex);
    }
    const struct {
        std::size_t offset;
        std::size_t width;
    } fields[] = {{wire::scsi::kVendor, wire::scsi::kVendorLength},
                  {wire::scsi::kProduct, wire::scsi::kProductLength},
                  {wire::scsi::kRevision, wire::scsi::kRevisionLength}};
    for (std::size_t i = 0; i < 3; ++i) {
        if (reading.strings[i].size() > fields[i].width)
            fail(place.field(kInquiryFields[i + 2]), "longer than " + std::to_string(fields[i].width) + " characters");
        putField(bytes, fields[i].offset, fields[i].width, reading.strings[i]);
    }
    return std::move(bytes);
}

// One log parameter, read straight into the page body: its header is
// reserved first and filled in once its code, control and value are read.
struct ParameterReading {
    Bytes* body = nullptr;
    std::size_t header = 0;
    Required code;
    std::uint16_t number = 0;
    std::uint8_t control = 0;
};

constexpr Field<ParameterReading> kParameterReading[] = {
    {"code",
     [](JsonReader& in, const Place& at, ParameterReading& r) {
         r.number = wordValue(in, at);
         r.code.seen = true;
     }},
    {"control", byteField<ParameterReading, &ParameterReading::control>},
    {"hex",
     [](JsonReader& in, const Place& at, ParameterReading& r) {
         const std::size_t value = r.header + wire::log::kParameterHeaderLength;
         r.body->resize(value);
         appendHexBytes(in, at, *r.body);
         if (r.body->size() - value > wire::log::kMaxParameterLength)
             fail(at, "a parameter holds at most " + std::to_string(wire::log::kMaxParameterLength) + " bytes");
     }},
};

struct PageReading {
    LogPage page;
    std::optional<Bytes> hex;
    Required code;
    bool given[4] = {};  // page, subpage, parameters, pageLength
    std::uint8_t subpage = 0;
    Bytes body;
    std::optional<std::uint16_t> pageLength;
};

constexpr Field<PageReading> kPageReading[] = {
    {"hex", [](JsonReader& in, const Place& at, PageReading& r) { r.hex = hexBytes(in, at); }},
    {"page",
     [](JsonReader& in, const Place& at, PageReading& r) {
         r.given[0] = true;
         r.page.code = static_cast<std::uint8_t>(number(in, at, wire::log::kPageCodeMask));
         r.code.seen = true;
     }},
    {"subpage",
     [](JsonReader& in, const Place& at, PageReading& r) {
         r.given[1] = true;
         r.subpage = byteValue(in, at);
     }},
    {"parameters",
     [](JsonReader& in, const Place& at, PageReading& r) {
         r.given[2] = true;
         r.body.clear();
         elements(in, at, [&](std::size_t, const Place& item) {
             ParameterReading parameter;
             parameter.body = &r.body;
             parameter.header = wire::log::openParameter(r.body);
             readObject<kParameterReading>(in, item, parameter);
             parameter.code.check(item, "code");
             wire::log::closeParameter(r.body, parameter.header, parameter.number, parameter.control);
         });
     }},
    {"pageLength",
     [](JsonReader& in, const Place& at, PageReading& r) {
         r.given[3] = true;
         r.pageLength = wordValue(in, at);
     }},
};

LogPage parsePage(JsonReader& in, const Place& place) {
    PageReading reading;
    readObject<kPageReading>(in, place, reading);
    LogPage& page = reading.page;
    if (reading.hex) {
        static const char* const others[] = {"page", "subpage", "parameters", "pageLength"};
        for (std::size_t i = 0; i < 4; ++i)
            if (reading.given[i]) fail(place.field(others[i]), "not allowed together with hex");
        page.bytes = std::move(*reading.hex);
        if (page.bytes.empty()) fail(place.field("hex"), "a page needs at least one byte");
        page.code = page.bytes[0] & wire::log::kPageCodeMask;
        return std::move(page);
    }
    reading.code.check(place, "page");
    std::uint32_t length = static_cast<std::uint32_t>(reading.body.size());
    if (reading.pageLength) length = *reading.pageLength;
    else if (length > 0xFFFF) fail(place.field("parameters"), "the parameters exceed 65535 bytes");
    page.bytes = wire::log::page(page.code, reading.subpage, static_cast<std::uint16_t>(length), reading.body);
    return std::move(page);
}

bool isScsiCommand(const std::string& command) {
    return command == "passThrough" || command == "passThroughDirect" || command == "inquiry" ||
           command == "logSense";
}

struct FaultReading : UnitFault {
    Required commandSeen;
    bool senseGiven = false;
    std::optional<std::uint8_t> pageGiven;
};

constexpr Field<FaultReading> kFaultReading[] = {
    {"command",
     [](JsonReader& in, const Place& at, FaultReading& r) {
         r.command = text(in, at);
         static const char* const commands[] = {"passThrough", "passThroughDirect", "inquiry",
                                                "logSense",    "identify",          "smartStatus",
                                                "readData",    "readThresholds",    "readLog"};
         if (std::find(std::begin(commands), std::end(commands), r.command) == std::end(commands))
             fail(at, "unknown command \"" + r.command + "\"");
         r.commandSeen.seen = true;
     }},
    {"error", dwordField<FaultReading, &UnitFault::error>},
    {"status", byteField<FaultReading, &UnitFault::status>},
    {"sense",
     [](JsonReader& in, const Place& at, FaultReading& r) {
         r.senseGiven = true;
         std::size_t count = 0;
         elements(in, at, [&](std::size_t i, const Place& item) {
             if (i >= 3) fail(at, "expected [key, asc, ascq]");
             r.sense[i] = byteValue(in, item);
             if (i == 0 && r.sense[0] > wire::scsi::kSenseKeyMask) fail(item, "expected a number from 0 to 15");
             count = i + 1;
         });
         if (count != 3) fail(at, "expected [key, asc, ascq]");
     }},
    {"times", dwordField<FaultReading, &UnitFault::times>},
    {"page",
     [](JsonReader& in, const Place& at, FaultReading& r) {
         r.pageGiven = static_cast<std::uint8_t>(number(in, at, wire::log::kPageCodeMask));
     }},
    {"transferred", dwordField<FaultReading, &UnitFault::transferred>},
};

UnitFault parseFault(JsonReader& in, const Place& place) {
    FaultReading reading;
    readObject<kFaultReading>(in, place, reading);
    UnitFault& fault = reading;
    reading.commandSeen.check(place, "command");
    if (fault.status && !isScsiCommand(fault.command)) fail(place.field("status"), "only for SCSI commands");
    if (fault.transferred && !isScsiCommand(fault.command)) fail(place.field("transferred"), "only for SCSI commands");
    if (fault.error && fault.status) fail(place.field("status"), "not allowed together with error");
    if (fault.transferred && (fault.error || fault.status))
        fail(place.field("transferred"), "not allowed together with error or status");
    if (!fault.error && !fault.status && !fault.transferred) fail(place, "needs error, status or transferred");
    if (reading.senseGiven && !fault.status) fail(place.field("sense"), "only together with status");
    if (reading.pageGiven) {
        if (fault.command != "logSense") fail(place.field("page"), "only for logSense");
        fault.page = reading.pageGiven;
    }
    return std::move(fault);
}

// --- ata --------------------------------------------------------------------

// An IDENTIFY string of at most width characters.
template <auto member, std::size_t width>
void ataString(JsonReader& in, const Place& at, AtaDescription& ata) {
    std::string value = text(in, at);
    if (value.size() > width) fail(at, "longer than " + std::to_string(width) + " characters");
    ata.*member = std::move(value);
}

constexpr Field<AtaAttribute> kAttributeReading[] = {
    {"id", byteField<AtaAttribute, &AtaAttribute::id>},
    {"flags", wordField<AtaAttribute, &AtaAttribute::flags>},
    {"value", byteField<AtaAttribute, &AtaAttribute::value>},
    {"worst", byteField<AtaAttribute, &AtaAttribute::worst>},
    {"raw",
     [](JsonReader& in, const Place& at, AtaAttribute& a) {
         constexpr std::size_t kRawLength = wire::ata::attribute::kRawLength;
         auto wrongCount = [&] { fail(at, "expected " + std::to_string(kRawLength) + " bytes"); };
         if (in.peek() == Kind::Array) {
             std::size_t count = 0;
             elements(in, at, [&](std::size_t i, const Place& item) {
                 if (i >= kRawLength) wrongCount();
                 a.raw[i] = byteValue(in, item);
                 count = i + 1;
             });
             if (count != kRawLength) wrongCount();
         } else {
             const std::uint64_t value = number(in, at, 0xFFFFFFFFFFFFull);
             for (std::size_t i = 0; i < kRawLength; ++i) a.raw[i] = static_cast<std::uint8_t>(value >> (8 * i));
         }
     }},
    {"threshold", byteField<AtaAttribute, &AtaAttribute::threshold>},
};

constexpr Field<AtaErrorRegisters> kErrorRegistersReading[] = {
    {"errorReg", byteField<AtaErrorRegisters, &AtaErrorRegisters::errorReg>},
    {"sectorCount", byteField<AtaErrorRegisters, &AtaErrorRegisters::sectorCount>},
    {"lbaLow", byteField<AtaErrorRegisters, &AtaErrorRegisters::lbaLow>},
    {"lbaMid", byteField<AtaErrorRegisters, &AtaErrorRegisters::lbaMid>},
    {"lbaHigh", byteField<AtaErrorRegisters, &AtaErrorRegisters::lbaHigh>},
    {"device", byteField<AtaErrorRegisters, &AtaErrorRegisters::device>},
    {"status", byteField<AtaErrorRegisters, &AtaErrorRegisters::status>},
    {"state", byteField<AtaErrorRegisters, &AtaErrorRegisters::state>},
    {"lifeHours", wordField<AtaErrorRegisters, &AtaErrorRegisters::lifeHours>},
};

constexpr Field<AtaCommandRegisters> kCommandRegistersReading[] = {
    {"deviceControl", byteField<AtaCommandRegisters, &AtaCommandRegisters::deviceControl>},
    {"features", byteField<AtaCommandRegisters, &AtaCommandRegisters::features>},
    {"sectorCount", byteField<AtaCommandRegisters, &AtaCommandRegisters::sectorCount>},
    {"lbaLow", byteField<AtaCommandRegisters, &AtaCommandRegisters::lbaLow>},
    {"lbaMid", byteField<AtaCommandRegisters, &AtaCommandRegisters::lbaMid>},
    {"lbaHigh", byteField<AtaCommandRegisters, &AtaCommandRegisters::lbaHigh>},
    {"device", byteField<AtaCommandRegisters, &AtaCommandRegisters::device>},
    {"command", byteField<AtaCommandRegisters, &AtaCommandRegisters::command>},
    {"timestampMs", dwordField<AtaCommandRegisters, &AtaCommandRegisters::timestampMs>},
};

struct StructureReading : AtaErrorStructure {
    Required slotSeen;
};

constexpr Field<StructureReading> kStructureReading[] = {
    {"slot",
     [](JsonReader& in, const Place& at, StructureReading& r) {
         r.slot = static_cast<std::uint8_t>(number(in, at, wire::ata::errorLog::kStructureCount - 1));
         r.slotSeen.seen = true;
     }},
    {"error",
     [](JsonReader& in, const Place& at, StructureReading& r) {
         r.error = AtaErrorRegisters();
         readObject<kErrorRegistersReading>(in, at, r.error);
     }},
    {"commands",
     [](JsonReader& in, const Place& at, StructureReading& r) {
         r.commands = {};
         elements(in, at, [&](std::size_t c, const Place& item) {
             if (c >= r.commands.size())
                 fail(at, "at most " + std::to_string(r.commands.size()) + " commands");
             readObject<kCommandRegistersReading>(in, item, r.commands[c]);
         });
     }},
};

AtaErrorStructure parseErrorStructure(JsonReader& in, const Place& place) {
    StructureReading reading;
    readObject<kStructureReading>(in, place, reading);
    reading.slotSeen.check(place, "slot");
    return std::move(static_cast<AtaErrorStructure&>(reading));
}

constexpr Field<AtaErrorLog> kErrorLogReading[] = {
    {"index",
     [](JsonReader& in, const Place& at, AtaErrorLog& log) {
         log.index = static_cast<std::uint8_t>(number(in, at, wire::ata::errorLog::kStructureCount));
     }},
    {"count", wordField<AtaErrorLog, &AtaErrorLog::count>},
    {"structures",
     [](JsonReader& in, const Place& at, AtaErrorLog& log) {
         log.structures.clear();
         std::set<unsigned> slots;
         elements(in, at, [&](std::size_t, const Place& item) {
             AtaErrorStructure structure = parseErrorStructure(in, item);
             if (!slots.insert(structure.slot).second)
                 fail(item.field("slot"), "slot " + std::to_string(structure.slot) + " listed twice");
             log.structures.push_back(structure);
         });
         log.structures.shrink_to_fit();  // kept for the machine's life, by the thousand
     }},
};

void smartStatus(JsonReader& in, const Place& at, AtaDescription& ata) {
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
}

constexpr Field<AtaDescription> kAtaReading[] = {
    {"serial", ataString<&AtaDescription::serial, wire::ata::identify::kSerialLength>},
    {"model", ataString<&AtaDescription::model, wire::ata::identify::kModelLength>},
    {"firmware", ataString<&AtaDescription::firmware, wire::ata::identify::kFirmwareLength>},
    {"identifyHex", sectorField<AtaDescription, &AtaDescription::identifyHex>},
    {"smartStatus", smartStatus},
    {"attributes",
     [](JsonReader& in, const Place& at, AtaDescription& ata) {
         constexpr std::size_t kSlots = wire::ata::smartData::kAttributeSlots;
         ata.attributes.clear();
         elements(in, at, [&](std::size_t i, const Place& item) {
             if (i >= kSlots) fail(at, "at most " + std::to_string(kSlots) + " attributes");
             AtaAttribute attribute;
             readObject<kAttributeReading>(in, item, attribute);
             ata.attributes.push_back(attribute);
         });
         ata.attributes.shrink_to_fit();
     }},
    {"offlineCollectionStatus", byteField<AtaDescription, &AtaDescription::offlineCollectionStatus>},
    {"selftestExecutionStatus", byteField<AtaDescription, &AtaDescription::selftestExecutionStatus>},
    {"smartDataHex", sectorField<AtaDescription, &AtaDescription::smartDataHex>},
    {"thresholdsHex", sectorField<AtaDescription, &AtaDescription::thresholdsHex>},
    {"errorLog",
     [](JsonReader& in, const Place& at, AtaDescription& ata) {
         ata.errorLog = AtaErrorLog();
         readObject<kErrorLogReading>(in, at, ata.errorLog);
     }},
    {"errorLogHex", sectorField<AtaDescription, &AtaDescription::errorLogHex>},
};

// The serial number a unit serial number page of one byte's page length holds.
constexpr std::size_t kUnitSerialLimit = 255;

struct UnitReading : UnitDescription {
    Required idSeen;
    bool inquiryGiven = false;
};

constexpr Field<UnitReading> kUnitReading[] = {
    {"id",
     [](JsonReader& in, const Place& at, UnitReading& r) {
         r.id = text(in, at);
         if (r.id.empty()) fail(at, "must not be empty");
         r.idSeen.seen = true;
     }},
    {"bus", byteField<UnitReading, &UnitDescription::bus>},
    {"target", byteField<UnitReading, &UnitDescription::target>},
    {"lun", byteField<UnitReading, &UnitDescription::lun>},
    {"claimed", boolField<UnitReading, &UnitDescription::claimed>},
    {"inquiry",
     [](JsonReader& in, const Place& at, UnitReading& r) {
         r.inquiry = parseInquiry(&in, at);
         r.inquiryGiven = true;
     }},
    {"logPages",
     [](JsonReader& in, const Place& at, UnitReading& r) {
         r.logPages.clear();
         elements(in, at, [&](std::size_t, const Place& item) {
             LogPage page = parsePage(in, item);
             for (const LogPage& earlier : r.logPages)
                 if (earlier.code == page.code) fail(item, "page " + wire::codeText(page.code) + " listed twice");
             r.logPages.push_back(std::move(page));
         });
         r.logPages.shrink_to_fit();
     }},
    {"ata",
     [](JsonReader& in, const Place& at, UnitReading& r) {
         AtaDescription ata;
         readObject<kAtaReading>(in, at, ata);
         r.ata = std::move(ata);
     }},
    {"serial",
     [](JsonReader& in, const Place& at, UnitReading& r) {
         r.serial = text(in, at);
         if (r.serial.size() > kUnitSerialLimit) fail(at, "at most 255 bytes");
     }},
    {"faults",
     [](JsonReader& in, const Place& at, UnitReading& r) {
         r.faults.clear();
         elements(in, at, [&](std::size_t, const Place& item) { r.faults.push_back(parseFault(in, item)); });
     }},
};

UnitDescription parseUnit(JsonReader& in, const Place& place, std::size_t adapterIndex) {
    UnitReading reading;
    reading.adapter = adapterIndex;
    readObject<kUnitReading>(in, place, reading);
    reading.idSeen.check(place, "id");
    if (!reading.inquiryGiven) reading.inquiry = parseInquiry(nullptr, place.field("inquiry"));
    return std::move(static_cast<UnitDescription&>(reading));
}

// What the top level keeps while it reads: the unit ids and where they live.
struct UnitIndex {
    // The values are indexes of adapter and unit, not pointers, and so stay right when the lists
    // of the machine grow or are moved.
    std::unordered_map<std::string, UnitRef> byId;
};

// An adapter fault: an error code that fails every call, or
// {"error": CODE, "times": N} that fails the first N calls.
struct AdapterFaultReading : AdapterFault {
    Required errorSeen;
};

constexpr Field<AdapterFaultReading> kAdapterFaultReading[] = {
    {"error",
     [](JsonReader& in, const Place& at, AdapterFaultReading& r) {
         r.error = dwordValue(in, at);
         r.errorSeen.seen = true;
     }},
    {"times", dwordField<AdapterFaultReading, &AdapterFault::times>},
};

struct AdapterFaultField {
    std::string_view name;
    std::optional<AdapterFault> AdapterDescription::*member;
};

const AdapterFaultField kAdapterFaults[] = {
    {"openError", &AdapterDescription::openError},
    {"inquiryDataError", &AdapterDescription::inquiryDataError},
    {"queryPropertyError", &AdapterDescription::queryPropertyError},
};

void adapterFaults(JsonReader& in, const Place& place, AdapterDescription& adapter) {
    for (const AdapterFaultField& field : kAdapterFaults) (adapter.*field.member).reset();
    members(in, place, kAdapterFaults, [&](const AdapterFaultField& field, const Place& at) {
        AdapterFaultReading fault;
        if (in.peek() != Kind::Object) {
            fault.error = dwordValue(in, at);
        } else {
            readObject<kAdapterFaultReading>(in, at, fault);
            fault.errorSeen.check(at, "error");
        }
        adapter.*field.member = static_cast<const AdapterFault&>(fault);
    });
}

struct AdapterReading : AdapterDescription {
    std::size_t index = 0;
    Required portSeen;
    std::optional<std::uint8_t> busesGiven;
};

constexpr Field<AdapterReading> kAdapterReading[] = {
    {"port",
     [](JsonReader& in, const Place& at, AdapterReading& r) {
         r.port = byteValue(in, at);
         r.portSeen.seen = true;
     }},
    {"busType", byteField<AdapterReading, &AdapterDescription::busType>},
    {"buses", byteField<AdapterReading, &AdapterReading::busesGiven>},
    {"units",
     [](JsonReader& in, const Place& at, AdapterReading& r) {
         r.units.clear();
         // A unit read is kept in its description alone: its text may go.
         const char* const first = in.position();
         elements(in, at, [&](std::size_t, const Place& item) {
             UnitDescription unit = parseUnit(in, item, r.index);
             for (const UnitDescription& other : r.units)
                 if (other.bus == unit.bus && other.target == unit.target && other.lun == unit.lun)
                     fail(item, "bus " + std::to_string(unit.bus) + " target " + std::to_string(unit.target) +
                                    " lun " + std::to_string(unit.lun) + " already used by unit \"" + other.id + "\"");
             r.units.push_back(std::move(unit));
             in.doneWith(first);
         });
     }},
    {"inquiryDataHex",
     [](JsonReader& in, const Place& at, AdapterReading& r) { r.inquiryDataHex = hexBytes(in, at); }},
    {"faults", [](JsonReader& in, const Place& at, AdapterReading& r) { adapterFaults(in, at, r); }},
};

AdapterDescription parseAdapter(JsonReader& in, const Place& place, std::size_t index) {
    AdapterReading reading;
    reading.index = index;
    readObject<kAdapterReading>(in, place, reading);
    AdapterDescription& adapter = reading;
    reading.portSeen.check(place, "port");
    unsigned neededBuses = 1;
    for (const UnitDescription& unit : adapter.units) neededBuses = std::max(neededBuses, unsigned(unit.bus) + 1);
    if (reading.busesGiven) {
        adapter.buses = *reading.busesGiven;
        for (const UnitDescription& unit : adapter.units)
            if (unit.bus >= adapter.buses)
                fail(place.field("buses"), "unit \"" + unit.id + "\" is on bus " + std::to_string(unit.bus));
    } else {
        adapter.buses = static_cast<std::uint8_t>(std::min(neededBuses, 255u));
    }
    return std::move(adapter);
}

struct NodeReading : NodeDescription {
    Required unitSeen;
};

const CodeField<NodeDescription> kNodeFaults[] = {
    {"openError", &NodeDescription::openError},
    {"getAddressError", &NodeDescription::getAddressError},
    {"deviceIdError", &NodeDescription::deviceIdError},
};

constexpr Field<NodeReading> kNodeReading[] = {
    {"unit",
     [](JsonReader& in, const Place& at, NodeReading& r) {
         r.unitId = text(in, at);
         r.unitSeen.seen = true;
     }},
    {"instanceId", textField<NodeReading, &NodeDescription::instanceId>},
    {"deviceNumber", dwordField<NodeReading, &NodeDescription::deviceNumber>},
    {"faults",
     [](JsonReader& in, const Place& at, NodeReading& r) {
         errorCodes(in, at, kNodeFaults, static_cast<NodeDescription&>(r));
     }},
};

// The nodes as written; their units are found once every adapter has been read.
std::vector<NodeDescription> parseNodes(JsonReader& in, const Place& place) {
    std::vector<NodeDescription> nodes;
    elements(in, place, [&](std::size_t i, const Place& item) {
        NodeReading reading;
        reading.deviceNumber = static_cast<std::uint32_t>(i);
        readObject<kNodeReading>(in, item, reading);
        reading.unitSeen.check(item, "unit");
        nodes.push_back(std::move(static_cast<NodeDescription&>(reading)));
    });
    return nodes;
}

// Finds each node's unit and checks the device numbers, in list order.
std::vector<NodeDescription> resolveNodes(std::vector<NodeDescription> nodes, const std::string& place,
                                          const UnitIndex& units) {
    // One set for each call. Tape drives and disk drives are resolved in separate calls, so a tape
    // and a disk may carry the same number.
    std::set<std::uint32_t> numbers;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        NodeDescription& node = nodes[i];
        // The place arrives as text here, because the Place objects of the reading phase no longer
        // exist when the nodes are resolved.
        const std::string item = place + "[" + std::to_string(i) + "]";
        const auto found = units.byId.find(node.unitId);
        if (found == units.byId.end()) fail(item + ".unit", "no unit \"" + node.unitId + "\"");
        node.unit = found->second;
        // Numbers taken from the position count too. If the first of two nodes gives deviceNumber
        // 1 and the second gives none, the second has 1 from its position and is refused.
        if (!numbers.insert(node.deviceNumber).second)
            fail(item + ".deviceNumber", "device number " + std::to_string(node.deviceNumber) + " already used");
    }
    return nodes;
}

// An object of strings, in the order written; a name given twice keeps its
// first place and its last value.
std::vector<std::pair<std::string, std::string> > stringMap(JsonReader& in, const Place& place) {
    // The names are free here, so members with its list of known names does not fit, and the loop
    // is written out.
    if (in.peek() != Kind::Object) fail(place, "expected an object");
    std::vector<std::pair<std::string, std::string> > values;
    in.enterObject();
    std::string_view key;
    std::string scratch;
    while (in.nextMember(key, scratch)) {
        std::string value = text(in, place.field(key));
        // A search from the front keeps the order of the text, which a sorted map would lose.
        // Names are compared exactly, so two that differ in case are separate entries.
        auto earlier = std::find_if(values.begin(), values.end(), [&](const auto& entry) { return entry.first == key; });
        if (earlier != values.end()) earlier->second = std::move(value);
        else values.emplace_back(key, std::move(value));
    }
    return values;
}

// The kind in the text decides the type that is stored. Unlike in number, a string of digits stays
// a string.
HostValue hostValue(JsonReader& in, const Place& place) {
    switch (in.peek()) {
    case Kind::String: return in.string();
    case Kind::Boolean: return in.boolean();
    case Kind::Number: {
        const JsonReader::Number token = in.number();
        if (token.type == JsonReader::Number::Type::Unsigned) {
            // The value is stored as a signed 64-bit integer: 9223372036854775807 is accepted, one
            // more is refused because the cast could not represent it.
            if (token.unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                fail(place, "number too large");
            return static_cast<std::int64_t>(token.unsignedValue);
        }
        if (token.type == JsonReader::Number::Type::Negative) return token.negativeValue;
        // Reached by a number that is neither an unsigned nor a negative integer; it goes on to
        // the common complaint at the end.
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
        // Creates the entry even if the list turns out to be empty, so a class without instances
        // differs from a class that is not named. The reference stays valid while reading, as a
        // std::map does not move its elements.
        std::vector<HostInstance>& target = out[std::string(className)];
        // A class named twice keeps only the instances of the later list.
        target.clear();
        elements(in, classPlace, [&](std::size_t, const Place& item) {
            if (in.peek() != Kind::Object) fail(item, "expected an object");
            HostInstance instance;
            in.enterObject();
            std::string_view name;
            std::string scratch;
            while (in.nextMember(name, scratch)) {
                HostValue value = hostValue(in, item.field(name));
                // A property given twice keeps its first position and takes the later value, as in
                // stringMap.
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
        // The same spelling counts as a repeated name, and the later values replace the earlier
        // ones as a whole. This test must come before the one that ignores case, which would
        // refuse the repetition.
        auto same = std::find_if(machine.registry.begin(), machine.registry.end(),
                                 [&](const auto& entry) { return entry.first == key; });
        if (same != machine.registry.end()) {
            same->second = std::move(values);
            continue;
        }
        // What is left are spellings that are new. One that matches an earlier key apart from its
        // case, such as "Software" and "SOFTWARE", is refused rather than merged.
        for (const auto& other : machine.registry)
            if (lower(other.first) == lower(std::string(key))) fail(keyPlace, "key listed twice");
        machine.registry.emplace_back(key, std::move(values));
    }
}

struct ServiceReading : ServiceDescription {
    const std::vector<ServiceDescription>* earlier = nullptr;
    Required nameSeen;
};

const CodeField<ServiceDescription> kServiceFaults[] = {
    {"openError", &ServiceDescription::openError},
    {"configError", &ServiceDescription::configError},
};

constexpr Field<ServiceReading> kServiceReading[] = {
    {"name",
     [](JsonReader& in, const Place& at, ServiceReading& r) {
         r.name = text(in, at);
         for (const ServiceDescription& other : *r.earlier)
             if (lower(other.name) == lower(r.name)) fail(at, "service \"" + r.name + "\" already defined");
         r.nameSeen.seen = true;
     }},
    {"binaryPath", textField<ServiceReading, &ServiceDescription::binaryPath>},
    {"faults",
     [](JsonReader& in, const Place& at, ServiceReading& r) {
         errorCodes(in, at, kServiceFaults, static_cast<ServiceDescription&>(r));
     }},
};

void parseServices(JsonReader& in, const Place& place, MachineDescription& machine) {
    machine.services.clear();
    elements(in, place, [&](std::size_t, const Place& item) {
        ServiceReading reading;
        reading.earlier = &machine.services;
        readObject<kServiceReading>(in, item, reading);
        reading.nameSeen.check(item, "name");
        machine.services.push_back(std::move(static_cast<ServiceDescription&>(reading)));
    });
}

struct FileReading : FileDescription {
    Required pathSeen;
};

constexpr Field<FileReading> kFileReading[] = {
    {"path",
     [](JsonReader& in, const Place& at, FileReading& r) {
         r.path = text(in, at);
         r.pathSeen.seen = true;
     }},
    {"fileVersion", textField<FileReading, &FileDescription::fileVersion>},
    {"companyName", textField<FileReading, &FileDescription::companyName>},
    {"versionResource", boolField<FileReading, &FileDescription::versionResource>},
    {"onlyWithoutRedirection", boolField<FileReading, &FileDescription::onlyWithoutRedirection>},
};

void parseFiles(JsonReader& in, const Place& place, MachineDescription& machine) {
    machine.files.clear();
    elements(in, place, [&](std::size_t, const Place& item) {
        FileReading reading;
        readObject<kFileReading>(in, item, reading);
        reading.pathSeen.check(item, "path");
        machine.files.push_back(std::move(static_cast<FileDescription&>(reading)));
    });
}

constexpr Field<MachineFaults> kMachineFaultsReading[] = {
    {"scmOpenError", dwordField<MachineFaults, &MachineFaults::scmOpenError>},
    {"enumServicesError", dwordField<MachineFaults, &MachineFaults::enumServicesError>},
    {"getClassDevsError", dwordField<MachineFaults, &MachineFaults::getClassDevsError>},
    {"wow64", boolField<MachineFaults, &MachineFaults::wow64>},
    {"virtualAllocFails", boolField<MachineFaults, &MachineFaults::virtualAllocFails>},
};

constexpr Field<CaptureMark> kCaptureReading[] = {
    {"anonymized", boolField<CaptureMark, &CaptureMark::anonymized>},
    {"notes",
     [](JsonReader& in, const Place& at, CaptureMark& capture) {
         capture.notes.clear();
         elements(in, at, [&](std::size_t, const Place& item) { capture.notes.push_back(text(in, item)); });
     }},
};

// The whole description, and what the top level keeps while it reads.
struct MachineReading : MachineDescription {
    bool environmentGiven = false;
    UnitIndex units;
    std::vector<NodeDescription> tapeNodes, diskNodes;
};

constexpr Field<MachineReading> kSetupClassesReading[] = {
    {"tapedrive", [](JsonReader& in, const Place& at, MachineReading& r) { r.tapeNodes = parseNodes(in, at); }},
    {"diskdrive", [](JsonReader& in, const Place& at, MachineReading& r) { r.diskNodes = parseNodes(in, at); }},
};

constexpr Field<MachineReading> kMachineReading[] = {
    {"machineType", textField<MachineReading, &MachineDescription::machineType>},
    {"systemDirectory", textField<MachineReading, &MachineDescription::systemDirectory>},
    {"windowsDirectory", textField<MachineReading, &MachineDescription::windowsDirectory>},
    {"environment",
     [](JsonReader& in, const Place& at, MachineReading& r) {
         r.environment = stringMap(in, at);
         r.environmentGiven = true;
     }},
    {"adapters",
     [](JsonReader& in, const Place& at, MachineReading& r) {
         r.adapters.clear();
         r.units.byId.clear();
         // So is an adapter, units and all.
         const char* const first = in.position();
         elements(in, at, [&](std::size_t i, const Place& item) {
             AdapterDescription adapter = parseAdapter(in, item, i);
             for (const AdapterDescription& other : r.adapters)
                 if (other.port == adapter.port)
                     fail(item.field("port"), "port " + std::to_string(adapter.port) + " already used");
             for (std::size_t u = 0; u < adapter.units.size(); ++u)
                 if (!r.units.byId.emplace(adapter.units[u].id, UnitRef{i, u}).second)
                     fail(item.field("units").item(u).field("id"),
                          "unit \"" + adapter.units[u].id + "\" already defined");
             r.adapters.push_back(std::move(adapter));
             in.doneWith(first);
         });
     }},
    {"setupClasses",
     [](JsonReader& in, const Place& at, MachineReading& r) {
         r.tapeNodes.clear();
         r.diskNodes.clear();
         readObject<kSetupClassesReading>(in, at, r);
     }},
    {"services", [](JsonReader& in, const Place& at, MachineReading& r) { parseServices(in, at, r); }},
    {"registry", [](JsonReader& in, const Place& at, MachineReading& r) { parseRegistry(in, at, r); }},
    {"files", [](JsonReader& in, const Place& at, MachineReading& r) { parseFiles(in, at, r); }},
    {"faults",
     [](JsonReader& in, const Place& at, MachineReading& r) {
         r.faults = MachineFaults();
         readObject<kMachineFaultsReading>(in, at, r.faults);
     }},
    {"hostInstances",
     [](JsonReader& in, const Place& at, MachineReading& r) {
         r.hostInstances.clear();
         parseHostInstances(in, at, r.hostInstances);
     }},
    {"capture",
     [](JsonReader& in, const Place& at, MachineReading& r) {
         CaptureMark capture;
         readObject<kCaptureReading>(in, at, capture);
         r.capture = std::move(capture);
     }},
};

// Declared ahead because parseMachineDescription, which calls it, has to stand outside the unnamed
// namespace. The later unnamed namespace in this source is the same one, so the definition there
// belongs to this declaration.
MachineDescription readMachine(JsonReader& in);

}  // namespace

MachineDescription parseMachineDescription(const std::string& jsonText, const TextRelease& release) {
    // A NUL byte would be taken for the end of the text, and what follows
    // ignored, by many readers; no JSON text holds one.
    const std::size_t nul = jsonText.find('\0');
    if (nul != std::string::npos) fail("", "a NUL byte at offset " + std::to_string(nul));
    JsonReader in(jsonText, release);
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
    MachineReading reading;
    readObject<kMachineReading>(in, top, reading);
    in.finish();
    MachineDescription& machine = reading;
    if (!reading.environmentGiven) machine.environment.emplace_back("SystemRoot", machine.windowsDirectory);
    machine.tapeDrives = resolveNodes(std::move(reading.tapeNodes), "setupClasses.tapedrive", reading.units);
    machine.diskDrives = resolveNodes(std::move(reading.diskNodes), "setupClasses.diskdrive", reading.units);
    return std::move(machine);
}

}  // namespace
}  // namespace varnok::sim
