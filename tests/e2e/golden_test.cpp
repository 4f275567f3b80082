// Every served class queried on the built-in sample machine, compared byte
// for byte with the reviewed output in tests/golden/. After a deliberate
// change, regenerate with scripts/update-golden.sh and review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

#include "cli/session.h"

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

INSTANTIATE_TEST_SUITE_P(ServedClasses, GoldenQuery, ::testing::ValuesIn(varnok::cli::servedClasses()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
