// Instances: the type check on every value set, unset and undeclared
// properties, object paths from the key properties, and host-side instances.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "tests/host/host_test_support.h"
#include "tests/support/case_name.h"

using namespace NQRVHLX20;
using varnok::host::Host;
using varnok::host::StaticValue;
using varnok::test::makeInstance;
using varnok::test::pluginContext;

namespace {

// The classes are shaped for the tests below: Test_Values has a property for each value type they
// set, and the others differ in their keys (one, inherited, two, none). The lower-case [key] in
// Test_TwoKeys must count as a key too, because the expected path for that class includes Index.
const char* const kSchema = R"MOF(
class Test_Device {
    [Key] string DeviceID;
    string Caption;
};
class Test_Values {
    boolean flag;
    uint8 u8;
    uint16 u16;
    uint32 u32;
    uint64 u64;
    sint32 s32;
    string text;
    datetime when;
    uint8 rawData[];
    Test_Device REF device;
};
class Test_OneKey { [Key] string InstanceID; uint32 other; };
class Test_OneKeyChild : Test_OneKey { string more; };
class Test_TwoKeys { [Key] string Name; [key] uint32 Index; string note; };
class Test_NoKey { string note; };
)MOF";

// GoogleTest builds a new fixture for every test, so each one has its own host with a freshly
// loaded schema and no instances left from another test.
class InstanceTest : public ::testing::Test {
protected:
    InstanceTest() { host.loadSchemaText(kSchema, "instances.mof"); }
    // The class name must be one from kSchema, in any case. GetClass gives a null pointer for an
    // unknown class, and the result is used here without a check.
    boost::shared_ptr<ICIMInstance> create(const std::string& className) {
        return host.dataNamespace()->GetClass(className, pluginContext())->CreateInstance(TCIMContext());
    }
    Host host;
};

// Builds a uint8 array value. Each int is narrowed to eight bits, so the arguments must lie in 0
// to 255. An empty list still yields a value typed as a uint8 array, which the RawDataTakesNoBytes
// case relies on.
TCIMValue bytes(std::initializer_list<int> values) {
    std::vector<TCIMValue> elements;
    for (int v : values)
        elements.emplace_back(static_cast<std::uint8_t>(v));
    return TCIMValue(TCIMType(eCIMUInt8), 0, elements);
}

// One value offered to one property of Test_Values. The expected status also selects which checks
// the test makes afterwards.
struct SetCase {
    const char* name;
    const char* property;
    TCIMValue value;
    THLXStatusCode expected;  // HLX_S_OK: accepted
};

// GoogleTest finds this function through the namespace of SetCase and uses it in failure messages,
// where it would otherwise print the raw bytes of the struct.
void PrintTo(const SetCase& c, std::ostream* out) {
    *out << c.property << " <- " << c.value.GetType() << " expecting " << int(c.expected);
}

// Every case runs through SetProperty and through GetProperty + SetValue.
class SetValueCheck : public InstanceTest, public ::testing::WithParamInterface<std::tuple<SetCase, bool> > {};

// An accepted value must read back equal. A refused one must raise THLXException with the expected
// status.
TEST_P(SetValueCheck, AcceptsOnlyTheDeclaredType) {
    const SetCase& c = std::get<0>(GetParam());
    const bool throughProperty = std::get<1>(GetParam());
    // A new instance per case means the property starts unset, so the null check at the end shows
    // that the refused value was not stored.
    boost::shared_ptr<ICIMInstance> instance = create("Test_Values");
    // The call is wrapped so that the accepting and refusing branches can run the same code. For
    // the undeclared property, the route through the property object already throws in
    // GetProperty, and the status must be the same as from SetProperty.
    auto set = [&] {
        if (throughProperty)
            instance->GetProperty(c.property, TCIMContext())->SetValue(c.value, TCIMContext());
        else
            instance->SetProperty(c.property, c.value, TCIMContext());
    };
    if (c.expected == HLX_S_OK) {
        ASSERT_NO_THROW(set());
        EXPECT_EQ(instance->GetProperty(c.property, TCIMContext())->GetValue(TCIMContext()), c.value);
        return;
    }
    try {
        set();
        FAIL() << "value was accepted";
    } catch (const THLXException& e) {
        EXPECT_EQ(e.GetStatus(), c.expected);
    }
    // The undeclared case is left out here because fetching that property would itself throw.
    if (c.expected == HLX_E_TYPE_MISMATCH) {  // a refused value leaves the property unset
        EXPECT_TRUE(instance->GetProperty(c.property, TCIMContext())->GetValue(TCIMContext()).IsNull());
    }
}

// Types must match exactly, with no widening or conversion: uint16 7 is refused by a uint32
// property although it would fit, and a path given as text is refused by a reference property. For
// S32TakesNegative, uint64(-7) only carries the two's complement bits, and FromInteger turns them
// into a sint32 value.
const SetCase kSetCases[] = {
    {"FlagTakesBoolean", "flag", TCIMValue(true), HLX_S_OK},
    {"FlagRefusesUint8", "flag", TCIMValue(std::uint8_t(1)), HLX_E_TYPE_MISMATCH},
    {"U8TakesUint8", "u8", TCIMValue(std::uint8_t(7)), HLX_S_OK},
    {"U8RefusesUint16", "u8", TCIMValue(std::uint16_t(7)), HLX_E_TYPE_MISMATCH},
    {"U16TakesUint16", "u16", TCIMValue(std::uint16_t(7)), HLX_S_OK},
    {"U32TakesUint32", "u32", TCIMValue(std::uint32_t(7)), HLX_S_OK},
    {"U32RefusesUint16", "u32", TCIMValue(std::uint16_t(7)), HLX_E_TYPE_MISMATCH},
    {"U32RefusesUint64", "u32", TCIMValue(std::uint64_t(7)), HLX_E_TYPE_MISMATCH},
    {"U32RefusesText", "u32", TCIMValue("7"), HLX_E_TYPE_MISMATCH},
    {"U64TakesUint64", "u64", TCIMValue(std::uint64_t(7)), HLX_S_OK},
    {"S32TakesNegative", "s32", TCIMValue::FromInteger(eCIMSInt32, std::uint64_t(-7)), HLX_S_OK},
    {"S32RefusesUint32", "s32", TCIMValue(std::uint32_t(7)), HLX_E_TYPE_MISMATCH},
    {"TextTakesText", "text", TCIMValue("Tape"), HLX_S_OK},
    {"TextRefusesUint32", "text", TCIMValue(std::uint32_t(7)), HLX_E_TYPE_MISMATCH},
    {"TextRefusesReference", "text", TCIMValue(TCIMReference("Test_Device.DeviceID=\"a\"")), HLX_E_TYPE_MISMATCH},
    {"TextRefusesTextArray", "text", TCIMValue(TCIMType(eCIMString), 0, {TCIMValue("a")}), HLX_E_TYPE_MISMATCH},
    {"WhenTakesInterval", "when", TCIMValue(TCIMDateTime(1, 0, 0, 0, 0)), HLX_S_OK},
    {"WhenRefusesIntervalText", "when", TCIMValue("00000001000000.000000:000"), HLX_E_TYPE_MISMATCH},
    {"RawDataTakesBytes", "rawData", bytes({0x2e, 0, 0, 4}), HLX_S_OK},
    {"RawDataTakesNoBytes", "rawData", bytes({}), HLX_S_OK},
    {"RawDataRefusesOneByte", "rawData", TCIMValue(std::uint8_t(0x2e)), HLX_E_TYPE_MISMATCH},
    {"RawDataRefusesUint16Array", "rawData", TCIMValue(TCIMType(eCIMUInt16), 0, {TCIMValue(std::uint16_t(1))}), HLX_E_TYPE_MISMATCH},
    {"DeviceTakesReference", "device", TCIMValue(TCIMReference("Test_Device.DeviceID=\"a\"")), HLX_S_OK},
    {"DeviceRefusesPathText", "device", TCIMValue("Test_Device.DeviceID=\"a\""), HLX_E_TYPE_MISMATCH},
    {"UndeclaredIsRefused", "Undeclared", TCIMValue("x"), HLX_E_NO_SUCH_PROPERTY},
};

// Combine pairs each of the 25 cases with false and true from Bool(), which makes 50 tests.
INSTANTIATE_TEST_SUITE_P(Types, SetValueCheck, ::testing::Combine(::testing::ValuesIn(kSetCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<SetCase, bool> >& info) {
                             // Both routes share a case name, so the suffix keeps test names
                             // unique, as GoogleTest requires: U8TakesUint8_ThroughInstance and
                             // U8TakesUint8_ThroughProperty.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_ThroughProperty" : "_ThroughInstance");
                         });

TEST_F(InstanceTest, UndeclaredPropertyCannotBeFetched) {
    try {
        // The refusal comes from the fetch itself as an exception, so callers never get a null
        // property to test for.
        create("Test_Values")->GetProperty("nosuch", TCIMContext());
        FAIL() << "an undeclared property was handed out";
    } catch (const THLXException& e) {
        EXPECT_EQ(e.GetStatus(), HLX_E_NO_SUCH_PROPERTY);
    }
}

TEST_F(InstanceTest, UnsetPropertyHasItsTypeAndANullValue) {
    // A declared property that was never set still yields a property object, so its type can be
    // read before it has a value.
    boost::shared_ptr<ICIMProperty> property = create("Test_Values")->GetProperty("u32", TCIMContext());
    ASSERT_TRUE(property);
    EXPECT_EQ(property->GetType(TCIMContext()), TCIMType(eCIMUInt32));
    EXPECT_TRUE(property->GetValue(TCIMContext()).IsNull());
}

TEST_F(InstanceTest, KnowsItsClass) {
    // The class is asked for in lower case, yet the instance reports the name as spelled in the
    // schema.
    boost::shared_ptr<ICIMInstance> instance = create("test_onekeychild");
    boost::shared_ptr<ICIMClass> cimClass = instance->GetClass(TCIMContext());
    ASSERT_TRUE(cimClass);
    EXPECT_EQ(cimClass->GetName(TCIMContext()), "Test_OneKeyChild");
}

TEST_F(InstanceTest, SettingAgainReplacesTheValue) {
    boost::shared_ptr<ICIMInstance> instance = create("Test_Values");
    instance->SetProperty("u32", TCIMValue(std::uint32_t(1)), TCIMContext());
    // The second write goes through a property object and a differently cased name. The read below
    // fetches the property again, so it sees 2 only if the object writes through to the instance
    // and both spellings name one property.
    instance->GetProperty("U32", TCIMContext())->SetValue(TCIMValue(std::uint32_t(2)), TCIMContext());
    EXPECT_EQ(instance->GetProperty("u32", TCIMContext())->GetValue(TCIMContext()), TCIMValue(std::uint32_t(2)));
}

// The properties are set in the order listed, and path is the exact text expected from
// GetReference.
struct PathCase {
    const char* name;
    const char* className;
    varnok::test::PropertyList properties;
    const char* path;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.path; }

class ObjectPath : public InstanceTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ObjectPath, IsBuiltFromTheKeyProperties) {
    boost::shared_ptr<ICIMInstance> instance =
        makeInstance(*host.dataNamespace(), GetParam().className, GetParam().properties);
    EXPECT_EQ(instance->GetReference(TCIMContext()).GetPath(), GetParam().path);
}

// The path is the instance's own class name, a dot, then name=value pairs for the keys, separated
// by commas. Text is quoted and numbers are not, as in Name="n",Index=3. Quotes and backslashes in
// text gain a backslash, so a"b\c is written a\"b\\c. Properties that are not keys stay out, an
// inherited key is written under the derived class, and a class without keys gives just its name.
INSTANTIATE_TEST_SUITE_P(
    Keys, ObjectPath,
    ::testing::Values(
        PathCase{"OneKey", "Test_OneKey",
                 {{"InstanceID", TCIMValue("WD-123 194")}, {"other", TCIMValue(std::uint32_t(5))}},
                 "Test_OneKey.InstanceID=\"WD-123 194\""},
        PathCase{"KeyNameAsDeclaredValueEscaped", "Test_OneKey", {{"instanceid", TCIMValue("a\"b\\c")}},
                 "Test_OneKey.InstanceID=\"a\\\"b\\\\c\""},
        PathCase{"InheritedKey", "Test_OneKeyChild", {{"more", TCIMValue("m")}, {"InstanceID", TCIMValue("x")}},
                 "Test_OneKeyChild.InstanceID=\"x\""},
        PathCase{"TwoKeysInDeclarationOrder", "Test_TwoKeys",
                 {{"Name", TCIMValue("n")}, {"Index", TCIMValue(std::uint32_t(3))}}, "Test_TwoKeys.Name=\"n\",Index=3"},
        PathCase{"NoKey", "Test_NoKey", {{"note", TCIMValue("only")}}, "Test_NoKey"}),
    varnok::test::caseName());

TEST_F(InstanceTest, ReferencePropertyKeepsThePathOfAnotherInstance) {
    // The colon and the bar in this value need no escaping and must reach the path unchanged.
    boost::shared_ptr<ICIMInstance> device =
        makeInstance(*host.dataNamespace(), "Test_Device", {{"DeviceID", TCIMValue("Port:2|Target:5")}});
    boost::shared_ptr<ICIMInstance> values = create("Test_Values");
    // GetReference returns a reference, so the value built from it has the type the property
    // demands. The same path given as plain text would be refused.
    values->SetProperty("device", TCIMValue(device->GetReference(TCIMContext())), TCIMContext());
    EXPECT_EQ(values->GetProperty("device", TCIMContext())->GetValue(TCIMContext()).GetReference().GetPath(),
              "Test_Device.DeviceID=\"Port:2|Target:5\"");
}

TEST_F(InstanceTest, HostInstancesTakeTheDeclaredTypes) {
    // The static values carry only text, a 64-bit integer or a boolean, and the host converts each
    // to the declared property type. 255 is the largest uint8, and 1 << 40 does not fit in 32
    // bits, so it shows that uint64 keeps its upper half.
    host.addHostInstance("test_values", {{"TEXT", StaticValue(std::string("disk"))},
                                         {"u8", StaticValue(std::int64_t(255))},
                                         {"s32", StaticValue(std::int64_t(-40))},
                                         {"u64", StaticValue(std::int64_t(1) << 40)},
                                         {"flag", StaticValue(true)}});
    varnok::host::QueryOutcome outcome = host.query("Test_Values");
    ASSERT_FALSE(outcome.failed) << outcome.error;
    ASSERT_EQ(outcome.instances.size(), 1u);
    const varnok::host::InstanceView& view = *outcome.instances[0];
    EXPECT_EQ(view.className(), "Test_Values");
    std::vector<std::string> order;
    for (const auto& [name, value] : view.properties())
        order.push_back(name);
    // The view lists properties in the order they were given, not the declared order: flag comes
    // first in the class but last here. Names appear as declared, so TEXT comes back as text.
    EXPECT_EQ(order, (std::vector<std::string>{"text", "u8", "s32", "u64", "flag"}));
    EXPECT_EQ(*view.find("text"), TCIMValue("disk"));
    EXPECT_EQ(*view.find("u8"), TCIMValue(std::uint8_t(255)));
    EXPECT_EQ(*view.find("s32"), TCIMValue::FromInteger(eCIMSInt32, std::uint64_t(-40)));
    EXPECT_EQ(*view.find("U64"), TCIMValue(std::uint64_t(1) << 40));
    EXPECT_EQ(*view.find("flag"), TCIMValue(true));
    // A property that was never given is missing from the view, so find returns a null pointer and
    // not a null value.
    EXPECT_EQ(view.find("u32"), nullptr);
}

TEST_F(InstanceTest, HostInstanceIntervalIsReadFromItsText) {
    // Host-side instances accept an interval as text, which SetProperty refuses. The digits read
    // as eight for days, then two each for hours, minutes and seconds, then six for microseconds:
    // 00000002 03 04 05.000006 is 2 days, 3 hours, 4 minutes, 5 seconds and 6 microseconds.
    host.addHostInstance("Test_Values", {{"when", StaticValue(std::string("00000002030405.000006:000"))}});
    varnok::host::QueryOutcome outcome = host.query("Test_Values");
    ASSERT_EQ(outcome.instances.size(), 1u);
    ASSERT_NE(outcome.instances[0]->find("when"), nullptr);
    EXPECT_EQ(*outcome.instances[0]->find("when"), TCIMValue(TCIMDateTime(2, 3, 4, 5, 6)));
}

struct BadHostValue {
    const char* name;
    const char* className;
    const char* property;
    StaticValue value;
    const char* named;  // what the message must name
};

void PrintTo(const BadHostValue& c, std::ostream* out) { *out << c.name; }

class HostInstanceErrors : public InstanceTest, public ::testing::WithParamInterface<BadHostValue> {};

TEST_P(HostInstanceErrors, AreRefusedNamingTheCause) {
    const BadHostValue& c = GetParam();
    try {
        // Errors in host-side instances are reported as std::invalid_argument, not as
        // THLXException. The message must name the class if that is unknown, and otherwise the
        // property.
        host.addHostInstance(c.className, {{c.property, c.value}});
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr(c.named));
    }
    // A refused instance must not be stored, not even partly filled, so the query finds nothing.
    EXPECT_TRUE(host.query("Test_Values").instances.empty());
}

// The numeric cases sit just outside the range of their type: 256 is one above the largest uint8,
// -1 one below the smallest uint32, and -2147483649 one below the smallest sint32. The text "7" is
// refused for an integer, so text is not parsed as a number.
INSTANTIATE_TEST_SUITE_P(
    Values, HostInstanceErrors,
    ::testing::Values(BadHostValue{"unknown class", "Test_Nothing", "text", std::string("x"), "Test_Nothing"},
                      BadHostValue{"unknown property", "Test_Values", "colour", std::string("x"), "colour"},
                      BadHostValue{"text for an integer", "Test_Values", "u32", std::string("7"), "u32"},
                      BadHostValue{"integer for text", "Test_Values", "text", std::int64_t(7), "text"},
                      BadHostValue{"boolean for an integer", "Test_Values", "u8", true, "u8"},
                      BadHostValue{"too large for uint8", "Test_Values", "u8", std::int64_t(256), "u8"},
                      BadHostValue{"negative for uint32", "Test_Values", "u32", std::int64_t(-1), "u32"},
                      BadHostValue{"too small for sint32", "Test_Values", "s32", std::int64_t(-2147483649LL), "s32"},
                      BadHostValue{"bad interval text", "Test_Values", "when", std::string("yesterday"), "when"}),
    varnok::test::caseName());

}  // namespace
