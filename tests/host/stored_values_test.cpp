// A committed instance gives back every value exactly as it was set: each
// type at its limits, integers whose bits reach past their type's width,
// arrays of every width, text with any byte, an empty array of another
// element type, values set twice, a null set on purpose.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/host/host_test_support.h"

using namespace NQRVHLX20;
using varnok::host::Host;
using varnok::test::pluginContext;
using varnok::test::PropertyList;
using varnok::test::TestProvider;

namespace {

const char* const kSchema = R"MOF(
class Test_Ref { [Key] string DeviceID; };
class Test_Store {
    boolean flag;
    uint8 u8;
    sint8 s8;
    uint16 u16;
    sint16 s16;
    uint32 u32;
    sint32 s32;
    uint64 u64;
    sint64 s64;
    string text;
    string other;
    datetime when;
    Test_Ref REF device;
    boolean flags[];
    uint8 bytes[];
    sint8 signedBytes[];
    uint16 words[];
    sint16 signedWords[];
    uint32 longs[];
    sint64 signedQuads[];
    uint64 quads[];
    string texts[];
    string noTexts[];
    datetime whens[];
    [Key] string InstanceID;
};
)MOF";

template <typename Each>
TCIMValue arrayOf(ECIMType type, std::vector<std::uint64_t> bits, Each make) {
    std::vector<TCIMValue> elements;
    for (std::uint64_t b : bits)
        elements.push_back(make(b));
    return TCIMValue(TCIMType(type), 0, elements);
}

TCIMValue integers(ECIMType type, std::vector<std::uint64_t> bits) {
    return arrayOf(type, bits, [type](std::uint64_t b) { return TCIMValue::FromInteger(type, b); });
}

std::vector<std::uint64_t> everyByte() {
    std::vector<std::uint64_t> all;
    for (unsigned b = 0; b < 256; ++b)
        all.push_back(b);
    return all;
}

const std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
const std::uint64_t kMinSigned = std::uint64_t(1) << 63;

// In the order set; "u8" and "text" are set once before all of them (and
// keep that place), "other" is set to null.
PropertyList storedValues() {
    return {
        {"u8", TCIMValue::FromInteger(eCIMUInt8, 0x1FF)},  // bits past the width stay
        {"text", TCIMValue(std::string("a\0b\xc3\xa9\x01\"\\", 8))},
        {"flag", TCIMValue(true)},
        {"s8", TCIMValue::FromInteger(eCIMSInt8, std::uint64_t(-128))},
        {"u16", TCIMValue(std::uint16_t(0xFFFF))},
        {"s16", TCIMValue::FromInteger(eCIMSInt16, std::uint64_t(-1))},
        {"u32", TCIMValue(std::uint32_t(0x80000000u))},
        {"s32", TCIMValue::FromInteger(eCIMSInt32, std::uint64_t(-2147483648LL))},
        {"u64", TCIMValue(kMax)},
        {"s64", TCIMValue::FromInteger(eCIMSInt64, kMinSigned)},
        {"other", TCIMValue()},
        {"when", TCIMValue(TCIMDateTime(99999999, 23, 59, 59, 999999))},
        {"device", TCIMValue(TCIMReference("Test_Ref.DeviceID=\"x\""))},
        {"flags", arrayOf(eCIMBoolean, {1, 0, 1}, [](std::uint64_t b) { return TCIMValue(b != 0); })},
        {"bytes", integers(eCIMUInt8, everyByte())},
        {"signedBytes", integers(eCIMSInt8, {std::uint64_t(-128), 127, std::uint64_t(-1), 0})},
        {"words", integers(eCIMUInt16, {0, 0xFFFF, 0x1234})},
        {"signedWords", integers(eCIMSInt16, {std::uint64_t(-32768), 32767})},
        {"longs", integers(eCIMUInt32, {7, std::uint64_t(1) << 40, 0xFFFFFFFFu})},  // one past the width
        {"signedQuads", integers(eCIMSInt64, {kMinSigned, kMax, 5})},
        {"quads", integers(eCIMUInt64, {kMax, 0, 300})},
        {"texts", arrayOf(eCIMString, {0, 1, 2},
                          [](std::uint64_t b) { return TCIMValue(std::string(b * 20, char('a' + b))); })},
        {"noTexts", TCIMValue(TCIMType(eCIMUInt8), 0, {})},  // empty: its own element type stays
        {"whens", arrayOf(eCIMDateTime, {1, 2}, [](std::uint64_t b) { return TCIMValue(TCIMDateTime(b, 1, 2, 3, 4)); })},
        {"InstanceID", TCIMValue("QRV-1 194")},
    };
}

TEST(StoredValues, ComeBackAsSetInTheOrderFirstSet) {
    Host host;
    host.loadSchemaText(kSchema, "store.mof");
    const PropertyList values = storedValues();
    std::vector<TCIMValue> readBack;
    new TestProvider([&](const boost::shared_ptr<ICIMNamespace>& cimNamespace, const std::string&) {
        boost::shared_ptr<ICIMInstance> instance =
            cimNamespace->GetClass("Test_Store", pluginContext())->CreateInstance(TCIMContext());
        instance->SetProperty("u8", TCIMValue(std::uint8_t(1)), TCIMContext());
        instance->SetProperty("text", TCIMValue("short"), TCIMContext());
        for (const auto& [name, value] : values)
            instance->SetProperty(name, value, TCIMContext());
        for (const auto& [name, value] : values)
            readBack.push_back(instance->GetProperty(name, TCIMContext())->GetValue(TCIMContext()));
        instance->Commit(TCIMContext());
    });
    varnok::host::QueryOutcome outcome = host.query("Test_Store");
    ASSERT_FALSE(outcome.failed) << outcome.error;
    ASSERT_EQ(outcome.instances.size(), 1u);
    const varnok::host::InstanceView& view = *outcome.instances[0];

    const auto listed = view.properties();
    ASSERT_EQ(listed.size(), values.size());
    ASSERT_EQ(readBack.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& name = values[i].first;
        const TCIMValue& set = values[i].second;
        SCOPED_TRACE(name);
        EXPECT_EQ(listed[i].first, name);
        EXPECT_EQ(listed[i].second, set);
        EXPECT_EQ(listed[i].second.GetType(), set.GetType());
        EXPECT_EQ(readBack[i], set);
        const TCIMValue* found = view.find(name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, set);
        EXPECT_EQ(view.find(name), found) << "a second look hands out the same value";
    }
    EXPECT_EQ(view.find("s32")->GetSInt64(), -2147483648LL);
    EXPECT_EQ(view.find("text")->GetString().size(), 8u);
    EXPECT_TRUE(view.find("other")->IsNull());
    EXPECT_EQ(view.path(), "Test_Store.InstanceID=\"QRV-1 194\"");
}

// A view of what another view's properties() lists, walked as the base
// class walks it.
class PropertiesOnly : public varnok::host::InstanceView {
public:
    explicit PropertiesOnly(const varnok::host::InstanceView& of) : m_of(of) {}
    std::string className() const override { return m_of.className(); }
    std::string path() const override { return m_of.path(); }
    std::vector<std::pair<std::string, TCIMValue> > properties() const override { return m_of.properties(); }
    const TCIMValue* find(const std::string& name) const override { return m_of.find(name); }

private:
    const varnok::host::InstanceView& m_of;
};

// The reads that keep no copy give what the set value says, for every type,
// width and packing above: text only of a string, an integer's bits only of
// an integer, the low byte of each integer element of any array.
TEST(StoredValues, ReadsWithoutACopyAgreeWithTheValueSet) {
    Host host;
    host.loadSchemaText(kSchema, "store.mof");
    const PropertyList values = storedValues();
    new TestProvider([&](const boost::shared_ptr<ICIMNamespace>& cimNamespace, const std::string&) {
        boost::shared_ptr<ICIMInstance> instance =
            cimNamespace->GetClass("Test_Store", pluginContext())->CreateInstance(TCIMContext());
        for (const auto& [name, value] : values)
            instance->SetProperty(name, value, TCIMContext());
        instance->Commit(TCIMContext());
    });
    varnok::host::QueryOutcome outcome = host.query("Test_Store");
    ASSERT_FALSE(outcome.failed) << outcome.error;
    ASSERT_EQ(outcome.instances.size(), 1u);
    const varnok::host::InstanceView& view = *outcome.instances[0];

    for (const auto& [name, set] : values) {
        SCOPED_TRACE(name);
        std::optional<std::string> text;
        if (!set.IsArray() && set.GetType().GetType() == eCIMString)
            text = set.GetString();
        std::optional<std::uint64_t> integer;
        if (set.IsInteger())
            integer = set.GetUInt64();
        std::vector<std::uint8_t> bytes;
        if (set.IsArray())
            for (const TCIMValue& element : set.GetArray())
                if (element.IsInteger())
                    bytes.push_back(static_cast<std::uint8_t>(element.GetUInt64()));
        EXPECT_EQ(view.text(name), text);
        EXPECT_EQ(view.integer(name), integer);
        EXPECT_EQ(view.bytes(name), bytes);
        EXPECT_EQ(view.value(name), set);
        EXPECT_EQ(view.value(name).GetType(), set.GetType());
    }
    // Names are looked up as find looks them up.
    EXPECT_EQ(view.integer("U16"), 0xFFFFu);
    EXPECT_EQ(view.text("INSTANCEID"), "QRV-1 194");
    // Names the class lacks.
    for (const char* name : {"whenNot", "u8Not"}) {
        EXPECT_FALSE(view.text(name));
        EXPECT_FALSE(view.integer(name));
        EXPECT_TRUE(view.bytes(name).empty());
        EXPECT_TRUE(view.value(name).IsNull());
    }

    std::vector<std::pair<std::string, TCIMValue> > each;
    view.forEachProperty([&](const std::string& name, const TCIMValue& value) { each.emplace_back(name, value); });
    EXPECT_EQ(each, view.properties());

    // The typed walk hands each integer array as its elements, the rest as
    // values; the same from the packed bytes and from the base class's
    // walk over properties().
    std::vector<std::string> integerArrays;
    for (const auto& [name, set] : values)
        if (set.IsArray() && set.GetType().GetType() >= eCIMUInt8 && set.GetType().GetType() <= eCIMSInt64)
            integerArrays.push_back(name);
    const PropertiesOnly base(view);
    for (const varnok::host::InstanceView* walked : {&view, static_cast<const varnok::host::InstanceView*>(&base)}) {
        SCOPED_TRACE(walked == &view ? "packed" : "base");
        std::vector<std::pair<std::string, TCIMValue> > typed;
        std::vector<std::string> handedAsIntegers;
        walked->forEachProperty(
            [&](const std::string& name, const TCIMValue& value) { typed.emplace_back(name, value); },
            [&](const std::string& name, const varnok::host::IntegerElements& elements) {
                std::vector<TCIMValue> back;
                elements.forEach([&](std::uint64_t bits) { back.push_back(TCIMValue::FromInteger(elements.type(), bits)); });
                EXPECT_EQ(back.size(), elements.size());
                if (const std::uint8_t* octets = elements.octets()) {
                    for (std::size_t i = 0; i < back.size(); ++i)
                        EXPECT_EQ(octets[i], back[i].GetUInt64());
                }
                typed.emplace_back(name, TCIMValue(TCIMType(elements.type()), 0, back));
                handedAsIntegers.push_back(name);
            });
        EXPECT_EQ(typed, view.properties());
        EXPECT_EQ(handedAsIntegers, integerArrays);
    }
}

// A property the plug-in never set reads as unset, the others as set.
TEST(StoredValues, ReadsWithoutACopyTellUnsetFromSet) {
    Host host;
    host.loadSchemaText(kSchema, "store.mof");
    new TestProvider([&](const boost::shared_ptr<ICIMNamespace>& cimNamespace, const std::string&) {
        boost::shared_ptr<ICIMInstance> instance =
            cimNamespace->GetClass("Test_Store", pluginContext())->CreateInstance(TCIMContext());
        instance->SetProperty("u32", TCIMValue(std::uint32_t(7)), TCIMContext());
        instance->SetProperty("bytes", integers(eCIMUInt8, {1, 2}), TCIMContext());
        instance->Commit(TCIMContext());
    });
    varnok::host::QueryOutcome outcome = host.query("Test_Store");
    ASSERT_EQ(outcome.instances.size(), 1u);
    const varnok::host::InstanceView& view = *outcome.instances[0];
    EXPECT_EQ(view.integer("u32"), 7u);
    EXPECT_EQ(view.bytes("bytes"), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_FALSE(view.integer("u16"));
    EXPECT_FALSE(view.text("text"));
    EXPECT_TRUE(view.bytes("words").empty());
    EXPECT_TRUE(view.value("text").IsNull());
}

}  // namespace

namespace {

// Property names alike in length, first and last eight letters and case
// folding: each is found as itself, in any case, and a name the class lacks
// that is alike in the same way is not found.
TEST(StoredValues, NamesAlikeButForTheirMiddleAreToldApart) {
    Host host;
    host.loadSchemaText(R"MOF(
class Test_Alike {
    uint32 countersAAAAtotalsum;
    uint32 countersBBBBtotalsum;
    uint32 countersCCCCtotalsum;
    uint32 counters;
    uint32 COUNTERs2;
};
)MOF",
                        "alike.mof");
    const std::vector<std::string> names = {"countersAAAAtotalsum", "countersBBBBtotalsum", "countersCCCCtotalsum",
                                            "counters", "COUNTERs2"};
    new TestProvider([&](const boost::shared_ptr<ICIMNamespace>& cimNamespace, const std::string&) {
        boost::shared_ptr<ICIMInstance> instance =
            cimNamespace->GetClass("Test_Alike", pluginContext())->CreateInstance(TCIMContext());
        for (std::size_t i = 0; i < names.size(); ++i)
            instance->SetProperty(names[i], TCIMValue(std::uint32_t(i + 1)), TCIMContext());
        instance->Commit(TCIMContext());
    });
    varnok::host::QueryOutcome outcome = host.query("Test_Alike");
    ASSERT_EQ(outcome.instances.size(), 1u);
    const varnok::host::InstanceView& view = *outcome.instances[0];
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        std::string upper = names[i];
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(view.integer(names[i]), i + 1);
        EXPECT_EQ(view.integer(upper), i + 1);
    }
    EXPECT_FALSE(view.integer("countersDDDDtotalsum"));
    EXPECT_FALSE(view.integer("countersAAAtotalsum"));
    EXPECT_FALSE(view.integer("countersX"));
    EXPECT_EQ(view.integer("countersbbbbTOTALSUM"), 2u);
    EXPECT_EQ(view.properties().size(), names.size());
}

}  // namespace
