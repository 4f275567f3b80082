// Queries: every provider asked for the class and its subclasses, the
// instances committed meanwhile handed over in commit order, nested
// enumerations kept apart, and a query that ends with an exception.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/host/host_test_support.h"

using namespace NQRVHLX20;
using varnok::host::Host;
using varnok::host::QueryOutcome;
using varnok::host::StaticValue;
using varnok::test::commitInstance;
using varnok::test::pluginContext;
using varnok::test::TestProvider;
using varnok::test::textOf;

namespace {

// Test_A1 sits below Test_A, and Test_A and Test_B are siblings below Test_Base. Test_Other and
// Test_Link are roots of their own, so a deep query of Test_Base does not reach them. The expected
// orders below rely on Test_A being declared before Test_B.
const char* const kSchema = R"MOF(
class Test_Base { [Key] string Id; };
class Test_A : Test_Base { };
class Test_A1 : Test_A { };
class Test_B : Test_Base { };
class Test_Other { [Key] string Id; };
class Test_Link { [Key] string Id; Test_Base REF Element; };
)MOF";

class EnumerationTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so every test starts with this schema and with no
    // providers or host instances left from another one.
    EnumerationTest() { host.loadSchemaText(kSchema, "enum.mof"); }

    // Keeps the order and any repeats of the outcome, so comparing the result also checks commit
    // order and duplicates.
    std::vector<std::string> ids(const QueryOutcome& outcome) {
        std::vector<std::string> out;
        for (const auto& instance : outcome.instances)
            out.push_back(textOf(*instance, "Id"));
        return out;
    }

    // A host is the root object of the process while it lives, so a test using this fixture must
    // not create a second one.
    Host host;
};

// Commits one instance of the class asked for, named after the provider and class.
TestProvider* echoProvider(const std::string& tag) {
    // Creating the provider is enough to have it asked; callers keep the pointer only to read the
    // names it recorded. The tag is captured by value because the callback runs after this
    // function has returned.
    return new TestProvider([tag](const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name) {
        // Leaves Test_Link to the nested enumeration test, whose own provider commits the links;
        // an echo here would add a third instance to the two it expects.
        if (name != "Test_Link")
            commitInstance(*ns, name, {{"Id", TCIMValue(tag + ":" + name)}});
    });
}

TEST_F(EnumerationTest, DeepQueryAsksForEachSubclassDepthFirst) {
    TestProvider* provider = echoProvider("p");
    // Asked in lower case on purpose: the lookup ignores case, while providers are given the name
    // as the schema spells it.
    QueryOutcome outcome = host.query("test_base");
    ASSERT_FALSE(outcome.failed) << outcome.error;
    // Test_A1 comes before Test_B because a class's whole subtree is walked before its next
    // sibling.
    EXPECT_EQ(provider->asked, (std::vector<std::string>{"Test_Base", "Test_A", "Test_A1", "Test_B"}));
    EXPECT_EQ(ids(outcome), (std::vector<std::string>{"p:Test_Base", "p:Test_A", "p:Test_A1", "p:Test_B"}));
    EXPECT_EQ(outcome.instances[2]->className(), "Test_A1");
    EXPECT_EQ(outcome.instances[2]->path(), "Test_A1.Id=\"p:Test_A1\"");
}

// A chain of subclasses as deep as a MOF file of a few megabytes allows: the
// walk must not use the call stack, and keeps the depth-first order.
TEST(DeepEnumeration, ChainOfTwoHundredThousandSubclassesIsWalkedInOrder) {
    const int depth = 200000;
    std::string mof = "class Test_Chain0 { [Key] string Id; };\n";
    for (int i = 1; i < depth; ++i)
        mof += "class Test_Chain" + std::to_string(i) + " : Test_Chain" + std::to_string(i - 1) + " { };\n";
    // A second child of the root, declared last. Depth first it comes after the whole chain;
    // breadth first it would come third, at index 2, where Test_Chain2 is expected.
    mof += "class Test_Side : Test_Chain0 { };\n";
    Host host;
    host.loadSchemaText(mof, "chain.mof");
    // No callback is needed, since only the recorded names matter here.
    TestProvider* provider = new TestProvider(nullptr);
    QueryOutcome outcome = host.query("Test_Chain0");
    ASSERT_FALSE(outcome.failed) << outcome.error;
    // The chain gives 200000 classes and Test_Side one more, 200001 in all. This has to stop the
    // test on failure, because the checks below index into the vector.
    ASSERT_EQ(provider->asked.size(), static_cast<std::size_t>(depth) + 1);
    for (int i : {0, 1, 2, depth / 2, depth - 1})
        EXPECT_EQ(provider->asked[static_cast<std::size_t>(i)], "Test_Chain" + std::to_string(i));
    EXPECT_EQ(provider->asked.back(), "Test_Side");
}

TEST_F(EnumerationTest, ShallowQueryAsksForTheClassOnly) {
    TestProvider* provider = echoProvider("p");
    // With false the subclass Test_A1 is left out, although the provider would commit an instance
    // for it.
    QueryOutcome outcome = host.query("Test_A", false);
    EXPECT_EQ(provider->asked, (std::vector<std::string>{"Test_A"}));
    EXPECT_EQ(ids(outcome), (std::vector<std::string>{"p:Test_A"}));
}

TEST_F(EnumerationTest, EveryProviderIsAskedInRegistrationOrder) {
    TestProvider* first = echoProvider("first");
    TestProvider* second = echoProvider("second");
    QueryOutcome outcome = host.query("Test_Other");
    EXPECT_EQ(first->asked, (std::vector<std::string>{"Test_Other"}));
    EXPECT_EQ(second->asked, (std::vector<std::string>{"Test_Other"}));
    EXPECT_EQ(ids(outcome), (std::vector<std::string>{"first:Test_Other", "second:Test_Other"}));
}

TEST_F(EnumerationTest, DuplicateCommitsAreAllKept) {
    new TestProvider([](const boost::shared_ptr<ICIMNamespace>& ns, const std::string&) {
        boost::shared_ptr<ICIMInstance> instance = varnok::test::makeInstance(*ns, "Test_Other", {{"Id", TCIMValue("x")}});
        // Committing one object twice gives two entries, and a separate instance with the same key
        // gives a third: commits are not merged by object or by key.
        instance->Commit(TCIMContext());
        instance->Commit(TCIMContext());
        commitInstance(*ns, "Test_Other", {{"Id", TCIMValue("x")}});
    });
    EXPECT_EQ(ids(host.query("Test_Other")), (std::vector<std::string>{"x", "x", "x"}));
}

TEST_F(EnumerationTest, NestedEnumerationKeepsItsOwnCommits) {
    echoProvider("data");
    std::vector<std::string> seenInside;
    new TestProvider([&seenInside](const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name) {
        // The nested enumeration below asks this provider too, for Test_A and Test_A1. Without
        // this return it would start another enumeration each time and never end.
        if (name != "Test_Link")
            return;
        std::vector<boost::shared_ptr<ICIMInstance> > elements;
        ns->GetClass("Test_A", pluginContext())
            ->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(&elements), true, TCIMContext());
        for (const auto& element : elements) {
            const std::string path = element->GetReference(TCIMContext()).GetPath();
            seenInside.push_back(path);
            // Committed after the nested enumeration has returned, so it counts for the outer
            // query again.
            commitInstance(*ns, "Test_Link",
                           {{"Id", TCIMValue("link " + path)}, {"Element", TCIMValue(TCIMReference(path))}});
        }
    });
    QueryOutcome outcome = host.query("Test_Link");
    ASSERT_FALSE(outcome.failed) << outcome.error;
    EXPECT_EQ(seenInside, (std::vector<std::string>{"Test_A.Id=\"data:Test_A\"", "Test_A1.Id=\"data:Test_A1\""}));
    ASSERT_EQ(outcome.instances.size(), 2u);
    // The Test_A and Test_A1 instances committed during the nested enumeration went to its
    // callback and must not show up in the outer result.
    for (const auto& instance : outcome.instances)
        EXPECT_EQ(instance->className(), "Test_Link");
    EXPECT_EQ(static_cast<std::string>(*outcome.instances[1]->find("element")), "Test_A1.Id=\"data:Test_A1\"");
}

TEST_F(EnumerationTest, CallbackThatStopsGetsNoMore) {
    echoProvider("p");
    std::vector<std::string> seen;
    host.dataNamespace()->GetClass("Test_Base", pluginContext())
        ->EnumerateInstances(
            [&seen](const boost::shared_ptr<ICIMInstance>& instance) {
                seen.push_back(instance->GetReference(TCIMContext()).GetPath());
                // Returns true after the first instance and false after the second, so two of the
                // four possible instances arrive.
                return seen.size() < 2;
            },
            true, TCIMContext());
    EXPECT_EQ(seen, (std::vector<std::string>{"Test_Base.Id=\"p:Test_Base\"", "Test_A.Id=\"p:Test_A\""}));
}

TEST_F(EnumerationTest, HostInstancesAreServedWithTheirSubclasses) {
    host.addHostInstance("Test_A1", {{"Id", StaticValue(std::string("static a1"))}});
    host.addHostInstance("Test_Other", {{"Id", StaticValue(std::string("static other"))}});
    EXPECT_EQ(ids(host.query("Test_A")), (std::vector<std::string>{"static a1"}));
    // The only instance in this subtree is of Test_A1, which a shallow query of Test_A does not
    // cover.
    EXPECT_TRUE(host.query("Test_A", false).instances.empty());
    EXPECT_EQ(ids(host.query("Test_Other")), (std::vector<std::string>{"static other"}));
}

TEST_F(EnumerationTest, CommitOutsideAQueryBelongsToNoQuery) {
    // No query is running at this point, so the instance is not held over for the one that
    // follows.
    commitInstance(*host.dataNamespace(), "Test_Other", {{"Id", TCIMValue("loose")}});
    QueryOutcome outcome = host.query("Test_Other");
    EXPECT_FALSE(outcome.failed);
    EXPECT_TRUE(outcome.instances.empty());
}

TEST_F(EnumerationTest, UnknownClassFailsTheQuery) {
    TestProvider* provider = echoProvider("p");
    QueryOutcome outcome = host.query("Test_Nowhere");
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.error, "unknown class Test_Nowhere");
    // The name is checked before any provider is asked.
    EXPECT_TRUE(provider->asked.empty());
}

TEST_F(EnumerationTest, ExceptionEndsTheQueryKeepingEarlierCommits) {
    // Throws on the first class asked, Test_Base, so the subclasses are never reached. The last
    // query of the test throws as well, which is why it finds two instances and none from the
    // later provider.
    new TestProvider([](const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name) {
        commitInstance(*ns, name, {{"Id", TCIMValue("one")}});
        commitInstance(*ns, name, {{"Id", TCIMValue("two")}});
        throw std::runtime_error("drive went away");
    });
    TestProvider* later = echoProvider("later");
    QueryOutcome outcome = host.query("Test_Base");
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.error, "drive went away");
    EXPECT_EQ(ids(outcome), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(later->asked.empty());

    // The host stays usable: the next query starts afresh.
    EXPECT_EQ(host.query("Test_Other").instances.size(), 2u);
}

TEST_F(EnumerationTest, HostExceptionFromANestedQueryEndsTheOuterOne) {
    new TestProvider([](const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name) {
        if (name == "Test_Link") {
            commitInstance(*ns, "Test_Link", {{"Id", TCIMValue("before")}});
            std::vector<boost::shared_ptr<ICIMInstance> > found;
            // The exception raised inside this call passes through the callback and ends the outer
            // query too.
            ns->GetClass("Test_Other", pluginContext())
                ->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(&found), true, TCIMContext());
        } else if (name == "Test_Other") {
            // Belongs to the nested enumeration, so it is missing from the outer outcome, which
            // keeps only "before".
            commitInstance(*ns, "Test_Other", {{"Id", TCIMValue("nested")}});
            commitInstance(*ns, "Test_Other", {{"Id", TCIMValue(std::uint32_t(1))}});  // refused: string key
        }
    });
    QueryOutcome outcome = host.query("Test_Link");
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.error, TranslateStatusCode(HLX_E_TYPE_MISMATCH));
    EXPECT_EQ(ids(outcome), (std::vector<std::string>{"before"}));
}

TEST_F(EnumerationTest, NullHostObjectEndsTheQueryInsteadOfCrashing) {
    new TestProvider([](const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name) {
        commitInstance(*ns, name, {{"Id", TCIMValue("first")}});
        // Looking up an unknown class here gives a null pointer, not an exception; it is the use
        // of that pointer on the next line that throws.
        boost::shared_ptr<ICIMClass> missing = ns->GetClass("Test_NotInSchema", pluginContext());
        missing->CreateInstance(TCIMContext());
    });
    QueryOutcome outcome = host.query("Test_Other");
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.error, TranslateStatusCode(HLX_E_NULL_OBJECT));
    EXPECT_EQ(ids(outcome), (std::vector<std::string>{"first"}));
}

TEST(AssertionHook, NullSharedPointerThrowsTheHostException) {
    // Called through a volatile pointer so that an optimising build cannot see
    // the null below and refuse the call at compile time.
    boost::shared_ptr<ICIMClass> (*volatile makeNone)() = [] { return boost::shared_ptr<ICIMClass>(); };
    boost::shared_ptr<ICIMClass> none = makeNone();
    try {
        none->GetName(TCIMContext());
        FAIL() << "a null pointer was used";
    } catch (const THLXException& e) {
        EXPECT_EQ(e.GetStatus(), HLX_E_NULL_OBJECT);
        EXPECT_THAT(e.GetDetail(), ::testing::HasSubstr("shared_ptr"));
    }
}

}  // namespace
