// The one-pass search and replacement of known serials against the plain
// way of it, each string in turn searched over the whole buffer and replaced
// (as std::search finds it), on buffers made to hold the hard cases: strings
// that overlap, that are prefixes of one another, that stand at odd offsets,
// swapped two bytes a word, at the end of the buffer, and that an earlier
// replacement makes stand where they did not.
#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "os/capture/replacements.h"

namespace varnok::capture {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string> >;

// Each string in turn over the whole buffer, leftmost first, the search
// going on after what it replaced.
void replacedOneByOne(std::string& buffer, const Pairs& pairs) {
    for (const auto& [from, to] : pairs) {
        if (from.size() < Replacements::kWindow || to.size() != from.size()) continue;
        for (auto at = std::search(buffer.begin(), buffer.end(), from.begin(), from.end()); at != buffer.end();
             at = std::search(at + static_cast<std::ptrdiff_t>(from.size()), buffer.end(), from.begin(), from.end()))
            std::copy(to.begin(), to.end(), at);
    }
}

void replacedInOnePass(std::string& buffer, const Pairs& pairs) {
    Replacements replacements;
    for (const auto& [from, to] : pairs) replacements.add(from, to);
    replacements.replaceIn(buffer);
}

// As the anonymizer sweeps a page: as it is, then swapped two bytes a word
// from an even, then from an odd byte on.
template <typename Replace>
std::string swept(std::string buffer, const Pairs& pairs, Replace replace) {
    for (const std::size_t from : {std::size_t(2), std::size_t(0), std::size_t(1)}) {
        for (std::size_t i = from; from < 2 && i + 1 < buffer.size(); i += 2) std::swap(buffer[i], buffer[i + 1]);
        replace(buffer, pairs);
        for (std::size_t i = from; from < 2 && i + 1 < buffer.size(); i += 2) std::swap(buffer[i], buffer[i + 1]);
    }
    return buffer;
}

std::string swapped(std::string text) {
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) std::swap(text[i], text[i + 1]);
    return text;
}

struct Case {
    const char* name;
    Pairs pairs;
    std::string buffer;
    std::string replaced;  // in one pass over the buffer as it is
};

TEST(Replacements, TheFirstStringInOrderWinsWhereTheyMeet) {
    const std::vector<Case> cases = {
        {"a prefix first", {{"ABCDEF", "111111"}, {"ABCDEFG", "2222222"}}, "xABCDEFGx", "x111111Gx"},
        {"the longer first", {{"ABCDEFG", "2222222"}, {"ABCDEF", "111111"}}, "xABCDEFGx", "x2222222x"},
        {"overlapping, the right one first", {{"CDEFGH", "222222"}, {"ABCDEF", "111111"}}, "ABCDEFGH", "AB222222"},
        {"overlapping itself", {{"AAAAAA", "BBBBBB"}}, "AAAAAAAAAAA", "BBBBBBAAAAA"},
        {"made by an earlier replacement", {{"AAAAAA", "BBBBBB"}, {"BBBCCC", "DDDDDD"}}, "AAAAAACCC", "BBBDDDDDD"},
        {"made by a later one", {{"BBBCCC", "DDDDDD"}, {"AAAAAA", "BBBBBB"}}, "AAAAAACCC", "BBBBBBCCC"},
        {"at the end, and cut off by it", {{"SERIAL", "ANON01"}}, "SERIALxSERIA", "ANON01xSERIA"},
        {"too short or of another length", {{"SHORT", "ANON1"}, {"LONGER", "ANON0001"}}, "SHORT LONGER",
         "SHORT LONGER"},
    };
    for (const Case& c : cases) {
        std::string onePass = c.buffer, oneByOne = c.buffer;
        replacedInOnePass(onePass, c.pairs);
        replacedOneByOne(oneByOne, c.pairs);
        EXPECT_EQ(onePass, c.replaced) << c.name;
        EXPECT_EQ(oneByOne, c.replaced) << c.name;
    }
}

// Serials over a few letters only, so that they overlap, hold one another and
// are made by replacements; planted plain and swapped at any offset.
TEST(Replacements, GeneratedBuffersComeOutAsReplacedOneByOne) {
    std::mt19937 random(20270104);
    auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::string letters = "AN01";
    auto text = [&](std::size_t length) {
        std::string t;
        for (std::size_t i = 0; i < length; ++i) t += letters[below(letters.size())];
        return t;
    };
    std::size_t changed = 0, differentFromOneTurn = 0;
    for (int round = 0; round < 3000; ++round) {
        Pairs pairs;
        const std::size_t count = 1 + below(8);
        while (pairs.size() < count) {
            std::string from;
            switch (below(4)) {
                case 0: from = text(6 + below(5)); break;
                case 1:  // a prefix of another, or another extended
                    if (!pairs.empty()) {
                        from = pairs[below(pairs.size())].first;
                        from = below(2) && from.size() > 6 ? from.substr(0, 6 + below(from.size() - 6))
                                                           : from + text(1 + below(3));
                    }
                    break;
                case 2:  // the end of another and the start of a third: they overlap
                    if (!pairs.empty()) {
                        const std::string& a = pairs[below(pairs.size())].first;
                        from = a.substr(a.size() - 3) + text(3 + below(4));
                    }
                    break;
                default:  // within another's replacement: made by it
                    if (!pairs.empty()) {
                        const std::string& to = pairs[below(pairs.size())].second;
                        from = to.substr(0, 6) + text(below(3));
                    }
            }
            if (from.size() < 6) continue;
            bool known = false;
            for (const auto& pair : pairs) known = known || pair.first == from;
            if (!known) pairs.emplace_back(from, text(from.size()));
        }
        std::string buffer;
        const std::size_t pieces = below(7);
        for (std::size_t i = 0; i < pieces; ++i) {
            const std::string& serial = pairs[below(pairs.size())].first;
            switch (below(4)) {
                case 0: buffer += text(below(4)); break;
                case 1: buffer += serial; break;
                case 2: buffer += std::string(below(2), 'x') + swapped(serial); break;  // at either parity
                default: buffer += serial.substr(0, 1 + below(serial.size()));  // cut short
            }
        }
        if (below(2)) buffer += pairs[below(pairs.size())].first;  // at the end

        std::string onePass = buffer, oneByOne = buffer;
        replacedInOnePass(onePass, pairs);
        replacedOneByOne(oneByOne, pairs);
        ASSERT_EQ(onePass, oneByOne) << "round " << round << " buffer " << buffer;
        const std::string sweptOnePass = swept(buffer, pairs, replacedInOnePass);
        ASSERT_EQ(sweptOnePass, swept(buffer, pairs, replacedOneByOne)) << "round " << round << " buffer " << buffer;
        changed += sweptOnePass != buffer;
        // Where a replacement made or broke a later string, no single turn
        // over the buffer as it was gives the result.
        std::string eachOnOriginal = buffer;
        for (const auto& [from, to] : pairs) {
            std::string one = buffer;
            replacedOneByOne(one, {{from, to}});
            for (std::size_t i = 0; i < one.size(); ++i)
                if (one[i] != buffer[i]) eachOnOriginal[i] = one[i];
        }
        differentFromOneTurn += eachOnOriginal != oneByOne;
    }
    // The generated buffers hold what they are made to hold.
    EXPECT_GT(changed, 1000u);
    EXPECT_GT(differentFromOneTurn, 100u);
}

}  // namespace
}  // namespace varnok::capture
