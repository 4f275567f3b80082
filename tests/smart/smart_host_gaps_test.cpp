// A host that lacks a SMART class or makes no instance of one: that instance
// is skipped with a level-1 line, the disk's other instances go on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/tape_plugin_callbacks.h"
#include "smart_fixture.h"
#include "tests/support/gappy_namespace.h"
#include "tests/support/case_name.h"

using namespace NQRVHLX20;
using smarttest::Disk;
using smarttest::machine;
using varnok::test::commitList;
using varnok::test::GappyNamespace;

namespace {

// Two attributes, two records of five commands each.
const char kDisk[] = R"({"serial": "GAP", "attributes": [{"id": 5}, {"id": 9}],
    "errorLog": {"index": 2, "count": 2, "structures": [{"slot": 0, "error": {"errorReg": 1}},
                                                        {"slot": 1, "error": {"errorReg": 1}}]}})";

// One row puts a single gap into the host and states what must still come out. missingClass and
// noFirstInstance go to GappyNamespace unchanged, which compares them with whole class names.
struct GapCase {
    const char* name;
    const char* missingClass;
    const char* noFirstInstance;
    const char* requested;
    // Expected commits of the requested class, which need not be the class with the gap: without
    // the error log class, both attributes are still committed.
    std::size_t commits;
    const char* levelOneLine;
};

class HostGap : public ::testing::TestWithParam<GapCase> {};

// Calls the collector directly instead of through World::query, so that gappy can stand between it
// and the host's data namespace.
TEST_P(HostGap, SkipsThatInstanceOnly) {
    const GapCase& c = GetParam();
    varnok::test::World world(machine({Disk{kDisk}}));
    boost::shared_ptr<GappyNamespace> gappy(
        new GappyNamespace(world.host.dataNamespace(), c.missingClass, c.noFirstInstance));
    // Taken from the real namespace, so this class object is not wrapped. Commits are noted only
    // on instances made through gappy, so the non-zero counts below also show that the collector
    // fetches its classes from the namespace it is given.
    const cimClassList classes = {world.host.dataNamespace()->GetClass(c.requested, TCIMContext())};
    ASSERT_TRUE(classes[0]);
    world.plugin->collectIDESMARTData(gappy, classes);

    // Compares the whole list with c.commits copies of the requested name, so a commit of any
    // other class fails the row too.
    EXPECT_EQ(gappy->commits, commitList(c.commits, c.requested));
    EXPECT_TRUE(world.logged("Got log, parsing..."));
    const std::vector<std::string> errors = world.log(1);
    ASSERT_FALSE(errors.empty());
    // Only the first level-1 line is compared, since one gap can be met more than once.
    EXPECT_EQ(errors[0], c.levelOneLine);
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

// The counts follow from kDisk. Two records of five commands make 10: without the record class all
// 10 are still committed, without the first command 9 associations remain. Losing the first of two
// attributes or records leaves 2 - 1 = 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostGap,
    ::testing::Values(
        GapCase{"NoErrorLogClassForAttributes", "QRVSG_IDESMARTErrorLog", "", "QRVSG_IDESMARTAttrib", 2,
                "The host knows no class QRVSG_IDESMARTErrorLog; instance skipped"},
        GapCase{"NoErrorLogClassForRecords", "QRVSG_IDESMARTErrorLog", "", "QRVSG_IDESMARTError", 2,
                "The host knows no class QRVSG_IDESMARTErrorLog; instance skipped"},
        GapCase{"NoErrorLogClassForRecordInLog", "QRVSG_IDESMARTErrorLog", "", "QRVSG_IDESMARTRecordInLog", 0,
                "The host knows no class QRVSG_IDESMARTErrorLog; instance skipped"},
        GapCase{"NoRecordClassForCommands", "QRVSG_IDESMARTError", "", "QRVSG_IDESMARTErrorCmdData", 10,
                "The host knows no class QRVSG_IDESMARTError; instance skipped"},
        GapCase{"NoFirstAttribute", "", "QRVSG_IDESMARTAttrib", "QRVSG_IDESMARTAttrib", 1,
                "The host created no instance of QRVSG_IDESMARTAttrib; instance skipped"},
        GapCase{"NoFirstErrorLog", "", "QRVSG_IDESMARTErrorLog", "QRVSG_IDESMARTErrorLog", 0,
                "The host created no instance of QRVSG_IDESMARTErrorLog; instance skipped"},
        GapCase{"NoFirstCommandForLogCmdData", "", "QRVSG_IDESMARTErrorCmdData", "QRVSG_IDESMARTLogCmdData", 9,
                "The host created no instance of QRVSG_IDESMARTErrorCmdData; instance skipped"},
        GapCase{"NoFirstRecordForRecordInLog", "", "QRVSG_IDESMARTError", "QRVSG_IDESMARTRecordInLog", 1,
                "The host created no instance of QRVSG_IDESMARTError; instance skipped"}),
    varnok::test::caseName());

}  // namespace
