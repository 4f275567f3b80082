// Queries from several host threads at once on one simulated machine, as a
// host that runs queries in parallel makes them. Each thread must get what
// a query made alone gets, the machine's call record and virtual clock must
// count every call of every thread, and no handle may stay open. Built under
// ThreadSanitizer too (scripts/test.sh), which reports any race on the way.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "cli/session.h"
#include "collector/served_classes.h"
#include "tests/support/world.h"

namespace {

std::string sampleMachine() {
    std::ifstream in(std::string(VARNOK_SOURCE_DIR) + "/machines/sample.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample machine, with one page of the LTO-4 drive that answers UNIT
// ATTENTION every time: each query of it waits through the retries, so the
// threads share the fault counters and the virtual clock too.
std::string machineWithRetries() {
    nlohmann::json machine = nlohmann::json::parse(sampleMachine());
    for (nlohmann::json& adapter : machine["adapters"])
        for (nlohmann::json& unit : adapter["units"])
            if (unit["id"] == "lto4")
                unit["faults"] = nlohmann::json::array(
                    {{{"command", "logSense"}, {"page", 6}, {"status", 2}, {"sense", {6, 0x29, 0}}}});
    return machine.dump();
}

std::string document(varnok::test::World& world, const std::string& className) {
    std::ostringstream json;
    varnok::cli::writeJson(json, className, world.query(className));
    return json.str();
}

TEST(ConcurrentQueries, EightThreadsGetWhatOneThreadGets) {
    varnok::test::World world(machineWithRetries());
    const std::vector<std::string>& classes = varnok::collector::servedClasses();
    // Once through first: what happens once per process (the pass-through
    // driver check) is behind us, so that every later pass sends the same calls.
    for (const std::string& name : classes)
        document(world, name);
    world.machine->clearCalls();
    const std::uint64_t clockBefore = world.machine->clockMs();

    std::map<std::string, std::string> alone;
    for (const std::string& name : classes)
        alone[name] = document(world, name);
    ASSERT_EQ(world.machine->openHandleCount(), 0u);
    const std::size_t callsPerPass = world.machine->calls().size();
    const std::uint64_t clockPerPass = world.machine->clockMs() - clockBefore;
    ASSERT_GT(clockPerPass, 0u) << "the fixture's retries no longer wait";
    world.machine->clearCalls();

    constexpr std::size_t kThreads = 8;
    constexpr std::size_t kRounds = 4;
    std::vector<std::vector<std::string> > differing(kThreads);
    std::atomic<std::size_t> started{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // All start together, each with another class first.
            ++started;
            while (started.load() < kThreads)
                std::this_thread::yield();
            for (std::size_t round = 0; round < kRounds; ++round)
                for (std::size_t i = 0; i < classes.size(); ++i) {
                    const std::string& name = classes[(i + t * 3) % classes.size()];
                    if (document(world, name) != alone.at(name))
                        differing[t].push_back(name);
                }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (std::size_t t = 0; t < kThreads; ++t) {
        std::string names;
        for (const std::string& name : differing[t])
            names += " " + name;
        EXPECT_TRUE(differing[t].empty()) << "thread " << t << " got other results for" << names;
    }
    // No call lost from the record, no Sleep lost from the clock.
    const std::size_t passes = kThreads * kRounds;
    EXPECT_EQ(world.machine->calls().size(), passes * callsPerPass);
    EXPECT_EQ(world.machine->clockMs() - clockBefore, (passes + 1) * clockPerPass);
    std::string open;
    for (const std::string& line : world.machine->openHandleDescriptions())
        open += "\n  " + line;
    EXPECT_EQ(world.machine->openHandleCount(), 0u) << open;
}

// The built-in schema as varnok loads it, with the files of the vendor page
// classes not read yet: the threads that need them first read them at once.
TEST(ConcurrentQueries, EightThreadsReadTheDeferredSchemaFilesOnceAndAlike) {
    const std::vector<std::string>& classes = varnok::collector::servedClasses();
    std::map<std::string, std::string> alone;
    std::vector<std::string> classNames;
    {
        varnok::test::World world(sampleMachine());
        for (const std::string& name : classes)
            document(world, name);  // what happens once per process, first
        for (const std::string& name : classes)
            alone[name] = document(world, name);
        classNames = world.host.classNames();
    }
    varnok::test::World world(varnok::cli::loadBuiltInSchema, sampleMachine());
    constexpr std::size_t kThreads = 8;
    std::vector<std::vector<std::string> > differing(kThreads);
    std::atomic<std::size_t> started{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++started;
            while (started.load() < kThreads)
                std::this_thread::yield();
            // Half of them look a vendor class up, the others query the
            // class of all pages, whose subclasses they are.
            if (t % 2 ? !world.host.hasClass("QRVSG_DDS6SensePageData")
                      : world.query("QRVSG_SCSISensePageData").failed)
                differing[t].push_back("the first lookup");
            for (std::size_t i = 0; i < classes.size(); ++i) {
                const std::string& name = classes[(i + t * 5) % classes.size()];
                if (document(world, name) != alone.at(name))
                    differing[t].push_back(name);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < kThreads; ++t) {
        std::string names;
        for (const std::string& name : differing[t])
            names += " " + name;
        EXPECT_TRUE(differing[t].empty()) << "thread " << t << " got other results for" << names;
    }
    EXPECT_EQ(world.host.classNames(), classNames);
}

}  // namespace
