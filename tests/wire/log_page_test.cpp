// The log parameter walk that the decoder, the reports and the simulated
// drives share: what it yields from pages whose stated lengths lie.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wire/log_page.h"

namespace varnok::wiretest {
namespace {

typedef std::vector<std::uint8_t> Bytes;

struct WalkCase {
    const char* name;
    Bytes page;
    std::vector<std::uint16_t> codes;  // the parameters the walk yields, in order
};

class ParameterWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ParameterWalk, YieldsOnlyWholeParameters) {
    const WalkCase& c = GetParam();
    std::vector<std::uint16_t> codes;
    wire::log::forEachParameter(c.page.data(), c.page.size(), [&](const wire::log::Parameter& parameter) {
        ASSERT_LE(parameter.valueOffset + parameter.length, c.page.size());
        codes.push_back(parameter.code);
    });
    EXPECT_EQ(codes, c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ParameterWalk,
    ::testing::Values(
        WalkCase{"two_parameters", {0x02, 0, 0, 11, 0, 1, 0x40, 2, 7, 7, 0x01, 0x02, 0x60, 1, 9}, {0x0001, 0x0102}},
        WalkCase{"header_only", {0x02, 0, 0, 0}, {}},
        WalkCase{"shorter_than_a_header", {0x02, 0}, {}},
        // The page says 200 bytes follow; only the first parameter is there whole.
        WalkCase{"stated_length_beyond_the_bytes", {0x02, 0, 0, 200, 0, 1, 0, 1, 5, 0, 2, 0, 4, 1}, {0x0001}},
        // The stated length ends inside the second parameter's value.
        WalkCase{"stated_length_cuts_a_value", {0x02, 0, 0, 9, 0, 1, 0, 1, 5, 0, 2, 0, 2, 1, 2}, {0x0001}},
        // A parameter length byte of 255 with three value bytes behind it.
        WalkCase{"parameter_longer_than_the_page", {0x02, 0, 0, 7, 0, 3, 0, 255, 1, 2, 3}, {}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST(LogPageBuilder, WritesWhatTheWalkReads) {
    Bytes body;
    wire::log::appendParameter(body, 0x0014, 0x40, {0x01});
    wire::log::appendParameter(body, 0x8001, 0x00, {0xAA, 0xBB, 0xCC});
    const Bytes page = wire::log::page(0x2E, 0x01, static_cast<std::uint16_t>(body.size()), body);
    EXPECT_EQ(page[0], 0x2E | wire::log::kSubpageFormat);
    EXPECT_EQ(page[1], 0x01);
    EXPECT_EQ(wire::log::statedLength(page.data()), page.size());

    std::vector<std::pair<std::uint16_t, Bytes> > read;
    wire::log::forEachParameter(page.data(), page.size(), [&](const wire::log::Parameter& parameter) {
        read.emplace_back(parameter.code, Bytes(page.begin() + static_cast<std::ptrdiff_t>(parameter.valueOffset),
                                                page.begin() + static_cast<std::ptrdiff_t>(parameter.valueOffset +
                                                                                           parameter.length)));
    });
    const std::vector<std::pair<std::uint16_t, Bytes> > written = {{0x0014, {0x01}}, {0x8001, {0xAA, 0xBB, 0xCC}}};
    EXPECT_EQ(read, written);
}

}  // namespace
}  // namespace varnok::wiretest
