// Text in the output forms: JSON strings always valid with every byte kept,
// table and MOF texts with unprintable bytes as \xNN.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "os/sim/json_writer.h"
#include "tests/support/case_name.h"

using NQRVHLX20::TCIMValue;

namespace {

struct TextCase {
    const char* label;
    std::string bytes;
    std::string json;  // jsonString without the quotes
    std::string shown; // valueText without the quotes
};

// GoogleTest finds this overload by argument type and prints the label in its messages instead of
// dumping the raw struct.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.label; }

class OutputText : public ::testing::TestWithParam<TextCase> {};

// Each byte outside a well-formed sequence comes back from a strict JSON
// reader as the code point of the same value.
std::u32string codePoints(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone gives the length. The mask on the next line then drops its length
        // bits: for C3 A9 the length is 2, the mask 0x1F leaves 3, and 3 << 6 | 0x29 gives U+00E9.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            value = value << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += value;
        i += length;
    }
    return out;
}

TEST_P(OutputText, JsonKeepsEveryByteAndTableShowsTheBadOnes) {
    const TextCase& c = GetParam();
    const std::string json = varnok::sim::jsonString(c.bytes);
    EXPECT_EQ(json, "\"" + c.json + "\"");
    std::string decoded;
    ASSERT_NO_THROW(decoded = nlohmann::json::parse(json).get<std::string>()) << json;
    // Bytes of well-formed sequences stay themselves; any other byte is the
    // code point of its value.
    std::u32string expected;
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
        expected += static_cast<char32_t>(static_cast<unsigned char>(c.bytes[i]));
    if (c.json.find("\\u00") == std::string::npos)
        EXPECT_EQ(decoded, c.bytes);
    else
        EXPECT_EQ(codePoints(decoded), expected);
    EXPECT_EQ(varnok::cli::valueText(TCIMValue(c.bytes)), "\"" + c.shown + "\"");
}

// The bad rows follow the UTF-8 limits: ED A0 80 would decode to the surrogate U+D800, C0 AF to a
// slash in two bytes, and F4 90 80 80 to 0x110000, one past the highest code point. The last row
// passes its length of 6 because the NUL would otherwise end the string after the a.
INSTANTIATE_TEST_SUITE_P(
    Bytes, OutputText,
    ::testing::Values(
        TextCase{"ascii", "QRVTAPE ", "QRVTAPE ", "QRVTAPE "},
        TextCase{"two, three and four byte sequences", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E",
                 "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
        TextCase{"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        TextCase{"surrogate", "a\xED\xA0\x80", "a\\u00ed\\u00a0\\u0080", "a\\xED\\xA0\\x80"},
        TextCase{"overlong three bytes", "\xE0\x80\x80", "\\u00e0\\u0080\\u0080", "\\xE0\\x80\\x80"},
        TextCase{"overlong two bytes", "\xC0\xAF", "\\u00c0\\u00af", "\\xC0\\xAF"},
        TextCase{"above U+10FFFF", "\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080", "\\xF4\\x90\\x80\\x80"},
        TextCase{"cut short at the end", "ok\xE2\x82", "ok\\u00e2\\u0082", "ok\\xE2\\x82"},
        TextCase{"lone continuation byte", "\x89PNG", "\\u0089PNG", "\\x89PNG"},
        TextCase{"control bytes and quotes", std::string("a\0\"\\\x7F\n", 6), "a\\u0000\\\"\\\\\\u007f\\n",
                 "a\\x00\\\"\\\\\\x7F\\x0A"}));

}  // namespace

// Values and whole documents in the three forms, on instances made here so
// that every type and limit a host value can hold is shown.
namespace {

using NQRVHLX20::ECIMType;
using NQRVHLX20::TCIMType;
using Properties = std::vector<std::pair<std::string, TCIMValue> >;

// An instance with fixed content. The path is given ready-made and not built from the properties,
// and the properties keep the order they were given in, which the expected documents rely on.
class MadeInstance : public varnok::host::InstanceView {
public:
    MadeInstance(std::string className, std::string path, Properties properties)
        : m_className(std::move(className)), m_path(std::move(path)), m_properties(std::move(properties)) {}
    std::string className() const override { return m_className; }
    std::string path() const override { return m_path; }
    Properties properties() const override { return m_properties; }
    // Finds nothing under any name, so the property values in the expected documents have to come
    // from properties().
    const TCIMValue* find(const std::string&) const override { return nullptr; }

private:
    std::string m_className, m_path;
    Properties m_properties;
};

// Leaves the outcome's other members at their defaults; a test that needs a failed query sets them
// afterwards.
varnok::host::QueryOutcome outcomeOf(std::vector<MadeInstance> instances) {
    varnok::host::QueryOutcome outcome;
    // The loop variable is a non-const reference so that std::move really moves each instance,
    // which matters for long arrays, rather than copying it.
    for (MadeInstance& instance : instances)
        outcome.instances.push_back(std::make_shared<MadeInstance>(std::move(instance)));
    return outcome;
}

// bits is the 64-bit pattern, so a negative number is passed sign-extended: std::uint64_t(-128)
// with eCIMSInt8 is written as -128.
TCIMValue integer(ECIMType type, std::uint64_t bits) { return TCIMValue::FromInteger(type, bits); }

// The elements need not have the array's own type: the cases below put 8, 16 and 32 bit integers,
// nulls and nested arrays in one, and each element is expected to be written by its own type.
TCIMValue array(ECIMType type, std::vector<TCIMValue> elements) { return TCIMValue(TCIMType(type), 0, elements); }

struct ValueCase {
    const char* name;
    TCIMValue value;
    std::string json;   // as writeJson writes it
    std::string shown;  // valueText: as the table and MOF forms write it
};

void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

class OutputValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(OutputValue, IsWrittenInEachForm) {
    const ValueCase& c = GetParam();
    const varnok::host::QueryOutcome outcome = outcomeOf({MadeInstance("C", "C.k=1", {{"v", c.value}})});
    std::ostringstream json, table, mof;
    varnok::cli::writeJson(json, "C", outcome);
    varnok::cli::writeTable(table, outcome);
    varnok::cli::writeMof(mof, outcome);
    EXPECT_EQ(json.str(), "{\"formatVersion\": 1, \"query\": \"C\",\n \"instances\": [\n  {\"class\": \"C\",\n   \"path\": \"C.k=1\",\n"
                          "   \"properties\": {\"v\": " + c.json + "}}]}\n");
    EXPECT_EQ(varnok::cli::valueText(c.value), c.shown);
    EXPECT_EQ(table.str(), "C.k=1\n  v  " + c.shown + "\n");
    EXPECT_EQ(mof.str(), "instance of C {\n    v = " + c.shown + ";\n};\n\n");
}

// The integers sit at the edges of each width. 10000000000000000000 is the smallest number of
// twenty digits and is above the signed maximum, and 1 << 63 read as signed is
// -9223372036854775808, whose magnitude has no positive signed counterpart. The long text puts its
// two escapes between runs of 5000 plain characters.
INSTANTIATE_TEST_SUITE_P(
    Values, OutputValue,
    ::testing::Values(
        ValueCase{"null", TCIMValue(), "null", "NULL"},
        ValueCase{"booleans", array(NQRVHLX20::eCIMBoolean, {TCIMValue(true), TCIMValue(false)}), "[true, false]",
                  "{true, false}"},
        ValueCase{"unsigned limits",
                  array(NQRVHLX20::eCIMUInt64,
                        {integer(NQRVHLX20::eCIMUInt8, 0), integer(NQRVHLX20::eCIMUInt8, 9),
                         integer(NQRVHLX20::eCIMUInt8, 10), integer(NQRVHLX20::eCIMUInt8, 255),
                         integer(NQRVHLX20::eCIMUInt16, 65535), integer(NQRVHLX20::eCIMUInt32, 4294967295u),
                         integer(NQRVHLX20::eCIMUInt64, 10000000000000000000u),
                         integer(NQRVHLX20::eCIMUInt64, ~std::uint64_t(0))}),
                  "[0, 9, 10, 255, 65535, 4294967295, 10000000000000000000, 18446744073709551615]",
                  "{0, 9, 10, 255, 65535, 4294967295, 10000000000000000000, 18446744073709551615}"},
        ValueCase{"signed limits",
                  array(NQRVHLX20::eCIMSInt64,
                        {integer(NQRVHLX20::eCIMSInt8, std::uint64_t(-128)), integer(NQRVHLX20::eCIMSInt16, 0),
                         integer(NQRVHLX20::eCIMSInt32, std::uint64_t(-1)),
                         integer(NQRVHLX20::eCIMSInt64, std::uint64_t(1) << 63),
                         integer(NQRVHLX20::eCIMSInt64, ~std::uint64_t(0) >> 1)}),
                  "[-128, 0, -1, -9223372036854775808, 9223372036854775807]",
                  "{-128, 0, -1, -9223372036854775808, 9223372036854775807}"},
        ValueCase{"texts", array(NQRVHLX20::eCIMString, {TCIMValue("a\"b"), TCIMValue(""), TCIMValue("\x01\xff")}),
                  "[\"a\\\"b\", \"\", \"\\u0001\\u00ff\"]", "{\"a\\\"b\", \"\", \"\\x01\\xFF\"}"},
        ValueCase{"text longer than a write chunk", TCIMValue(std::string(5000, 'a') + "\"\x7f" + std::string(5000, 'b')),
                  "\"" + std::string(5000, 'a') + "\\\"\\u007f" + std::string(5000, 'b') + "\"",
                  "\"" + std::string(5000, 'a') + "\\\"\\x7F" + std::string(5000, 'b') + "\""},
        ValueCase{"reference", TCIMValue(NQRVHLX20::TCIMReference("C.k=\"x\"")), "\"C.k=\\\"x\\\"\"",
                  "\"C.k=\\\"x\\\"\""},
        ValueCase{"datetime", TCIMValue(NQRVHLX20::TCIMDateTime(1, 2, 3, 4, 5)), "\"00000001020304.000005:000\"",
                  "\"00000001020304.000005:000\""},
        ValueCase{"empty array", array(NQRVHLX20::eCIMUInt8, {}), "[]", "{}"},
        ValueCase{"array holding a null and an array",
                  array(NQRVHLX20::eCIMUInt8, {TCIMValue(), array(NQRVHLX20::eCIMUInt8, {TCIMValue(std::uint8_t(7))})}),
                  "[null, [7]]", "{NULL, {7}}"}),
    varnok::test::caseName());

TEST(OutputDocument, ManyInstancesLongArraysAndAnError) {
    // Pages of every length up to beyond the largest a device returns.
    std::vector<MadeInstance> instances;
    std::string expectedJson = "{\"formatVersion\": 1, \"query\": \"Q\",\n \"instances\": [";
    std::string expectedTable, expectedMof;
    for (std::size_t length : {std::size_t(0), std::size_t(1), std::size_t(4095), std::size_t(70000)}) {
        std::vector<TCIMValue> bytes;
        std::string listed;
        for (std::size_t i = 0; i < length; ++i) {
            bytes.emplace_back(static_cast<std::uint8_t>(i * 7));
            listed += (i ? ", " : "") + std::to_string(static_cast<std::uint8_t>(i * 7));
        }
        const std::string id = "page " + std::to_string(length) + "\x01";
        instances.emplace_back("Raw", "Raw.id=\"" + id + "\"",
                               Properties{{"rawData", array(NQRVHLX20::eCIMUInt8, bytes)},
                                          {"id", TCIMValue(id)},
                                          {"n", TCIMValue(std::uint32_t(length))}});
        expectedJson += std::string(expectedJson.back() == '[' ? "\n  " : ",\n  ") +
                        "{\"class\": \"Raw\",\n   \"path\": \"Raw.id=\\\"page " + std::to_string(length) +
                        "\\u0001\\\"\",\n   \"properties\": {\"rawData\": [" + listed +
                        "],\n                  \"id\": \"page " + std::to_string(length) +
                        "\\u0001\",\n                  \"n\": " + std::to_string(length) + "}}";
        expectedTable += std::string(expectedTable.empty() ? "" : "\n") + "Raw.id=\"page " + std::to_string(length) +
                         "\\x01\"\n  rawData  {" + listed + "}\n  id       \"page " + std::to_string(length) +
                         "\\x01\"\n  n        " + std::to_string(length) + "\n";
        expectedMof += "instance of Raw {\n    rawData = {" + listed + "};\n    id = \"page " +
                       std::to_string(length) + "\\x01\";\n    n = " + std::to_string(length) + ";\n};\n\n";
    }
    varnok::host::QueryOutcome outcome = outcomeOf(std::move(instances));
    outcome.failed = true;
    outcome.error = "device \"gone\"";
    std::ostringstream json, table, mof;
    varnok::cli::writeJson(json, "Q", outcome);
    varnok::cli::writeTable(table, outcome);
    varnok::cli::writeMof(mof, outcome);
    EXPECT_EQ(json.str(), expectedJson + "],\n \"error\": \"device \\\"gone\\\"\"}\n");
    EXPECT_EQ(table.str(), expectedTable);
    EXPECT_EQ(mof.str(), expectedMof);

    std::ostringstream emptyJson, emptyTable, emptyMof;
    varnok::cli::writeJson(emptyJson, "Q", varnok::host::QueryOutcome());
    varnok::cli::writeTable(emptyTable, varnok::host::QueryOutcome());
    varnok::cli::writeMof(emptyMof, varnok::host::QueryOutcome());
    EXPECT_EQ(emptyJson.str(), "{\"formatVersion\": 1, \"query\": \"Q\",\n \"instances\": []}\n");
    EXPECT_EQ(emptyTable.str(), "(no instances)\n");
    EXPECT_EQ(emptyMof.str(), "");
}

// An instance with a value of a type no form can write is not written, nor
// is any after it; the document ends with that failure as its error, so the
// JSON stays valid, and the stream never holds part of an instance.
TEST(OutputDocument, ValueOfAnUnknownTypeEndsTheDocumentBeforeItsInstance) {
    const TCIMValue unknown = integer(static_cast<ECIMType>(11), 0);
    const varnok::host::QueryOutcome outcome = outcomeOf(
        {MadeInstance("C", "C.k=1", {{"first", TCIMValue(std::uint8_t(1))}}),
         MadeInstance("C", "C.k=2", {{"first", TCIMValue(std::uint8_t(2))},
                                     {"odd", array(NQRVHLX20::eCIMUInt8, {TCIMValue(std::uint8_t(2)), unknown})}}),
         MadeInstance("C", "C.k=3", {{"first", TCIMValue(std::uint8_t(3))}})});
    for (const bool queryFailed : {false, true}) {
        varnok::host::QueryOutcome ended = outcome;
        ended.failed = queryFailed;
        ended.error = "later";
        std::ostringstream json, table, mof;
        varnok::cli::writeJson(json, "C", ended);
        varnok::cli::writeTable(table, ended);
        varnok::cli::writeMof(mof, ended);
        const nlohmann::json document = nlohmann::json::parse(json.str());
        ASSERT_EQ(document["instances"].size(), 1u) << json.str();
        EXPECT_EQ(document["instances"][0]["path"], "C.k=1");
        const std::string error = document["error"].get<std::string>();
        EXPECT_EQ(error, "an instance could not be written: The value does not fit the declared type");
        EXPECT_EQ(table.str(), "C.k=1\n  first  1\n");
        EXPECT_EQ(mof.str(), "instance of C {\n    first = 1;\n};\n\n");
    }
    // What the writer returns as the run's error.
    std::ostringstream out;
    varnok::cli::QueryWriter writer(out, varnok::cli::Format::Table, "C");
    for (const auto& instance : outcome.instances)
        writer.add(*instance);
    EXPECT_EQ(writer.finish(varnok::host::QueryOutcome()).rfind("an instance could not be written: ", 0), 0u);
}

// An integer array kept as bytes: of its width each (low byte first) or,
// with a width of 0, as LEB128 numbers, zigzagged when signed.
struct KeptArray {
    const char* name;
    ECIMType type;
    unsigned width;
    std::vector<std::uint64_t> bits;
};

void PrintTo(const KeptArray& c, std::ostream* out) { *out << c.name; }

// An instance whose integer arrays a walk hands as their kept bytes, as the
// host's packed instances do; with asValues, every property as a TCIMValue
// as a view without kept bytes hands them.
class KeptInstance : public varnok::host::InstanceView {
public:
    KeptInstance(const KeptArray& kept, bool asValues) : m_kept(kept), m_asValues(asValues) {
        const bool isSigned = kept.type >= NQRVHLX20::eCIMSInt8;
        for (std::uint64_t bits : kept.bits) {
            if (kept.width) {
                for (unsigned b = 0; b < kept.width; ++b)
                    m_bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
                continue;
            }
            std::uint64_t number = isSigned ? (bits << 1) ^ (0 - (bits >> 63)) : bits;
            for (; number >= 0x80; number >>= 7)
                m_bytes.push_back(static_cast<std::uint8_t>(number | 0x80));
            m_bytes.push_back(static_cast<std::uint8_t>(number));
        }
    }
    std::string className() const override { return "C"; }
    std::string path() const override { return "C.k=1"; }
    Properties properties() const override {
        std::vector<TCIMValue> elements;
        for (std::uint64_t bits : m_kept.bits)
            elements.push_back(TCIMValue::FromInteger(m_kept.type, bits));
        return {{"id", TCIMValue("x\x01")}, {"elements", array(m_kept.type, elements)}, {"n", TCIMValue(7u)}};
    }
    const TCIMValue* find(const std::string&) const override { return nullptr; }
    void forEachProperty(
        const std::function<void(const std::string& name, const TCIMValue& value)>& each,
        const std::function<void(const std::string& name, const varnok::host::IntegerElements& elements)>& eachIntegers)
        const override {
        for (const auto& [name, value] : properties()) {
            if (m_asValues || name != "elements")
                each(name, value);
            else
                eachIntegers(name, varnok::host::IntegerElements(m_kept.type, m_kept.bits.size(), m_kept.width,
                                                                 m_bytes.data()));
        }
    }

private:
    const KeptArray& m_kept;
    const bool m_asValues;
    std::vector<std::uint8_t> m_bytes;
};

class OutputKeptArray : public ::testing::TestWithParam<KeptArray> {};

// Each form writes an array from its kept bytes exactly as from its values.
TEST_P(OutputKeptArray, IsWrittenAsItsValues) {
    std::string written[2][3];
    for (const bool asValues : {false, true}) {
        varnok::host::QueryOutcome outcome;
        outcome.instances.push_back(std::make_shared<KeptInstance>(GetParam(), asValues));
        outcome.instances.push_back(std::make_shared<KeptInstance>(GetParam(), asValues));
        std::ostringstream json, table, mof;
        varnok::cli::writeJson(json, "C", outcome);
        varnok::cli::writeTable(table, outcome);
        varnok::cli::writeMof(mof, outcome);
        written[asValues][0] = json.str();
        written[asValues][1] = table.str();
        written[asValues][2] = mof.str();
    }
    for (int form = 0; form < 3; ++form)
        EXPECT_EQ(written[0][form], written[1][form]);
    const nlohmann::json document = nlohmann::json::parse(written[0][0]);
    EXPECT_EQ(document["instances"][1]["properties"]["elements"].size(), GetParam().bits.size());
}

std::vector<std::uint64_t> bytesOfAPage() {
    std::vector<std::uint64_t> all;
    for (unsigned b = 0; b < 300; ++b)
        all.push_back(b * 7 % 256);
    return all;
}

const std::uint64_t kTop = ~std::uint64_t(0);

INSTANTIATE_TEST_SUITE_P(
    Arrays, OutputKeptArray,
    ::testing::Values(
        KeptArray{"uint8 page", NQRVHLX20::eCIMUInt8, 1, bytesOfAPage()},
        KeptArray{"uint8 empty", NQRVHLX20::eCIMUInt8, 1, {}},
        KeptArray{"uint8 as numbers", NQRVHLX20::eCIMUInt8, 0, {0, 127, 128, 255, 0x1FF}},
        KeptArray{"sint8", NQRVHLX20::eCIMSInt8, 1, {kTop - 127, 127, kTop, 0}},
        KeptArray{"uint16", NQRVHLX20::eCIMUInt16, 2, {0, 0xFFFF, 0x1234}},
        KeptArray{"sint16", NQRVHLX20::eCIMSInt16, 2, {kTop - 32767, 32767}},
        KeptArray{"sint32 as numbers", NQRVHLX20::eCIMSInt32, 0, {kTop, 5, kTop - 2147483647}},
        KeptArray{"uint32", NQRVHLX20::eCIMUInt32, 4, {7, 0xFFFFFFFFu}},
        KeptArray{"uint64", NQRVHLX20::eCIMUInt64, 8, {kTop, 0, 300}},
        KeptArray{"sint64 as numbers", NQRVHLX20::eCIMSInt64, 0, {std::uint64_t(1) << 63, kTop >> 1, 5}}),
    varnok::test::caseName());

}  // namespace
