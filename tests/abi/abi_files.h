// What the MSVC-ABI checks read: the files cmake/windows-abi.cmake makes
// with clang (vftable dumps, preprocessed sources, objects) and the
// output of a program they run on them.
#pragma once

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace abicheck {

inline std::string abiPath(const std::string& name) { return std::string(VARNOK_ABI_DIR) + "/" + name; }

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The entry of a dump line "   N | TEXT", or false.
inline bool dumpEntry(const std::string& line, std::string& text) {
    std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || at == 0 || line[at] < '0' || line[at] > '9')
        return false;
    at = line.find_first_not_of("0123456789", at);
    if (at == std::string::npos || line.compare(at, 3, " | ") != 0)
        return false;
    text = line.substr(at + 3);
    return true;
}

// The text between the quotes of "'" that start at from, and where it ends.
inline bool quoted(const std::string& line, std::size_t from, std::string& text, std::size_t& end) {
    if (from >= line.size() || line[from] != '\'')
        return false;
    end = line.find('\'', from + 1);
    if (end == std::string::npos)
        return false;
    text = line.substr(from + 1, end - from - 1);
    ++end;
    return true;
}

// The standard output of a command; a failing command throws.
inline std::string runCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        output.append(buffer, got);
    if (pclose(pipe.release()) != 0)
        throw std::runtime_error(command + " failed");
    return output;
}

}  // namespace abicheck
