// The collector's sources build for MSVC: cmake/windows-abi.cmake compiles
// each of them for x86_64-pc-windows-msvc with GNU extensions and
// variable-length arrays as errors. What clang accepts there but MSVC
// does not (attributes, builtins, typeof in GCC's spelling) is found here,
// in every line of our own that the MSVC build compiles: the preprocessed
// sources (NAME.ii) say which lines of which files those are, so a
// construct kept behind a condition for the compilers that have it is left
// alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "tests/abi/abi_files.h"

namespace {

// file -> the line numbers of it that the MSVC build compiles.
using compiledLines = std::map<std::string, std::set<int> >;

// Reads the line markers of a preprocessed source ("# LINE "FILE" FLAGS"):
// every other line of the output is the next line of the current file.
void addCompiledLines(const std::string& preprocessed, compiledLines& into) {
    std::string file;
    int line = 0;
    for (const std::string& text : abicheck::lines(preprocessed)) {
        // A marker: "# LINE "FILE" FLAGS".
        if (text.rfind("# ", 0) == 0 && text.size() > 2 && text[2] >= '0' && text[2] <= '9') {
            const std::size_t open = text.find(" \"", 2), close = open == std::string::npos ? open : text.find('"', open + 2);
            if (close != std::string::npos) {
                file = std::filesystem::path(text.substr(open + 2, close - open - 2)).lexically_normal().string();
                line = std::stoi(text.substr(2, open - 2));
                continue;
            }
        }
        if (text.find_first_not_of(" \t") != std::string::npos)
            into[file].insert(line);
        ++line;
    }
}

// Whether a file is ours and part of the collector's build (not a test or
// a stand-in header).
bool isProductFile(const std::string& file, const std::string& sourceDir = VARNOK_SOURCE_DIR) {
    const std::string root = std::filesystem::path(sourceDir).lexically_normal().string() + "/";
    return file.rfind(root, 0) == 0 && file.compare(root.size(), 6, "tests/") != 0;
}

// The construct of GCC (and clang) that MSVC does not know in a line of
// code, as written, or "".
std::string gccOnlyConstruct(const std::string& code) {
    static const std::set<std::string> kWords = {"__attribute__", "typeof", "__typeof__", "__typeof", "__int128",
                                                 "__extension__", "__asm__", "__PRETTY_FUNCTION__", "__label__"};
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t at = 0; at < code.size();) {
        if (!isWordChar(code[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < code.size() && isWordChar(code[end]))
            ++end;
        const std::string word = code.substr(at, end - at);
        if (kWords.count(word) || word.rfind("__builtin_", 0) == 0)
            return word;
        at = end;
    }
    return "";
}

std::string gccOnlyConstructs(const compiledLines& compiled, const std::string& sourceDir = VARNOK_SOURCE_DIR) {
    std::string found;
    for (const auto& file : compiled) {
        if (!isProductFile(file.first, sourceDir))
            continue;
        const std::vector<std::string> text = abicheck::lines(abicheck::readText(file.first));
        for (int line : file.second) {
            if (line < 1 || line > static_cast<int>(text.size()))
                continue;
            std::string code = text[line - 1];
            const std::size_t comment = code.find("//");
            if (comment != std::string::npos)
                code.erase(comment);
            const std::string construct = gccOnlyConstruct(code);
            if (!construct.empty())
                found += "\n  " + file.first + ":" + std::to_string(line) + ": " + construct;
        }
    }
    return found;
}

compiledLines msvcCompiledLines() {
    compiledLines compiled;
    for (const std::string& object : abicheck::lines(abicheck::readText(abicheck::abiPath("plugin_objects.txt")))) {
        if (object.empty())
            continue;
        addCompiledLines(abicheck::readText(object.substr(0, object.size() - 4) + ".ii"), compiled);
    }
    return compiled;
}

TEST(PortableSource, NoLineTheMsvcBuildCompilesUsesAConstructOfGccAlone) {
    const compiledLines compiled = msvcCompiledLines();
    // The build covers the collector: its entry, its rooms, the host
    // interfaces and the Windows declarations of os/.
    std::set<std::string> rooms;
    for (const auto& file : compiled)
        if (isProductFile(file.first))
            rooms.insert(std::filesystem::path(file.first).parent_path().filename().string());
    for (const char* room : {"plugin", "device", "sense", "smart", "assoc", "collector", "wire", "hostapi", "os"})
        EXPECT_TRUE(rooms.count(room)) << room << "/ is not among the files the MSVC build compiles";
    EXPECT_EQ(gccOnlyConstructs(compiled), "");
}

// The scan itself, on a source of its own: a construct in a line the build
// compiles is found, in a comment or a line the build leaves out it is not,
// nor anywhere in a test.
TEST(PortableSource, TheScanFindsWhatTheBuildCompilesAlone) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("varnok-portable-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "device");
    std::filesystem::create_directories(root / "tests");
    const std::string source = (root / "device" / "probe.cpp").string();
    {
        std::ofstream out(source);
        out << "#ifndef _WIN32\n"
               "__attribute__((constructor)) static void attach() {}\n"
               "#endif\n"
               "int width(unsigned v) { return __builtin_popcount(v); }  // __attribute__ in a comment\n"
               "typeof(1) n = 1;\n";
    }
    {
        std::ofstream out(root / "tests" / "probe.cpp");
        out << "__attribute__((unused)) int x;\n";
    }
    compiledLines compiled;
    compiled[source] = {4, 5};  // the MSVC build skips lines 1 to 3
    compiled[(root / "tests" / "probe.cpp").string()] = {1};
    const std::string found = gccOnlyConstructs(compiled, root.string());
    std::filesystem::remove_all(root);
    EXPECT_EQ(found, "\n  " + source + ":4: __builtin_popcount\n  " + source + ":5: typeof");
}

}  // namespace
