// The compiled form of a schema file: read back, it fills a class store
// exactly as parsing the text does (classes, ranks, properties, qualifiers
// and every kind of value), in order or deferred; a form cut short or
// damaged is refused, never read past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "cli/embedded_resources.h"
#include "host/compiled_schema.h"
#include "host/host.h"
#include "host/mof_parser.h"

using namespace varnok::host;
using NQRVHLX20::TCIMValue;

namespace {

// Every kind of value the parser makes: typed by a declaration and untyped,
// scalars and arrays (empty ones too), texts with escapes, the integer limits.
const char* const kFirst = R"MOF(
Qualifier Page : uint32 = null, Scope(property);
Qualifier Keywords : string[] = null, Scope(property);
Qualifier Limits : sint64[] = null, Scope(property);
Qualifier Wide : uint64 = null, Scope(property);
Qualifier Flag : boolean = false, Scope(any);
[Description("a base" " in two parts"), Flag, Version(3)]
class Test_Base {
    [Key] string id;
    [Key(false), Description("tab\t quote\" back\\ nul\0 end")] uint16 notKey;
    [Key({true})] string listKey;
};
class Test_Other { [Key] string name; [Page(7), Wide(18446744073709551615)] uint8 code; };
)MOF";

const char* const kLate = R"MOF(
class Test_Late : Test_Base {
    [Page(2), Page(3), Description("late")] uint8 data[];
    [Keywords{"LTO", "ult"}, Limits{-9223372036854775808, 9223372036854775807}] uint32 count = 5;
    [Untyped{1, -2, 3000000000}, Mixed{"a", true, null}, Empty{}, Nothing(null), Negative(-5)] sint8 small;
    [Description("overridden")] string id;
};
class Test_Later : Test_Late { Test_Other REF other; datetime when; sint64 big[4]; };
)MOF";

std::vector<SchemaSource> testFiles() { return {{"first.mof", kFirst}, {"late.mof", kLate}}; }

std::string text(const TCIMValue& value) {
    std::string out = value.GetType().GetName() + ":";
    if (value.IsArray()) {
        out += "{";
        for (const TCIMValue& element : value.GetArray())
            out += text(element) + ",";
        return out + "}";
    }
    if (value.IsNull())
        return out + "null";
    if (value.GetType().GetType() == NQRVHLX20::eCIMString)
        return out + "\"" + value.GetString() + "\"(" + std::to_string(value.GetString().size()) + ")";
    return out + std::to_string(value.GetUInt64());
}

std::string qualifiersText(const std::vector<QualifierData>& qualifiers) {
    std::string out = "[";
    for (const QualifierData& qualifier : qualifiers)
        out += qualifier.name + "=" + text(qualifier.value) + " ";
    return out + "]";
}

// Everything the store holds, in its order.
std::string describe(ClassStore& store) {
    std::string out;
    std::vector<std::string> qualifierTypes;
    for (const auto& [name, type] : store.qualifierTypes)
        qualifierTypes.push_back(name + ":" + type.GetName());
    std::sort(qualifierTypes.begin(), qualifierTypes.end());
    for (const std::string& entry : qualifierTypes)
        out += "qualifier " + entry + "\n";
    for (const auto& data : store.classes()) {
        out += "class " + data->name + " rank " + std::to_string(data->rank) + " : " +
               (data->superclass ? data->superclass->name : "-") + " " + qualifiersText(data->qualifiers) + "\n";
        for (const auto& property : data->ownProperties)
            out += "  own " + property->name + "\n";
        for (const auto& property : data->properties)
            out += "  " + property->name + " " + property->type.GetName() + " ref " + property->referenceClass +
                   (property->isKey ? " key " : " ") + qualifiersText(property->qualifiers) + "\n";
        for (const ClassData* subclass : data->subclasses)
            out += "  subclass " + subclass->name + "\n";
        // Each property is found by its name, in any case, where it stands.
        for (const auto& property : data->properties) {
            std::string upper = property->name;
            std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
            if (data->findProperty(upper) != property.get())
                out += "  " + upper + " not found\n";
        }
    }
    return out;
}

std::string parsed(const std::vector<SchemaSource>& files) {
    ClassStore store;
    for (const SchemaSource& file : files) {
        store.startFile();
        parseMof(file.text, file.name, store);
    }
    return describe(store);
}

void readWhole(std::string_view compiled, const std::string& name, ClassStore& store) {
    store.startFile();
    readCompiledQualifiers(compiled, store);
    for (std::size_t i = 0; i < compiledClassCount(compiled); ++i)
        readCompiledClass(compiled, i, name, store);
}

TEST(CompiledSchema, ReadsBackAsTheParserMadeIt) {
    const std::vector<SchemaSource> files = testFiles();
    const std::vector<std::string> compiled = compileSchema(files);
    ASSERT_EQ(compiled.size(), 2u);
    EXPECT_EQ(compiledClassCount(compiled[0]), 2u);
    EXPECT_EQ(compiledClassCount(compiled[1]), 2u);
    ClassStore store;
    readWhole(compiled[0], "first.mof", store);
    readWhole(compiled[1], "late.mof", store);
    const std::string expected = parsed(files);
    EXPECT_EQ(describe(store), expected);
    // What the comparison covers: a few of the values written out.
    using namespace std::string_literals;
    for (const std::string& seen :
         {"listKey string ref  [Key=boolean[]:{boolean:1,}"s, "notKey uint16 ref  [Key=boolean:0"s,
          "tab\t quote\" back\\ nul\0 end\"(26)"s, "Wide=uint64:18446744073709551615"s,
          "Limits=sint64[]:{sint64:9223372036854775808,sint64:9223372036854775807,}"s,
          "Untyped=sint32[]:{sint32:1,sint32:18446744073709551614,sint64:3000000000,}"s,
          "Mixed=string[]:{string:\"a\"(1),boolean:1,null:null,}"s, "Empty=null[]:{}"s, "Nothing=null:null"s,
          "other reference ref Test_Other"s, "when datetime ref"s, "big sint64[] ref"s,
          "Description=string:\"a base in two parts\"(19) Flag=boolean:1 Version=sint32:3"s,
          "id string ref  [Description=string:\"overridden\"(10)"s})
        EXPECT_NE(expected.find(seen), std::string::npos) << seen << "\n" << expected;
}

TEST(CompiledSchema, TheBuiltInSchemaCompiledIsTheParsedOne) {
    std::vector<SchemaSource> files;
    for (const varnok::cli::EmbeddedSchema& file : varnok::cli::builtInSchema())
        files.push_back({std::string(file.name), std::string(file.text)});
    const std::vector<std::string> compiled = compileSchema(files);
    ClassStore store;
    for (std::size_t i = 0; i < files.size(); ++i) {
        readWhole(compiled[i], files[i].name, store);
        // What varnok carries is what this build's compiler writes.
        const std::string_view carried = varnok::cli::compiledSchema(i);
        if (!carried.empty()) {
            EXPECT_EQ(carried, compiled[i]) << files[i].name;
        }
    }
    EXPECT_EQ(describe(store), parsed(files));
}

// The built-in schema as varnok loads it: the files that declare qualifiers
// read whole from what varnok carries, every later one deferred with its
// compiled form and read a class at a time, in order or the last class of
// each file first (its superclasses read on the way, its siblings after it).
// The store is the parsed one whole.
TEST(CompiledSchema, TheBuiltInSchemaDeferredIsTheParsedOne) {
    const varnok::cli::EmbeddedSchemaFiles builtIn = varnok::cli::builtInSchema();
    std::vector<SchemaSource> files;
    std::size_t readNow = 0;
    for (const varnok::cli::EmbeddedSchema& file : builtIn) {
        files.push_back({std::string(file.name), std::string(file.text)});
        if (file.declaresQualifiers)
            readNow = files.size();
    }
    ASSERT_LT(readNow, files.size()) << "no file is deferred";
    const std::vector<std::string> compiledHere = compileSchema(files);
    const std::string expected = parsed(files);
    for (const char* first : {"", "the last class of each file first"}) {
        SCOPED_TRACE(first);
        ClassStore store;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string_view carried = varnok::cli::compiledSchema(i);
            const std::string_view compiled = carried.empty() ? std::string_view(compiledHere[i]) : carried;
            if (i < readNow) {
                readWhole(compiled, files[i].name, store);
                continue;
            }
            DeferredClasses classes;
            for (std::size_t c = 0; c < builtIn.files[i].classCount; ++c)
                classes.emplace_back(builtIn.files[i].classes[c].name, builtIn.files[i].classes[c].superclass);
            // Else the store would read the text instead.
            ASSERT_EQ(compiledClassCount(compiled), classes.size()) << files[i].name;
            store.defer(DeferredSchema{files[i].name, builtIn.files[i].text, classes, compiled});
        }
        // The last class of each deferred file, the last file first.
        for (std::size_t i = files.size(); *first && i-- > readNow;)
            if (const varnok::cli::EmbeddedSchema& file = builtIn.files[i]; file.classCount > 0) {
                ASSERT_TRUE(store.find(std::string(file.classes[file.classCount - 1].name)));
            }
        EXPECT_EQ(describe(store), expected);
    }
}

TEST(CompiledSchema, DeferredReadsAsTheFilesReadInOrder) {
    const std::vector<SchemaSource> files = testFiles();
    const std::vector<std::string> compiled = compileSchema(files);
    const DeferredClasses classes = {{"Test_Late", "Test_Base"}, {"Test_Later", "Test_Late"}};
    // The last class asked first: it reads its superclass, then itself.
    for (const char* first : {"test_later", "Test_Late", "Test_Other"}) {
        ClassStore store;
        readWhole(compiled[0], "first.mof", store);
        store.defer(DeferredSchema{"late.mof", kLate, classes, compiled[1]});
        EXPECT_TRUE(store.find(first)) << first;
        EXPECT_EQ(describe(store), parsed(files)) << first;
    }
    // A compiled form that does not hold the classes listed is not used: the
    // text is read, and refused as it is without one.
    const std::string oneClass = compileSchema({files[0], {"late.mof", "class Test_Late : Test_Base { };"}})[1];
    ClassStore store;
    readWhole(compiled[0], "first.mof", store);
    store.defer(DeferredSchema{"late.mof", "class Test_Late : Test_Other { }; class Test_Later : Test_Late { };",
                               classes, oneClass});
    try {
        store.find("Test_Later");
        ADD_FAILURE() << "read without an error";
    } catch (const SchemaError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("late.mof:1:1: ", 0), 0u) << error.what();
    }
}

TEST(CompiledSchema, AFormCutShortIsRefused) {
    const std::vector<std::string> compiled = compileSchema(testFiles());
    ClassStore first;
    readWhole(compiled[0], "first.mof", first);
    for (std::size_t length = 0; length < compiled[1].size(); ++length) {
        ClassStore store;
        readWhole(compiled[0], "first.mof", store);
        try {
            readWhole(std::string_view(compiled[1]).substr(0, length), "late.mof", store);
            ADD_FAILURE() << "read " << length << " of " << compiled[1].size() << " bytes without an error";
        } catch (const SchemaError& error) {
            const std::string what = error.what();
            EXPECT_TRUE(what == "late.mof: the compiled form is cut short" ||
                        what == "a compiled schema file: the compiled form is cut short")
                << length << ": " << what;
        }
    }
}

// Any byte of a form changed to any value: what reads is a store whose every
// value can be looked at, what does not is refused, and neither crashes (an
// integer's type byte turned into that of a text once made a value that took
// the integer for its text's address).
TEST(CompiledSchema, AFormWithAByteChangedIsReadOrRefused) {
    const std::string compiled = compileSchema(testFiles())[0];
    std::size_t refused = 0;
    for (std::size_t at = 0; at < compiled.size(); ++at)
        for (unsigned byte = 0; byte < 256; ++byte) {
            std::string damaged = compiled;
            damaged[at] = static_cast<char>(byte);
            ClassStore store;
            try {
                readWhole(damaged, "first.mof", store);
            } catch (const SchemaError&) {
                ++refused;
                continue;
            }
            EXPECT_FALSE(describe(store).empty());
        }
    EXPECT_GT(refused, 0u);
}

}  // namespace
