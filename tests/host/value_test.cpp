// CIM values and types: size, ownership, conversions, names, interval text,
// and the host's exception.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "hostapi/hostapi.h"
#include "tests/support/case_name.h"

using namespace NQRVHLX20;

namespace {

// Checks the value classes from the caller's side: values are built, copied or moved, their source
// is replaced or destroyed, and what the survivor holds is read back. The conversions run from one
// table of ConversionCase rows through a single parameterized test, where an empty optional sends
// the call to expectRefused instead of to a comparison. The accessor test shares that helper, so a
// refusal means the same status, HLX_E_TYPE_MISMATCH, in both places. No state passes from one
// test to the next.
TEST(CIMValue, StaysCompact) { EXPECT_LE(sizeof(TCIMValue), 16u); }

TEST(CIMValue, CopiesOwnTheirData) {
    TCIMValue original(std::string("tape drive"));
    TCIMValue copy(original);
    // Replacing the source with another type shows that the copy does not depend on the text the
    // source held.
    original = TCIMValue(std::uint32_t(7));
    EXPECT_EQ(copy.GetString(), "tape drive");

    std::vector<TCIMValue> bytes{TCIMValue(std::uint8_t(1)), TCIMValue(std::uint8_t(2))};
    TCIMValue array(TCIMType(eCIMUInt8), 0, bytes);
    TCIMValue arrayCopy;
    arrayCopy = array;
    array = TCIMValue();
    ASSERT_TRUE(arrayCopy.IsArray());
    // The constructor was given the plain element type, yet the value reports the array form of
    // it.
    EXPECT_EQ(arrayCopy.GetType(), TCIMType(eCIMUInt8, true));
    EXPECT_EQ(arrayCopy.GetArray(), bytes);

    // Going through a reference makes this a self-assignment that compilers do not warn about. An
    // operator that released its text before reading the source would lose it here.
    const TCIMValue& self = copy;
    copy = self;
    EXPECT_EQ(copy.GetString(), "tape drive");
}

// A page's values reach the host's instance without being copied again: the
// copies of an array value share its elements, and each lives on its own.
TEST(CIMValue, ArrayCopiesShareTheirElements) {
    const std::vector<TCIMValue> bytes(300, TCIMValue(std::uint8_t(0xA5)));
    // Held by pointer so that the original can be destroyed at a chosen moment while its copies
    // live on.
    auto array = std::make_unique<TCIMValue>(TCIMType(eCIMUInt8), 0, bytes);
    const TCIMValue copy(*array);
    TCIMValue assigned;
    assigned = copy;
    // Addresses are compared because equal contents would also pass with a deep copy.
    EXPECT_EQ(&copy.GetArray(), &array->GetArray());
    EXPECT_EQ(&assigned.GetArray(), &array->GetArray());
    EXPECT_TRUE(assigned == *array);
    array.reset();
    EXPECT_EQ(copy.GetArray(), bytes);
    assigned = TCIMValue();
    EXPECT_EQ(copy.GetArray().size(), 300u);
}

TEST(CIMValue, MoveLeavesTheSourceNull) {
    TCIMValue source(TCIMReference("QRVSG_ATADevice.serialNum=\"A1\""));
    TCIMValue target(std::move(source));
    // Reading a moved-from value is intended: null is the state these tests hold the class to, for
    // construction and assignment alike.
    EXPECT_TRUE(source.IsNull());
    EXPECT_EQ(target.GetReference().GetPath(), "QRVSG_ATADevice.serialNum=\"A1\"");

    TCIMValue other(std::string("x"));
    // The target already holds a string, so the move has to replace both its content and its type.
    other = std::move(target);
    EXPECT_TRUE(target.IsNull());
    EXPECT_EQ(other.GetType(), TCIMType(eCIMReference));
}

TEST(CIMValue, EqualityComparesTypeAndContent) {
    EXPECT_EQ(TCIMValue("abc"), TCIMValue(std::string("abc")));
    EXPECT_NE(TCIMValue("abc"), TCIMValue("abd"));
    EXPECT_NE(TCIMValue(std::uint16_t(5)), TCIMValue(std::uint32_t(5)));
    EXPECT_EQ(TCIMValue(TCIMDateTime(1, 2, 3, 4, 5)), TCIMValue(TCIMDateTime(1, 2, 3, 4, 5)));
    EXPECT_NE(TCIMValue(TCIMDateTime(1, 2, 3, 4, 5)), TCIMValue(TCIMDateTime(1, 2, 3, 4, 6)));
}

struct ConversionCase {
    const char* name;
    TCIMValue value;
    std::optional<int> asUInt8;  // nullopt: the conversion is refused
    std::optional<int> asInt;
    std::optional<std::string> asText;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

// A conversion that returns is recorded as a failure. An exception of another type is not caught
// here, so it reaches GoogleTest and fails the test as well.
void expectRefused(const std::function<void()>& convert) {
    try {
        convert();
        ADD_FAILURE() << "conversion was accepted";
    } catch (const THLXException& e) {
        EXPECT_EQ(e.GetStatus(), HLX_E_TYPE_MISMATCH);
    }
}

TEST_P(Conversion, CutsIntegersAndWritesText) {
    const ConversionCase& c = GetParam();
    if (c.asUInt8)
        EXPECT_EQ(static_cast<std::uint8_t>(c.value), *c.asUInt8);
    else
        expectRefused([&] { (void)static_cast<std::uint8_t>(c.value); });
    if (c.asInt)
        EXPECT_EQ(static_cast<int>(c.value), *c.asInt);
    else
        expectRefused([&] { (void)static_cast<int>(c.value); });
    // Tests whether an expectation exists, not whether it is empty: the "empty string" row expects
    // "" while the array and null rows expect a refusal.
    if (c.asText)
        EXPECT_EQ(static_cast<std::string>(c.value), *c.asText);
    else
        expectRefused([&] { (void)static_cast<std::string>(c.value); });
}

// Integers keep their low bits when cut: 0x1234 gives the byte 0x34, -5 gives 256 - 5 = 251, and
// the sint64 minimum gives 0 because its low 32 bits are clear. The text is written from the full
// value in its own signedness.
INSTANTIATE_TEST_SUITE_P(
    Values, Conversion,
    ::testing::Values(
        ConversionCase{"uint8", TCIMValue(std::uint8_t(200)), 200, 200, "200"},
        ConversionCase{"uint32 above a byte", TCIMValue(std::uint32_t(0x1234)), 0x34, 0x1234, "4660"},
        ConversionCase{"uint64 all ones", TCIMValue(~std::uint64_t(0)), 0xff, -1, "18446744073709551615"},
        ConversionCase{"sint32 negative", TCIMValue::FromInteger(eCIMSInt32, std::uint64_t(-5)), 251, -5, "-5"},
        ConversionCase{"sint64 minimum", TCIMValue::FromInteger(eCIMSInt64, std::uint64_t(1) << 63), 0, 0,
                       "-9223372036854775808"},
        ConversionCase{"true", TCIMValue(true), 1, 1, "true"},
        ConversionCase{"false", TCIMValue(false), 0, 0, "false"},
        ConversionCase{"string", TCIMValue("12"), std::nullopt, std::nullopt, "12"},
        ConversionCase{"empty string", TCIMValue(""), std::nullopt, std::nullopt, ""},
        ConversionCase{"reference", TCIMValue(TCIMReference("A.id=1")), std::nullopt, std::nullopt, "A.id=1"},
        ConversionCase{"datetime", TCIMValue(TCIMDateTime(3, 4, 5, 6, 7)), std::nullopt, std::nullopt,
                       "00000003040506.000007:000"},
        ConversionCase{"array", TCIMValue(TCIMType(eCIMUInt8), 0, {TCIMValue(std::uint8_t(1))}), std::nullopt,
                       std::nullopt, std::nullopt},
        ConversionCase{"null", TCIMValue(), std::nullopt, std::nullopt, std::nullopt}),
    varnok::test::caseName());

TEST(CIMValue, TypedAccessorsRefuseOtherTypes) {
    // The accessors are stricter than the casts above: a cast to std::string writes an integer as
    // digits, but GetString refuses it.
    TCIMValue number(std::uint16_t(9));
    expectRefused([&] { (void)number.GetString(); });
    expectRefused([&] { (void)number.GetBool(); });
    expectRefused([&] { (void)number.GetArray(); });
    TCIMValue text("9");
    expectRefused([&] { (void)text.GetUInt64(); });
    expectRefused([&] { (void)text.GetReference(); });
    expectRefused([&] { (void)text.GetDateTime(); });
}

TEST(CIMType, NamesAsMofWritesThem) {
    const std::pair<TCIMType, const char*> cases[] = {
        {TCIMType(eCIMBoolean), "boolean"},   {TCIMType(eCIMUInt8), "uint8"},
        {TCIMType(eCIMSInt8), "sint8"},       {TCIMType(eCIMUInt16), "uint16"},
        {TCIMType(eCIMSInt16), "sint16"},     {TCIMType(eCIMUInt32), "uint32"},
        {TCIMType(eCIMSInt32), "sint32"},     {TCIMType(eCIMUInt64), "uint64"},
        {TCIMType(eCIMSInt64), "sint64"},     {TCIMType(eCIMString), "string"},
        {TCIMType(eCIMDateTime), "datetime"}, {TCIMType(eCIMUInt8, true), "uint8[]"},
        {TCIMType(eCIMString, true), "string[]"},
    };
    for (const auto& [type, name] : cases) {
        EXPECT_EQ(type.GetName(), name);
        std::ostringstream out;
        out << type;
        EXPECT_EQ(out.str(), name);
    }
}

TEST(CIMDateTime, WritesTheIntervalText) {
    EXPECT_EQ(TCIMDateTime().ToString(), "00000000000000.000000:000");
    // Each field is filled to its width: eight digits of days, two each for hours, minutes and
    // seconds, then six for microseconds.
    EXPECT_EQ(TCIMDateTime(12345678, 23, 59, 58, 999999).ToString(), "12345678235958.999999:000");
    EXPECT_EQ(TCIMDateTime(0, 1, 0, 0, 10).ToString(), "00000000010000.000010:000");
}

TEST(HLXException, WhatIsTheStatusTextAndDetailStaysApart) {
    THLXException e(HLX_E_BUFFER_OVERFLOW, "page 0x2e");
    EXPECT_EQ(e.GetStatus(), HLX_E_BUFFER_OVERFLOW);
    EXPECT_STREQ(e.what(), "The data does not fit the buffer provided");
    EXPECT_EQ(e.TranslateStatusCode(), "The data does not fit the buffer provided");
    EXPECT_EQ(e.GetDetail(), "page 0x2e");
    EXPECT_EQ(THLXException(HLX_E_FAILED).GetDetail(), "");
}

TEST(HLXException, EveryStatusHasItsOwnText) {
    std::set<std::string> texts;
    // Relies on the codes running without gaps from HLX_S_OK at 0 to HLX_E_INVALID_ARGUMENT. A
    // code added after that last one is not visited until the bound is moved.
    for (int code = HLX_S_OK; code <= HLX_E_INVALID_ARGUMENT; ++code) {
        const std::string text = TranslateStatusCode(static_cast<THLXStatusCode>(code));
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_STREQ(THLXException(static_cast<THLXStatusCode>(code)).what(), text.c_str());
        texts.insert(text);
    }
    // Two codes with the same text would collapse into one set entry and leave the count short.
    EXPECT_EQ(texts.size(), std::size_t(HLX_E_INVALID_ARGUMENT + 1));
}

}  // namespace
