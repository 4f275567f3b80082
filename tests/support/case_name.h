// Test names for the rows of a parameterised table, so that a report names
// the case that failed.
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace varnok::test {

// A test name from a case's description: the words capitalised and run
// together, everything but letters, digits and '_' dropped ("no room for the
// sector" -> "NoRoomForTheSector"; "ThreePages" stays as it is).
inline std::string testName(const std::string& description) {
    std::string name;
    bool wordStart = true;
    for (const char c : description) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (!std::isalnum(byte) && c != '_') {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(byte)) : c;
        wordStart = false;
    }
    return name;
}

// The name generator of a table whose rows carry a `name`.
struct caseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return testName(info.param.name);
    }
};

}  // namespace varnok::test
