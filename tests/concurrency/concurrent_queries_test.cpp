// Queries from several host threads at once on one simulated machine, as a
// host that runs queries in parallel makes them. Each thread must get what
// a query made alone gets, and no handle may stay open. Built under
// ThreadSanitizer too (scripts/test.sh), which reports any race on the way.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/output.h"
#include "collector/served_classes.h"
#include "tests/support/world.h"

namespace {

std::string sampleMachine() {
    std::ifstream in(std::string(VARNOK_SOURCE_DIR) + "/machines/sample.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string document(varnok::test::World& world, const std::string& className) {
    std::ostringstream json;
    varnok::cli::writeJson(json, className, world.query(className));
    return json.str();
}

TEST(ConcurrentQueries, EightThreadsGetWhatOneThreadGets) {
    varnok::test::World world(sampleMachine());
    const std::vector<std::string>& classes = varnok::collector::servedClasses();
    std::map<std::string, std::string> alone;
    for (const std::string& name : classes)
        alone[name] = document(world, name);
    ASSERT_EQ(world.machine->openHandleCount(), 0u);

    constexpr std::size_t kThreads = 8;
    std::vector<std::vector<std::string> > differing(kThreads);
    std::atomic<std::size_t> started{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // All start together, each with another class first.
            ++started;
            while (started.load() < kThreads)
                std::this_thread::yield();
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
    std::string open;
    for (const std::string& line : world.machine->openHandleDescriptions())
        open += "\n  " + line;
    EXPECT_EQ(world.machine->openHandleCount(), 0u) << open;
}

}  // namespace
