// A machine whose setup classes hand out no device list: each class walk ends
// at its first index, the query goes on with its next step (the port scan, the
// disk walk, the SMART walk), and it yields what the same machine yields
// without any device in its setup classes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "cli/session.h"
#include "collector/served_classes.h"
#include "tests/support/world.h"

namespace {

// The sample machine with its DAT160 drive unclaimed, so that the port scan
// finds a tape whether or not the tape class can be walked.
nlohmann::json sampleWithUnclaimedTape() {
    std::ifstream in(std::string(VARNOK_SOURCE_DIR) + "/machines/sample.json");
    nlohmann::json machine = nlohmann::json::parse(in);
    for (nlohmann::json& adapter : machine["adapters"])
        for (nlohmann::json& unit : adapter["units"])
            if (unit["id"] == "dat160") unit["claimed"] = false;
    return machine;
}

std::string withoutDeviceLists() {
    nlohmann::json machine = sampleWithUnclaimedTape();
    machine["faults"] = {{"getClassDevsError", 13}};
    return machine.dump();
}

std::string withoutSetupClassDevices() {
    nlohmann::json machine = sampleWithUnclaimedTape();
    machine.erase("setupClasses");
    return machine.dump();
}

// Ends the test process when a query runs far past a normal one, in time or
// in log lines: a walk that never ends fills memory with log lines at once.
class RunawayGuard {
public:
    explicit RunawayGuard(const varnok::test::World& world)
        : m_watch([this, &world] {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
              while (!m_done) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  if (std::chrono::steady_clock::now() > deadline || world.host.logLines().size() > kLineLimit) {
                      std::fprintf(stderr, "the query did not end: over a minute or %zu log lines\n", kLineLimit);
                      std::_Exit(1);
                  }
              }
          }) {}
    ~RunawayGuard() {
        m_done = true;
        m_watch.join();
    }

private:
    // A query of any served class on the sample machine logs under 2000 lines.
    static constexpr std::size_t kLineLimit = 50000;
    std::atomic<bool> m_done{false};
    std::thread m_watch;
};

struct QueryRun {
    std::string json;
    std::size_t instances;
    std::size_t deviceListRequests;
    std::size_t deviceListFailuresLogged;
};

QueryRun queryOn(const std::string& machine, const std::string& className) {
    varnok::test::World world(machine);
    varnok::host::QueryOutcome outcome;
    {
        RunawayGuard guard(world);
        outcome = world.query(className);
    }
    std::ostringstream json;
    varnok::cli::writeJson(json, className, outcome);
    std::size_t requests = 0;
    for (const varnok::sim::SimCall& call : world.machine->calls())
        if (call.api == "SetupDiGetClassDevsA") ++requests;
    std::size_t failures = 0;
    for (const std::string& line : world.log(3))
        if (line.find("Error returned (handle invalid) from call SetupDiGetClassDevs") != std::string::npos) ++failures;
    return QueryRun{json.str(), outcome.instances.size(), requests, failures};
}

class NoDeviceList : public ::testing::TestWithParam<std::string> {};

TEST_P(NoDeviceList, QueryEndsWithTheInstancesOfAMachineWithoutSetupClassDevices) {
    const QueryRun faulty = queryOn(withoutDeviceLists(), GetParam());
    const QueryRun empty = queryOn(withoutSetupClassDevices(), GetParam());
    EXPECT_EQ(faulty.json, empty.json);
}

INSTANTIATE_TEST_SUITE_P(ServedClasses, NoDeviceList, ::testing::ValuesIn(varnok::collector::servedClasses()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(NoDeviceList, EachClassWalkAsksOnceLogsOnceAndTheQueryGoesOn) {
    // The tape walk and the disk walk ask and log once each; the port scan
    // between them still finds the unclaimed tape.
    const QueryRun pages = queryOn(withoutDeviceLists(), "QRVSG_SCSISenseRawData");
    EXPECT_EQ(pages.deviceListRequests, 2u);
    EXPECT_EQ(pages.deviceListFailuresLogged, 2u);
    EXPECT_GT(pages.instances, 0u);
    // The SMART walk asks and logs once.
    const QueryRun attributes = queryOn(withoutDeviceLists(), "QRVSG_IDESMARTAttrib");
    EXPECT_EQ(attributes.deviceListRequests, 1u);
    EXPECT_EQ(attributes.deviceListFailuresLogged, 1u);
    EXPECT_EQ(attributes.instances, 0u);
}

}  // namespace
