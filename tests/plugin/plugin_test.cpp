// The plug-in object: loading, registration, identity and query dispatch.
#include <gtest/gtest.h>

#include "plugin/tape_plugin_callbacks.h"
#include "tests/support/world.h"
#include "tests/support/case_name.h"

using namespace NQRVHLX20;

namespace {

// Checks how the plug-in registers with a host and where a query goes once ProvideInstances has
// the list of requested classes. The dispatch tests mostly pass class objects that know only a
// name and a namespace that enumerates nothing, on a machine described by an empty object, so the
// log shows which collectors were entered. Routing has two stages: the dispatcher keeps the
// association names away from the collectors and sends other names to both, and each collector
// then decides whether it serves the name. Each test builds its own host or World, so logs and
// call lists are not shared.
const char* const kEmptyMachine = "{}";

// A class object that only knows its name, as another host might spell it.
class NamedClass : public ICIMClass {
public:
    explicit NamedClass(std::string name) : m_name(std::move(name)) {}
    // Counts every call, because the last test measures how often the plug-in asks for the name.
    std::string GetName(TCIMContext) override {
        ++reads;
        return m_name;
    }
    void EnumeratePropertyDecls(TCIMEnumCallback<ICIMPropertyDecl>, TCIMContext) override {}
    boost::shared_ptr<ICIMInstance> CreateInstance(TCIMContext) override { return {}; }
    void EnumerateInstances(TCIMEnumCallback<ICIMInstance>, bool, TCIMContext) override {}

    int reads = 0;  // GetName calls so far

private:
    std::string m_name;
};

// A namespace of such classes: enumerations find nothing, so a query shows
// only what the dispatcher itself started.
class NamedNamespace : public ICIMNamespace {
public:
    // Answers any name with a new object, so a lookup never fails, and reads of the objects made
    // here do not add to the counter of the class a test asked with.
    boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TCIMContext) override {
        return boost::shared_ptr<ICIMClass>(new NamedClass(name));
    }
};

// Keeps the order of the names, which matters because the first one alone decides the route.
cimClassList namedClasses(const std::vector<std::string>& names) {
    cimClassList classes;
    for (const std::string& name : names)
        classes.push_back(boost::shared_ptr<ICIMClass>(new NamedClass(name)));
    return classes;
}

TEST(PluginLibrary, AttachRegistersOnePluginWithItsIdentity) {
    varnok::host::Host host;
    // Loading the library is the only step taken here: the plug-in object has to come from its
    // attach code.
    host.loadPlugin(std::string(VARNOK_BIN_DIR) + "/libvarnokcollector.so");
    ASSERT_EQ(host.plugins().size(), 1u);
    IPluginCallbacks* plugin = host.plugins()[0];
    // Asked twice, so that a getter which gives its value away on the first call would be noticed.
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(plugin->GetName(), "Varnok Collector");
        EXPECT_EQ(plugin->GetVersion(), "1.0");
        EXPECT_EQ(plugin->GetSecondVersion(), "1.0");
        EXPECT_EQ(plugin->GetStatus(), 0);
    }
    // The query interface must be reachable from the plain callbacks pointer that the host keeps.
    EXPECT_NE(dynamic_cast<IPluginBasicQueryCallbacks*>(plugin), nullptr);
}

TEST(PluginObject, ConstructionRegistersWithThePluginManager) {
    varnok::test::World world(kEmptyMachine);
    ASSERT_EQ(world.host.plugins().size(), 1u);
    // The cast gives the base class pointer that the host stores, so the two addresses can be
    // compared even if the object has several bases.
    EXPECT_EQ(world.host.plugins()[0], static_cast<IPluginCallbacks*>(world.plugin));
}

// The two flags are separate, but they agree in every row below: the dispatcher enters both
// collectors or neither.
struct DispatchCase {
    const char* name;
    std::vector<std::string> classes;
    bool senseEntry;
    bool smartEntry;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, RoutesByTheFirstClassNameExactly) {
    varnok::test::World world(kEmptyMachine);
    world.plugin->ProvideInstances(boost::shared_ptr<ICIMNamespace>(new NamedNamespace), namedClasses(GetParam().classes));
    EXPECT_EQ(world.logged("Calling collectSCSISenseData"), GetParam().senseEntry);
    EXPECT_EQ(world.logged("Calling collectIDESMARTData"), GetParam().smartEntry);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, Dispatch,
    ::testing::Values(DispatchCase{"RawPages", {"QRVSG_SCSISenseRawData"}, true, true},
                      DispatchCase{"SmartAttributes", {"QRVSG_IDESMARTAttrib"}, true, true},
                      DispatchCase{"UnservedClass", {"QRVSG_ATADevice"}, true, true},
                      DispatchCase{"PageDataAssociation", {"QRVSG_SCSISensePageDataForDevice"}, false, false},
                      DispatchCase{"ErrorLogAssociation", {"QRVSG_IDESMARTUseOfMessageLog"}, false, false},
                      DispatchCase{"AttributeAssociation", {"QRVSG_IDESMARTElementStatisticalData"}, false, false},
                      // Only the first class counts.
                      DispatchCase{"AssociationFirst", {"QRVSG_IDESMARTUseOfMessageLog", "QRVSG_SCSISenseRawData"},
                                   false, false},
                      DispatchCase{"RawPagesFirst", {"QRVSG_SCSISenseRawData", "QRVSG_IDESMARTUseOfMessageLog"}, true,
                                   true}),
    varnok::test::caseName());

// The comparison respects letter case, so this spelling is not taken for an association and
// follows the ordinary route into both collectors.
TEST(Dispatch, AssociationNameInOtherLetterCaseGoesToTheCollectors) {
    varnok::test::World world(kEmptyMachine);
    world.plugin->ProvideInstances(boost::shared_ptr<ICIMNamespace>(new NamedNamespace),
                                   namedClasses({"qrvsg_idesmartuseofmessagelog"}));
    EXPECT_TRUE(world.logged("Calling collectSCSISenseData"));
    EXPECT_TRUE(world.logged("Calling collectIDESMARTData"));
}

TEST(Dispatch, EmptyClassListTouchesNothing) {
    varnok::test::World world(kEmptyMachine);
    world.plugin->ProvideInstances(world.host.dataNamespace(), cimClassList());
    // With no first class there is nothing to route by. Both the log and the machine's calls are
    // checked, so that a silent device access would show as well.
    EXPECT_TRUE(world.log().empty());
    EXPECT_TRUE(world.machine->calls().empty());
}

TEST(Dispatch, UnservedClassCreatesNothingAndTheDispatcherLogsNothing) {
    varnok::test::World world(kEmptyMachine);
    varnok::host::QueryOutcome outcome = world.query("QRVSG_ATADevice", false);
    EXPECT_FALSE(outcome.failed);
    EXPECT_TRUE(outcome.instances.empty());
    // The whole log is compared, which also fixes the order: the SCSI collector runs before the
    // SMART one.
    EXPECT_EQ(world.log(), (std::vector<std::string>{"Calling collectSCSISenseData", "Calling collectIDESMARTData"}));
}

}  // namespace

namespace {

// The collectors compare the class name exactly: another spelling of a
// served class is not served.
TEST(Dispatch, CollectorsServeOnlyTheExactClassNames) {
    // Separates entering a collector from serving a class. By the routing above all four names
    // enter both collectors, but the line that marks the start of real work appears only for the
    // exact spelling, and only in the collector that owns the name.
    const struct {
        const char* name;
        bool sweepsTapes;
        bool readsSmart;
    } rows[] = {
        {"QRVSG_SCSISenseRawData", true, false},
        {"qrvsg_scsisenserawdata", false, false},
        {"QRVSG_IDESMARTAttrib", false, true},
        {"QRVSG_IDESMARTATTRIB", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        varnok::test::World world(kEmptyMachine);
        world.plugin->ProvideInstances(boost::shared_ptr<ICIMNamespace>(new NamedNamespace), namedClasses({row.name}));
        EXPECT_EQ(world.logged("Initializing SCSI Tapes Drives ..."), row.sweepsTapes);
        EXPECT_EQ(world.logged("Retrieving IDE SMART Data ..."), row.readsSmart);
    }
}

// The name of the class asked for is read afresh for every comparison, and
// each served name is compared once: an unserved class is compared with the
// three association names, the raw page class and the eight vendor page
// classes, and read once by the SMART collector.
TEST(Dispatch, UnservedClassNameIsReadOnceForEachServedNameItMeets) {
    varnok::test::World world(kEmptyMachine);
    // Held by its concrete type, so that the counter can be read after the call.
    boost::shared_ptr<NamedClass> requested(new NamedClass("QRVSG_ATADevice"));
    world.plugin->ProvideInstances(boost::shared_ptr<ICIMNamespace>(new NamedNamespace), cimClassList{requested});
    // 13 in all. A newly served name, or one more read of the name on this route, changes the sum,
    // and the terms have to be updated with it.
    EXPECT_EQ(requested->reads, 3 + 1 + 8 + 1);
}

}  // namespace
