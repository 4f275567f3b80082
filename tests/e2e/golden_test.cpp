// Every served class queried on the built-in sample machine, compared byte
// for byte with the reviewed output in tests/golden/. After a deliberate
// change, regenerate with scripts/update-golden.sh and review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

namespace {

const char* const kServedClasses[] = {
    "QRVSG_SCSISenseRawData",           "QRVSG_LTO4SensePageData",
    "QRVSG_DDS4SensePageData",          "QRVSG_DDS5SensePageData",
    "QRVSG_DDS6SensePageData",          "QRVSG_VS160SensePageData",
    "QRVSG_QuantumSensePageData",       "QRVSG_GoVaultSensePageData",
    "QRVSG_RDXUSBSensePageData",        "QRVSG_IDESMARTAttrib",
    "QRVSG_IDESMARTErrorLog",           "QRVSG_IDESMARTRecordInLog",
    "QRVSG_IDESMARTError",              "QRVSG_IDESMARTErrorCmdData",
    "QRVSG_IDESMARTLogCmdData",         "QRVSG_SCSISensePageDataForDevice",
    "QRVSG_IDESMARTUseOfMessageLog",    "QRVSG_IDESMARTElementStatisticalData",
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class GoldenQuery : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenQuery, SampleMachineOutputIsTheReviewedOne) {
    const std::string className = GetParam();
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

INSTANTIATE_TEST_SUITE_P(ServedClasses, GoldenQuery, ::testing::ValuesIn(kServedClasses),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
