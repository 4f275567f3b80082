// The one reading of a SCSI answer that the collector, the capture and the
// Linux machine share: sense codes of both formats, the conditions worth a
// second attempt, the descriptor search, and the classification itself; and
// the UTF-8 check every reader of untrusted text uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wire/scsi.h"
#include "wire/utf8.h"

namespace varnok::wiretest {
namespace {

namespace scsi = wire::scsi;
typedef std::vector<std::uint8_t> Bytes;

struct SenseCase {
    const char* name;
    Bytes sense;
    scsi::SenseCodes codes;  // as senseCodes reads them
    scsi::SenseCodes fixed;  // as fixedSenseCodes reads them
};

class SenseCodeReading : public ::testing::TestWithParam<SenseCase> {};

TEST_P(SenseCodeReading, ReadsEachFormatAtItsOwnPlaces) {
    const SenseCase& c = GetParam();
    EXPECT_EQ(scsi::senseCodes(c.sense.data(), c.sense.size()), c.codes);
    EXPECT_EQ(scsi::fixedSenseCodes(c.sense.data(), c.sense.size()), c.fixed);
}

Bytes descriptorSense(std::uint8_t responseCode, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    Bytes sense(8, 0);
    sense[0] = responseCode;
    sense[1] = key;
    sense[2] = asc;
    sense[3] = ascq;
    return sense;
}

INSTANTIATE_TEST_SUITE_P(
    Sense, SenseCodeReading,
    ::testing::Values(
        SenseCase{"fixed_current", scsi::fixedSense(0x3, 0x11, 0x01), {0x3, 0x11, 0x01}, {0x3, 0x11, 0x01}},
        // Flags beside the key (FILEMARK, EOM, ILI) and a deferred response code.
        SenseCase{"fixed_deferred_with_flags",
                  [] { Bytes s = scsi::fixedSense(0x6, 0x28, 0); s[0] = 0x71; s[2] |= 0xE0; return s; }(),
                  {0x6, 0x28, 0x00}, {0x6, 0x28, 0x00}},
        // Read as fixed format, descriptor sense gives its ASC's low bits as the key.
        SenseCase{"descriptor_current", descriptorSense(0x72, 0x5, 0x24, 0x00), {0x5, 0x24, 0x00}, {0x4, 0, 0}},
        SenseCase{"descriptor_deferred_valid_bit", descriptorSense(0xF3, 0x2, 0x04, 0x01), {0x2, 0x04, 0x01},
                  {0x4, 0, 0}},
        // Bytes past those given read as zero, never from beyond them.
        SenseCase{"fixed_cut_before_asc", Bytes{0x70, 0, 0x6, 0, 0, 0, 0, 10, 0, 0, 0, 0}, {0x6, 0, 0}, {0x6, 0, 0}},
        SenseCase{"descriptor_two_bytes", Bytes{0x72, 0x5}, {0x5, 0, 0}, {0, 0, 0}},
        SenseCase{"none", Bytes{}, {0, 0, 0}, {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PassingCondition, IsUnitAttentionOrOneOfThreeCodePairsWhateverTheKey) {
    EXPECT_TRUE(scsi::passingCondition({scsi::kUnitAttention, 0x29, 0x00}));
    EXPECT_TRUE(scsi::passingCondition({0x2, 0x04, 0x01}));
    EXPECT_TRUE(scsi::passingCondition({0x3, 0x04, 0x02}));
    EXPECT_TRUE(scsi::passingCondition({0x0, 0x28, 0x00}));
    EXPECT_FALSE(scsi::passingCondition({0x2, 0x04, 0x03}));  // manual intervention required
    EXPECT_FALSE(scsi::passingCondition({0x2, 0x28, 0x01}));
    EXPECT_FALSE(scsi::passingCondition({scsi::kIllegalRequest, scsi::kInvalidFieldInCdb, 0}));
}

TEST(SenseDescriptor, FindsTheTypeWithinTheStatedLengthOnly) {
    // Header, a 4-byte descriptor of type 00h, a 14-byte one of type 09h.
    Bytes sense = descriptorSense(0x72, 0x1, 0x00, 0x1D);
    sense[7] = 4 + 14;
    sense.insert(sense.end(), {0x00, 0x02, 0xAA, 0xBB});
    Bytes status(14, 0);
    status[0] = 0x09;
    status[1] = 12;
    status[13] = 0x50;
    sense.insert(sense.end(), status.begin(), status.end());

    const std::uint8_t* found = scsi::senseDescriptor(sense.data(), sense.size(), 0x09, 14);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found - sense.data(), 12);
    EXPECT_EQ(found[13], 0x50);
    EXPECT_EQ(scsi::senseDescriptor(sense.data(), sense.size(), 0x09, 15), nullptr);
    EXPECT_EQ(scsi::senseDescriptor(sense.data(), sense.size(), 0x03, 2), nullptr);

    // The additional length cuts the second descriptor short; so do the bytes given.
    Bytes stated = sense;
    stated[7] = 4 + 13;
    EXPECT_EQ(scsi::senseDescriptor(stated.data(), stated.size(), 0x09, 14), nullptr);
    EXPECT_EQ(scsi::senseDescriptor(sense.data(), sense.size() - 1, 0x09, 14), nullptr);

    // Fixed-format sense holds no descriptors, whatever its bytes.
    Bytes fixed = sense;
    fixed[0] = 0x70;
    EXPECT_EQ(scsi::senseDescriptor(fixed.data(), fixed.size(), 0x09, 14), nullptr);
}

TEST(AnswerClassification, SeparatesGoodCheckConditionOtherStatusAndNoAnswer) {
    const Bytes sense = descriptorSense(0x72, 0x6, 0x29, 0x00);
    scsi::Answer answer = scsi::classify(true, scsi::kGood, sense.data(), sense.size());
    EXPECT_EQ(answer.kind, scsi::AnswerKind::Good);
    EXPECT_EQ(answer.sense, scsi::SenseCodes());  // sense beside GOOD means nothing

    answer = scsi::classify(true, scsi::kCheckCondition, sense.data(), sense.size());
    EXPECT_EQ(answer.kind, scsi::AnswerKind::CheckCondition);
    EXPECT_EQ(answer.sense, (scsi::SenseCodes{0x6, 0x29, 0x00}));

    answer = scsi::classify(true, 0x08, nullptr, 0);  // BUSY
    EXPECT_EQ(answer.kind, scsi::AnswerKind::OtherStatus);
    EXPECT_EQ(answer.status, 0x08);

    answer = scsi::classify(false, scsi::kCheckCondition, sense.data(), sense.size());
    EXPECT_EQ(answer.kind, scsi::AnswerKind::NotCompleted);
}

TEST(Utf8Sequence, AcceptsWholeWellFormedSequencesOnly) {
    struct Case {
        std::string bytes;
        std::size_t length;
    };
    const Case cases[] = {
        {"A", 1},
        {"\xC3\xA9", 2},
        {"\xE2\x82\xAC", 3},
        {"\xF0\x9F\x92\xBE", 4},
        {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
        {"\x80", 0},              // a continuation byte alone
        {"\xC0\xAF", 0},          // overlong
        {"\xC1\xBF", 0},
        {"\xE0\x9F\xBF", 0},      // overlong three-byte form
        {"\xED\xA0\x80", 0},      // a surrogate
        {"\xF0\x8F\xBF\xBF", 0},  // overlong four-byte form
        {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"\xE2\x82", 0},          // cut short
        {"\xE2\x28\xAC", 0},      // a second byte that does not continue
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wire::utf8Sequence(c.bytes, 0), c.length) << ::testing::PrintToString(c.bytes);
        // Followed by more text, the sequence's length is the same.
        EXPECT_EQ(wire::utf8Sequence(c.bytes + "xyz", 0), c.length) << ::testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace varnok::wiretest
