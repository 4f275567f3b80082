// Schema files read only when one of their classes is first needed: what is
// asked reads the file it needs and no other, a deferred file reads as it
// would have read in order, and a file that does not hold what it was said
// to hold is refused by name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/embedded_resources.h"
#include "cli/session.h"
#include "tests/host/host_test_support.h"

using namespace NQRVHLX20;
using varnok::host::Host;
using varnok::host::SchemaError;
using varnok::test::pluginContext;

namespace {

const char* const kFirst = R"MOF(
Qualifier Page : uint32 = null, Scope(property);
class Test_Base { [Key] string id; };
class Test_Other { [Key] string name; };
)MOF";

const char* const kLate = R"MOF(
class Test_Late : Test_Base { [Page(2), Description("late")] uint8 data[]; };
class Test_Later : Test_Late { uint32 count; };
)MOF";

// The same classes with a syntax error at the end: reading the file fails.
const char* const kLateBroken = R"MOF(
class Test_Late : Test_Base { [Page(2), Description("late")] uint8 data[]; };
class Test_Later : Test_Late { uint32 count };
)MOF";

const char* const kLast = R"MOF(
class Test_Last { [Key] string id; Test_Other REF other; };
)MOF";

const std::vector<std::pair<std::string_view, std::string_view> > kLateClasses = {{"Test_Late", "Test_Base"},
                                                                         {"Test_Later", "Test_Late"}};

std::string text(const TCIMValue& value) {
    if (value.IsNull())
        return "null";
    if (value.IsArray()) {
        std::string out = "{";
        for (const TCIMValue& element : value.GetArray())
            out += text(element) + ",";
        return out + "}";
    }
    if (value.GetType().GetType() == eCIMString)
        return value.GetString();
    return std::to_string(value.GetUInt64());
}

// The classes in order, each with its properties and their qualifiers.
std::string describe(Host& host) {
    std::string out;
    for (const std::string& name : host.classNames()) {
        out += name + ":";
        std::vector<boost::shared_ptr<ICIMPropertyDecl> > decls;
        host.dataNamespace()->GetClass(name, pluginContext())
            ->EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(&decls), TCIMContext());
        for (const auto& decl : decls) {
            out += " " + decl->GetName(TCIMContext()) + "[";
            std::vector<boost::shared_ptr<ICIMQualifier> > qualifiers;
            decl->EnumerateQualifiers(TAddToVectorCallback<ICIMQualifier>(&qualifiers), TCIMContext());
            for (const auto& qualifier : qualifiers) {
                const TCIMValue value = qualifier->GetValue(TCIMContext());
                out += qualifier->GetName(TCIMContext()) + "=" + value.GetType().GetName() + ":" + text(value) + " ";
            }
            out += "]";
        }
        out += "\n";
    }
    return out;
}

TEST(DeferredSchema, ReadsAFileOnlyWhenOneOfItsClassesIsNeeded) {
    // Deferred with a syntax error in its last class: whatever reads that class
    // fails naming it; a class before it reads on its own.
    struct Case {
        const char* name;
        std::function<std::string(Host&)> act;  // the error it met, empty for none
        bool reads;
    };
    auto failure = [](const std::function<void()>& act) {
        try {
            act();
        } catch (const SchemaError& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    auto queried = [](Host& host, const char* name) { return host.query(name, true).error; };
    const Case cases[] = {
        {"a class read already", [&](Host& h) { return failure([&] { h.hasClass("Test_Base"); }); }, false},
        {"a class of no file", [&](Host& h) { return failure([&] { h.hasClass("Test_None"); }); }, false},
        {"a deep query of a class without deferred subclasses", [&](Host& h) { return queried(h, "Test_Other"); },
         false},
        {"a deferred class, in other case", [&](Host& h) { return failure([&] { h.hasClass("test_later"); }); }, true},
        {"a deferred class declared before the error", [&](Host& h) { return failure([&] { h.hasClass("Test_Late"); }); },
         false},
        {"the class names as listed", [&](Host& h) {
             const std::vector<std::string> names = h.listedClassNames();
             EXPECT_EQ(names, (std::vector<std::string>{"Test_Base", "Test_Other", "Test_Late", "Test_Later"}));
             return failure([] {});
         },
         false},
        {"a deep query of a superclass of deferred classes", [&](Host& h) { return queried(h, "Test_Base"); }, true},
        {"the class list", [&](Host& h) { return failure([&] { h.classNames(); }); }, true},
    };
    for (const Case& c : cases) {
        Host host;
        host.loadSchemaText(kFirst, "first.mof");
        host.deferSchemaText(kLateBroken, "late.mof", kLateClasses);
        const std::string error = c.act(host);
        if (c.reads)
            EXPECT_EQ(error.rfind("late.mof:3:", 0), 0u) << c.name << ": " << error;
        else
            EXPECT_EQ(error, "") << c.name;
    }
}

// One host at a time: a host is the root object of the process while it lives.
std::string describeNew(const std::function<void(Host&)>& load) {
    Host host;
    load(host);
    return describe(host);
}

TEST(DeferredSchema, ReadsAsTheFilesReadInOrder) {
    const std::string inOrder = describeNew([](Host& host) {
        host.loadSchemaText(kFirst, "first.mof");
        host.loadSchemaText(kLate, "late.mof");
        host.loadSchemaText(kLast, "last.mof");
    });
    // The deferred file read after a later file, by a lookup of its last class.
    const std::string deferred = describeNew([](Host& host) {
        host.loadSchemaText(kFirst, "first.mof");
        host.deferSchemaText(kLate, "late.mof", kLateClasses);
        host.loadSchemaText(kLast, "last.mof");
        EXPECT_FALSE(host.query("Test_Last").failed);
        EXPECT_TRUE(host.hasClass("Test_Later"));
    });
    EXPECT_EQ(deferred, inOrder);
    EXPECT_EQ(deferred.substr(0, deferred.find(':')), "Test_Base");
    EXPECT_NE(deferred.find("Test_Later: id[Key=boolean:1 ] data[Page=uint32:2 Description=string:late ] count[]\n"
                            "Test_Last:"),
              std::string::npos)
        << deferred;
}

// The build's list of what each built-in file holds is what the files hold:
// read as varnok reads them, the built-in schema is what it is in order.
TEST(DeferredSchema, TheBuiltInSchemaReadsAsInOrder) {
    const std::string inOrder = describeNew([](Host& host) {
        for (const varnok::cli::EmbeddedSchema& file : varnok::cli::builtInSchema())
            host.loadSchemaText(file.text, std::string(file.name));
    });
    const std::string deferred = describeNew([](Host& host) {
        varnok::cli::loadBuiltInSchema(host);
        EXPECT_TRUE(host.hasClass("QRVSG_LTO4SensePageData"));
        EXPECT_FALSE(host.query("QRVSG_SCSISensePageData").failed);
    });
    EXPECT_EQ(deferred, inOrder);
    EXPECT_NE(inOrder.find("QRVSG_RDXUSBSensePageData:"), std::string::npos);
}

TEST(DeferredSchema, RefusesAFileThatDoesNotHoldWhatItWasSaidToHold) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"another superclass", "class Test_Late : Test_Other { }; class Test_Later : Test_Late { };"},
        {"a class more", "class Test_Late : Test_Base { }; class Test_Later : Test_Late { }; class Test_More { };"},
        {"a class less", "class Test_Late : Test_Base { };"},
        {"a qualifier declaration", "Qualifier Extra : uint8; class Test_Late : Test_Base { }; "
                                    "class Test_Later : Test_Late { };"},
    };
    for (const auto& c : cases) {
        Host host;
        host.loadSchemaText(kFirst, "first.mof");
        host.deferSchemaText(c.text, "late.mof", kLateClasses);
        try {
            host.hasClass("Test_Late");
            ADD_FAILURE() << c.name << ": read without an error";
        } catch (const SchemaError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("late.mof:1:1: ", 0), 0u) << c.name << ": " << error.what();
        }
    }
}

}  // namespace
