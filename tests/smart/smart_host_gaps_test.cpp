// A host that lacks a SMART class or makes no instance of one: that instance
// is skipped with a level-1 line, the disk's other instances go on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plugin/tape_plugin_callbacks.h"
#include "smart_fixture.h"

using namespace NQRVHLX20;
using smarttest::Disk;
using smarttest::machine;

namespace {

// The committed instances, by class, as the plug-in handed them over.
typedef std::vector<std::string> commitList;

// Forwards to a real instance and notes its commit.
class NotedInstance : public ICIMInstance {
public:
    NotedInstance(boost::shared_ptr<ICIMInstance> real, std::string className, commitList& commits)
        : m_real(std::move(real)), m_className(std::move(className)), m_commits(commits) {}
    void Commit(TCIMContext context) override {
        m_commits.push_back(m_className);
        m_real->Commit(context);
    }
    TCIMReference GetReference(TCIMContext context) override { return m_real->GetReference(context); }
    boost::shared_ptr<ICIMClass> GetClass(TCIMContext context) override { return m_real->GetClass(context); }
    boost::shared_ptr<ICIMProperty> GetProperty(const std::string& name, TCIMContext context) override {
        return m_real->GetProperty(name, context);
    }
    void SetProperty(const std::string& name, const TCIMValue& value, TCIMContext context) override {
        m_real->SetProperty(name, value, context);
    }

private:
    boost::shared_ptr<ICIMInstance> m_real;
    std::string m_className;
    commitList& m_commits;
};

// The host's namespace with one class missing and, for another class, no
// instance made on its first CreateInstance.
class GappyNamespace : public ICIMNamespace {
public:
    GappyNamespace(boost::shared_ptr<ICIMNamespace> real, std::string missingClass, std::string noFirstInstance)
        : m_real(std::move(real)), m_missing(std::move(missingClass)), m_noFirstInstance(std::move(noFirstInstance)) {}

    boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TCIMContext context) override;

    commitList commits;
    std::map<std::string, int> created;
    boost::shared_ptr<ICIMNamespace> m_real;
    std::string m_missing;
    std::string m_noFirstInstance;
};

class GappyClass : public ICIMClass {
public:
    GappyClass(boost::shared_ptr<ICIMClass> real, GappyNamespace& owner) : m_real(std::move(real)), m_owner(owner) {}
    std::string GetName(TCIMContext context) override { return m_real->GetName(context); }
    void EnumeratePropertyDecls(TCIMEnumCallback<ICIMPropertyDecl> callback, TCIMContext context) override {
        m_real->EnumeratePropertyDecls(callback, context);
    }
    boost::shared_ptr<ICIMInstance> CreateInstance(TCIMContext context) override {
        const std::string name = GetName(TCIMContext());
        if (m_owner.created[name]++ == 0 && name == m_owner.m_noFirstInstance) return {};
        return boost::shared_ptr<ICIMInstance>(new NotedInstance(m_real->CreateInstance(context), name, m_owner.commits));
    }
    void EnumerateInstances(TCIMEnumCallback<ICIMInstance> callback, bool deep, TCIMContext context) override {
        m_real->EnumerateInstances(callback, deep, context);
    }

private:
    boost::shared_ptr<ICIMClass> m_real;
    GappyNamespace& m_owner;
};

boost::shared_ptr<ICIMClass> GappyNamespace::GetClass(const std::string& name, TCIMContext context) {
    if (name == m_missing) return {};
    return boost::shared_ptr<ICIMClass>(new GappyClass(m_real->GetClass(name, context), *this));
}

// Two attributes, two records of five commands each.
const char kDisk[] = R"({"serial": "GAP", "attributes": [{"id": 5}, {"id": 9}],
    "errorLog": {"index": 2, "count": 2, "structures": [{"slot": 0, "error": {"errorReg": 1}},
                                                        {"slot": 1, "error": {"errorReg": 1}}]}})";

struct GapCase {
    const char* missingClass;
    const char* noFirstInstance;
    const char* requested;
    std::size_t commits;
    const char* levelOneLine;
};

class HostGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(HostGap, SkipsThatInstanceOnly) {
    const GapCase& c = GetParam();
    varnok::test::World world(machine({Disk{kDisk}}));
    boost::shared_ptr<GappyNamespace> gappy(
        new GappyNamespace(world.host.dataNamespace(), c.missingClass, c.noFirstInstance));
    const cimClassList classes = {world.host.dataNamespace()->GetClass(c.requested, TCIMContext())};
    ASSERT_TRUE(classes[0]);
    world.plugin->collectIDESMARTData(gappy, classes);

    EXPECT_EQ(gappy->commits, commitList(c.commits, c.requested));
    EXPECT_TRUE(world.logged("Got log, parsing..."));
    const std::vector<std::string> errors = world.log(1);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], c.levelOneLine);
    EXPECT_EQ(world.machine->openHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostGap,
    ::testing::Values(
        GapCase{"QRVSG_IDESMARTErrorLog", "", "QRVSG_IDESMARTAttrib", 2,
                "The host knows no class QRVSG_IDESMARTErrorLog; instance skipped"},
        GapCase{"QRVSG_IDESMARTErrorLog", "", "QRVSG_IDESMARTError", 2,
                "The host knows no class QRVSG_IDESMARTErrorLog; instance skipped"},
        GapCase{"QRVSG_IDESMARTErrorLog", "", "QRVSG_IDESMARTRecordInLog", 0,
                "The host knows no class QRVSG_IDESMARTErrorLog; instance skipped"},
        GapCase{"QRVSG_IDESMARTError", "", "QRVSG_IDESMARTErrorCmdData", 10,
                "The host knows no class QRVSG_IDESMARTError; instance skipped"},
        GapCase{"", "QRVSG_IDESMARTAttrib", "QRVSG_IDESMARTAttrib", 1,
                "The host created no instance of QRVSG_IDESMARTAttrib; instance skipped"},
        GapCase{"", "QRVSG_IDESMARTErrorLog", "QRVSG_IDESMARTErrorLog", 0,
                "The host created no instance of QRVSG_IDESMARTErrorLog; instance skipped"},
        GapCase{"", "QRVSG_IDESMARTErrorCmdData", "QRVSG_IDESMARTLogCmdData", 9,
                "The host created no instance of QRVSG_IDESMARTErrorCmdData; instance skipped"},
        GapCase{"", "QRVSG_IDESMARTError", "QRVSG_IDESMARTRecordInLog", 1,
                "The host created no instance of QRVSG_IDESMARTError; instance skipped"}));

}  // namespace
