// Class definitions read from MOF: classes, inheritance, property types,
// qualifiers in written order, names without regard to case, and errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/host/host_test_support.h"
#include "tests/support/case_name.h"

using namespace NQRVHLX20;
using varnok::host::Host;
using varnok::host::SchemaError;
using varnok::test::pluginContext;

namespace {

// Several tests address the properties by position. Test_Page has nine: InstanceID and counter
// from the base at 0 and 1, then its own from cleaningRequired at 2 to Owner at 8. Adding or
// moving a property means adjusting those indexes.
const char* const kTapeSchema = R"MOF(
#pragma namespace("root/test")
// Qualifier declarations are optional; a declared one has its declared type.
Qualifier TAPE_PAGE : uint32 = null, Scope(property);

/* A base class
   over several lines. */
[Description("base")]
class Test_Base {
    [Key] string InstanceID;
    uint64 counter;   // a trailing comment
};

class Test_Page : Test_Base {
    [TAPE_PAGE(0x2e), TAPE_PARAMETER(2), TAPE_BYTE_START(-1), TAPE_BIT_MASK(0x80),
     Description("worn " "heads" "\t\"cleaning\"\\")]
    boolean cleaningRequired;
    [TAPE_BYTE_END(0x1FFFFFFFF), Wide(0xFFFFFFFFFFFFFFFF), Flag(false), Units("hours")]
    uint32 hours;
    uint8 rawData[];
    string names[];
    sint16 delta;
    datetime uptime;
    Test_Base REF Owner;
};
)MOF";

struct Qualifier {
    std::string name;
    TCIMValue value;
};

// A plain copy of a property declaration, so tests can index and compare without going through the
// interface's callbacks.
struct Declaration {
    std::string name;
    std::vector<Qualifier> qualifiers;
};

// Collects what the class enumerates, unsorted and unfiltered, because the order itself is under
// test. The callbacks append to local vectors that are read as soon as the enumeration returns.
std::vector<Declaration> declarations(ICIMClass& cimClass) {
    std::vector<boost::shared_ptr<ICIMPropertyDecl> > decls;
    cimClass.EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(&decls), TCIMContext());
    std::vector<Declaration> out;
    for (const auto& decl : decls) {
        Declaration d{decl->GetName(TCIMContext()), {}};
        std::vector<boost::shared_ptr<ICIMQualifier> > qualifiers;
        decl->EnumerateQualifiers(TAddToVectorCallback<ICIMQualifier>(&qualifiers), TCIMContext());
        for (const auto& q : qualifiers)
            d.qualifiers.push_back({q->GetName(TCIMContext()), q->GetValue(TCIMContext())});
        out.push_back(d);
    }
    return out;
}

std::vector<std::string> names(const std::vector<Declaration>& decls) {
    std::vector<std::string> out;
    for (const Declaration& d : decls)
        out.push_back(d.name);
    return out;
}

TEST(Schema, ReadsClassesInLoadOrder) {
    Host host;
    host.loadSchemaText(kTapeSchema, "tape.mof");
    EXPECT_EQ(host.classNames(), (std::vector<std::string>{"Test_Base", "Test_Page"}));
    EXPECT_TRUE(host.hasClass("test_page"));
    // Test_Pag is a prefix of a loaded name, so this fails if lookup accepts partial matches.
    EXPECT_FALSE(host.hasClass("Test_Pag"));
}

TEST(Schema, EnumeratesSuperclassPropertiesFirstThenDeclarationOrder) {
    Host host;
    host.loadSchemaText(kTapeSchema, "tape.mof");
    boost::shared_ptr<ICIMClass> page = host.dataNamespace()->GetClass("Test_Page", pluginContext());
    ASSERT_TRUE(page);
    // The two inherited properties must come before the seven that the class declares itself.
    EXPECT_EQ(names(declarations(*page)),
              (std::vector<std::string>{"InstanceID", "counter", "cleaningRequired", "hours", "rawData", "names",
                                        "delta", "uptime", "Owner"}));
}

TEST(Schema, DeclaredTypesReachInstances) {
    Host host;
    host.loadSchemaText(kTapeSchema, "tape.mof");
    boost::shared_ptr<ICIMInstance> instance =
        host.dataNamespace()->GetClass("Test_Page", pluginContext())->CreateInstance(TCIMContext());
    // The second argument of TCIMType marks an array, so true belongs to the two properties
    // declared with [].
    const std::pair<const char*, TCIMType> cases[] = {
        {"InstanceID", TCIMType(eCIMString)},      {"counter", TCIMType(eCIMUInt64)},
        {"cleaningRequired", TCIMType(eCIMBoolean)}, {"hours", TCIMType(eCIMUInt32)},
        {"rawData", TCIMType(eCIMUInt8, true)},    {"names", TCIMType(eCIMString, true)},
        {"delta", TCIMType(eCIMSInt16)},           {"uptime", TCIMType(eCIMDateTime)},
        {"Owner", TCIMType(eCIMReference)},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(instance->GetProperty(name, TCIMContext())->GetType(TCIMContext()), type) << name;
}

TEST(Schema, KeepsQualifiersInWrittenOrderWithTheirValues) {
    Host host;
    host.loadSchemaText(kTapeSchema, "tape.mof");
    std::vector<Declaration> decls =
        declarations(*host.dataNamespace()->GetClass("Test_Page", pluginContext()));
    // An assertion and not an expectation, because the code below indexes into the vector and must
    // not run if it is shorter.
    ASSERT_EQ(decls.size(), 9u);

    // Index 2 is cleaningRequired, the first property after the two inherited ones.
    const std::vector<Qualifier>& flag = decls[2].qualifiers;
    ASSERT_EQ(flag.size(), 5u);
    EXPECT_EQ(flag[0].name, "TAPE_PAGE");
    EXPECT_EQ(flag[0].value, TCIMValue(std::uint32_t(0x2e)));  // declared uint32
    EXPECT_EQ(flag[1].name, "TAPE_PARAMETER");
    // This qualifier has no declaration, so its type follows from the literal: an integer that
    // fits in 32 signed bits becomes sint32. The same holds for -1 and for the hexadecimal 0x80
    // below.
    EXPECT_EQ(flag[1].value, TCIMValue::FromInteger(eCIMSInt32, 2));
    EXPECT_EQ(flag[2].name, "TAPE_BYTE_START");
    EXPECT_EQ(flag[2].value, TCIMValue::FromInteger(eCIMSInt32, std::uint64_t(-1)));
    EXPECT_EQ(flag[3].name, "TAPE_BIT_MASK");
    EXPECT_EQ(flag[3].value, TCIMValue::FromInteger(eCIMSInt32, 0x80));
    EXPECT_EQ(flag[4].name, "Description");
    // The schema writes this text as three adjacent literals, which are joined with nothing
    // between them. Their escapes are resolved, so the value ends in one quote and one backslash.
    EXPECT_EQ(flag[4].value, TCIMValue("worn heads\t\"cleaning\"\\"));

    const std::vector<Qualifier>& hours = decls[3].qualifiers;
    ASSERT_EQ(hours.size(), 4u);
    // 0x1FFFFFFFF is 8589934591, too large for 32 bits, so the literal becomes sint64. The next
    // one, with all 64 bits set, exceeds the largest sint64 and becomes uint64.
    EXPECT_EQ(hours[0].value, TCIMValue::FromInteger(eCIMSInt64, 0x1FFFFFFFFull));
    EXPECT_EQ(hours[1].value, TCIMValue(~std::uint64_t(0)));
    EXPECT_EQ(hours[2].value, TCIMValue(false));
    EXPECT_EQ(hours[3].value, TCIMValue("hours"));

    ASSERT_EQ(decls[0].qualifiers.size(), 1u);  // the flag form of Key
    EXPECT_EQ(decls[0].qualifiers[0].name, "Key");
    EXPECT_EQ(decls[0].qualifiers[0].value, TCIMValue(true));
    // rawData follows hours but has no qualifier list, so the list written before hours must not
    // carry over to it.
    EXPECT_TRUE(decls[4].qualifiers.empty());
}

TEST(Schema, NamesAreFoundWithoutRegardToCaseAndReportedAsDeclared) {
    Host host;
    host.loadSchemaText(kTapeSchema, "tape.mof");
    boost::shared_ptr<ICIMClass> page = host.dataNamespace()->GetClass("TEST_PAGE", pluginContext());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetName(TCIMContext()), "Test_Page");
    boost::shared_ptr<ICIMInstance> instance = page->CreateInstance(TCIMContext());
    // The value is set under one spelling and read under another, and neither is the declared
    // rawData, so both directions of the lookup must ignore case.
    instance->SetProperty("RAWDATA", TCIMValue(TCIMType(eCIMUInt8), 0, {TCIMValue(std::uint8_t(4))}), TCIMContext());
    EXPECT_EQ(instance->GetProperty("rawdata", TCIMContext())->GetValue(TCIMContext()),
              TCIMValue(TCIMType(eCIMUInt8), 0, {TCIMValue(std::uint8_t(4))}));
}

// Key makes a key only with a single true; a list value (the form
// "[Key{true}]" that a fuzzer wrote) is no key and no failure of the load.
TEST(Schema, KeyQualifierWithAListValueMakesNoKey) {
    Host host;
    ASSERT_NO_THROW(host.loadSchemaText("class Test_A {\n  [Key{true}] string Listed;\n  [Key] string Id;\n};\n", "a.mof"));
    boost::shared_ptr<ICIMClass> cls = host.dataNamespace()->GetClass("Test_A", pluginContext());
    ASSERT_TRUE(cls);
    boost::shared_ptr<ICIMInstance> instance = cls->CreateInstance(TCIMContext());
    // Both properties get a value, so Listed would show up in the path if it had been taken for a
    // key.
    instance->SetProperty("Listed", TCIMValue(std::string("l")), TCIMContext());
    instance->SetProperty("Id", TCIMValue(std::string("i")), TCIMContext());
    EXPECT_EQ(instance->GetReference(TCIMContext()).GetPath(), "Test_A.Id=\"i\"");
}

TEST(Schema, UnknownClassIsANullClass) {
    Host host;
    host.loadSchemaText(kTapeSchema, "tape.mof");
    // An unknown class is reported by a null pointer and not by an exception, so callers have to
    // test the result.
    EXPECT_FALSE(host.dataNamespace()->GetClass("Test_Missing", pluginContext()));
}

TEST(Schema, LaterFilesBuildOnEarlierOnes) {
    Host host;
    host.loadSchemaText("class Test_Base { [key] string Id; };", "a.mof");
    // The superclass comes from the earlier load and is named in another case, so both the class
    // table and its case rule must hold across loads.
    host.loadSchemaText("class Test_Derived : test_base { uint16 extra; };", "b.mof");
    EXPECT_EQ(host.classNames(), (std::vector<std::string>{"Test_Base", "Test_Derived"}));
    std::vector<Declaration> decls = declarations(*host.dataNamespace()->GetClass("Test_Derived", pluginContext()));
    EXPECT_EQ(names(decls), (std::vector<std::string>{"Id", "extra"}));
}

TEST(Schema, LoadsTheBuiltInSchemaFiles) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VARNOK_SOURCE_DIR) + "/schema"))
        if (entry.path().extension() == ".mof")
            files.push_back(entry.path().string());
    // A directory is iterated in no specified order, while a superclass must be loaded before the
    // classes derived from it. Sorting gives a fixed load order, so the file names have to sort
    // with base classes first.
    std::sort(files.begin(), files.end());
    // Without this check an empty directory would let the loop below pass without loading
    // anything.
    ASSERT_FALSE(files.empty());
    Host host;
    for (const std::string& file : files)
        EXPECT_NO_THROW(host.loadSchemaFile(file)) << file;
    EXPECT_TRUE(host.hasClass("QRVSG_SCSISenseRawData"));
    EXPECT_TRUE(host.hasClass("QRVSG_IDESMARTAttrib"));
}

// Duplicate names are found with a set of folded names: a class of 100,000
// properties is read in well under a second, not in minutes.
TEST(Schema, ClassOfManyPropertiesIsReadInLinearTime) {
    const int count = 100000;
    std::string mof = "class Test_Wide {\n";
    for (int i = 0; i < count; ++i)
        mof += "  uint8 Property" + std::to_string(i) + ";\n";
    mof += "};\nclass Test_Wider : Test_Wide {\n";
    // The derived class repeats every name with a small p, in reverse order and with another type.
    // Each line is therefore an override that has to be matched to an inherited property far from
    // its own position.
    for (int i = count - 1; i >= 0; --i)
        mof += "  uint16 property" + std::to_string(i) + ";\n";
    mof += "};\n";
    Host host;
    const auto start = std::chrono::steady_clock::now();
    host.loadSchemaText(mof, "wide.mof");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The limit is deliberately wide, so a slow or busy machine passes while a pairwise comparison
    // of 100,000 names should not.
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    // Every override keeps its inherited place and takes the new declaration.
    std::vector<Declaration> decls = declarations(*host.dataNamespace()->GetClass("Test_Wider", pluginContext()));
    // The size is count and not twice count, because names that differ only in case are one
    // property.
    ASSERT_EQ(decls.size(), static_cast<std::size_t>(count));
    // property0 is the last line of the derived class but stays first, the place it has in the
    // base. The small p shows that the spelling comes from the override.
    EXPECT_EQ(decls[0].name, "property0");
    EXPECT_EQ(decls[count - 1].name, "property" + std::to_string(count - 1));
    boost::shared_ptr<ICIMInstance> instance =
        host.dataNamespace()->GetClass("Test_Wider", pluginContext())->CreateInstance(TCIMContext());
    // uint16 is the type in the override. The base declares uint8.
    EXPECT_EQ(instance->GetProperty("PROPERTY7", TCIMContext())->GetType(TCIMContext()), TCIMType(eCIMUInt16));
}

TEST(Schema, UnreadableFileIsASchemaError) {
    Host host;
    EXPECT_THROW(host.loadSchemaFile("/nonexistent/dir/none.mof"), SchemaError);
}

struct ErrorCase {
    const char* name;
    const char* text;
    const char* position;  // regex of "file:line:column: " the message starts with
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class SchemaErrors : public ::testing::TestWithParam<ErrorCase> {};

// Every error must be a SchemaError whose message starts with the file name passed to
// loadSchemaText, then line and column.
TEST_P(SchemaErrors, NameFileLineAndColumn) {
    Host host;
    // Loaded first so that the duplicate class case collides with a class from another file, and
    // there only by a name in different case.
    host.loadSchemaText("class Test_Known { string Id; };\n", "known.mof");
    try {
        host.loadSchemaText(GetParam().text, "bad.mof");
        FAIL() << "accepted";
    } catch (const SchemaError& e) {
        // The leading ^ ties the position to the start of the message, and the final [^ ] demands
        // some text after the colon and space.
        EXPECT_THAT(e.what(), ::testing::ContainsRegex(std::string("^") + GetParam().position + ": [^ ]"));
    }
}

// Lines and columns count from 1. In the unknown type case, blob follows four spaces on the third
// line, hence 3:5. For a property declared twice, the position is the second name: after two
// spaces, uint16 and one more space, size starts at column 10. Unterminated strings and comments
// are reported on the line where they open, not where the input ends. Patterns with [0-9]+ leave
// the column open, and the missing semicolon may be reported on either of two lines.
INSTANTIATE_TEST_SUITE_P(
    Mof, SchemaErrors,
    ::testing::Values(
        ErrorCase{"unknown type", "class Test_A {\n  string Id;\n    blob size;\n};\n", "bad\\.mof:3:5"},
        ErrorCase{"stray character", "class Test_A {\n  @ string Id;\n};\n", "bad\\.mof:2:3"},
        ErrorCase{"unknown superclass", "\nclass Test_A : Test_Missing {\n};\n", "bad\\.mof:2:[0-9]+"},
        ErrorCase{"superclass declared later", "class Test_A : Test_B { };\nclass Test_B { };\n",
                  "bad\\.mof:1:[0-9]+"},
        ErrorCase{"duplicate class in another file", "\n\nclass test_known { };\n", "bad\\.mof:3:[0-9]+"},
        ErrorCase{"unterminated string", "[Description(\"open\n]\nclass Test_A { };\n", "bad\\.mof:1:[0-9]+"},
        ErrorCase{"unterminated comment", "class Test_A { };\n/* never closed\n\n", "bad\\.mof:2:[0-9]+"},
        ErrorCase{"property declared twice", "class Test_A {\n  uint8 Size;\n  uint16 size;\n};\n",
                  "bad\\.mof:3:10"},
        ErrorCase{"missing property name", "class Test_A {\n  uint8 ;\n};\n", "bad\\.mof:2:[0-9]+"},
        ErrorCase{"missing semicolon", "class Test_A {\n  uint8 a\n  uint8 b;\n};\n", "bad\\.mof:(2|3):[0-9]+"},
        ErrorCase{"class not closed", "class Test_A {\n  uint8 a;\n", "bad\\.mof:[23]:[0-9]+"}),
    varnok::test::caseName());

}  // namespace
