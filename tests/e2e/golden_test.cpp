// Every served class queried on the built-in sample machine, compared byte
// for byte with the reviewed output in tests/golden/. After a deliberate
// change, regenerate with scripts/update-golden.sh and review the diff.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/wait.h>

#include "collector/served_classes.h"
#include "tests/support/world.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class GoldenQuery : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenQuery, SampleMachineOutputIsTheReviewedOne) {
    const std::string& className = GetParam();
    char directory[] = "/tmp/varnok-golden-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    const std::string output = std::string(directory) + "/out.json";
    const std::string command = std::string(VARNOK_BIN_DIR) + "/varnok query " + className +
                                " --format json --log none >" + output;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string expected = slurp(std::string(VARNOK_SOURCE_DIR) + "/tests/golden/" + className + ".json");
    ASSERT_FALSE(expected.empty()) << "no golden file for " << className;
    EXPECT_EQ(slurp(output), expected);
    std::remove(output.c_str());
    ::rmdir(directory);
}

INSTANTIATE_TEST_SUITE_P(ServedClasses, GoldenQuery, ::testing::ValuesIn(varnok::collector::servedClasses()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The classes `varnok classes` marks as served: the list the regeneration
// script queries.
std::set<std::string> markedByTheCommand() {
    std::set<std::string> marked;
    FILE* pipe = ::popen((std::string(VARNOK_BIN_DIR) + "/varnok classes").c_str(), "r");
    if (pipe == nullptr)
        return marked;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        if (text.rfind("* QRVSG_", 0) == 0)
            marked.insert(text.substr(2, text.find_first_of("\r\n") - 2));
    }
    ::pclose(pipe);
    return marked;
}

// Every class of the schema queried on the sample machine: each class whose
// instances the collector commits must be one the golden run queries, and
// every golden file must belong to a class it queries.
TEST(GoldenRun, CoversEveryClassTheCollectorCommits) {
    const std::vector<std::string>& served = varnok::collector::servedClasses();
    const std::set<std::string> goldenRun(served.begin(), served.end());
    EXPECT_EQ(markedByTheCommand(), goldenRun);

    varnok::test::World world(slurp(std::string(VARNOK_SOURCE_DIR) + "/machines/sample.json"));
    std::set<std::string> committed;
    for (const std::string& className : world.host.classNames()) {
        for (const auto& instance : world.query(className).instances)
            if (world.machine->hostInstances().count(instance->className()) == 0)
                committed.insert(instance->className());
    }
    EXPECT_GE(committed.size(), 10u);
    for (const std::string& className : committed)
        EXPECT_EQ(goldenRun.count(className), 1u) << className << " is committed but not in the golden run";

    for (const auto& entry : std::filesystem::directory_iterator(std::string(VARNOK_SOURCE_DIR) + "/tests/golden"))
        EXPECT_EQ(goldenRun.count(entry.path().stem().string()), 1u) << entry.path() << " belongs to no served class";
}

}  // namespace
