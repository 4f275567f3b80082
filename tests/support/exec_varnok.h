// In a forked child of a test: replaces the child with the built varnok and
// the given arguments; a failed exec ends the child with 127.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace varnok::test {

[[noreturn]] inline void execVarnok(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{std::string(VARNOK_BIN_DIR) + "/varnok"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace varnok::test
