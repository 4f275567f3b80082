// Text in the output forms: JSON strings always valid with every byte kept,
// table and MOF texts with unprintable bytes as \xNN.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/output.h"

using NQRVHLX20::TCIMValue;

namespace {

struct TextCase {
    const char* label;
    std::string bytes;
    std::string json;  // jsonString without the quotes
    std::string shown; // valueText without the quotes
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.label; }

class OutputText : public ::testing::TestWithParam<TextCase> {};

// Each byte outside a well-formed sequence comes back from a strict JSON
// reader as the code point of the same value.
std::u32string codePoints(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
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
    const std::string json = varnok::cli::jsonString(c.bytes);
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
