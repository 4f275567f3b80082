// The varnok command line, arguments of any kind (NUL separates them), run in
// this process as main runs it. Every run ends with status 0, 1 or 2 (health:
// 0, 2 or its verdict bits), and status 2 means one line on stderr and
// nothing on stdout. The run happens in
// a directory of its own, with a small machine, a schema, a FIFO and a
// directory to name; arguments with a slash are skipped, so no other file
// is read or written.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/session.h"
#include "host/host.h"
#include "fuzz/fuzz_world.h"

namespace {

const char* const kFixtures[] = {"m.json", "s.mof", "fifo", "dir"};

// The directory the runs happen in, removed when the process ends.
struct RunDirectory {
    RunDirectory() {
        char pattern[] = "/tmp/varnok-fuzz-cli-XXXXXX";
        if (!::mkdtemp(pattern) || ::chdir(pattern) != 0)
            varnok::fuzz::finding("no directory to run in");
        path = pattern;
    }
    ~RunDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Each dlopen and dlclose of the plug-in leaves the sanitizer runtime holding
// memory, which over millions of runs is all there is. Under libFuzzer the
// plug-in stays loaded for the whole process: a first host loads it and the
// library is pinned before that host lets it go; every run's host then
// delivers the attach notification to the loaded library.
void keepPluginLoaded() {
#ifdef VARNOK_FUZZ_BUILD
    const std::string path = varnok::cli::pluginLibraryPath();
    varnok::host::Host host;
    host.loadPlugin(path);
    if (!::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
        varnok::fuzz::finding("the plug-in cannot be kept loaded");
#endif
}

void makeFixtures() {
    keepPluginLoaded();
    static RunDirectory directory;
    std::ofstream("m.json") << R"({"adapters": [{"port": 2, "units": [
      {"id": "tape", "target": 5,
       "inquiry": {"peripheral": 1, "vendor": "QRVTAPE", "product": "LTO Gen 4 SCSI", "revision": "H58S"},
       "logPages": [{"page": "0x2e", "parameters": [{"code": 1, "hex": "00"}, {"code": 20, "hex": "01"}]}]}]}],
      "setupClasses": {"tapedrive": [{"unit": "tape"}]}})";
    std::ofstream("s.mof") << "class Fuzz_Base { [Key] string Id; };\nclass Fuzz_Derived : Fuzz_Base { uint8 n; };\n";
    ::mkfifo("fifo", 0600);
    std::filesystem::create_directory("dir");
}

// Removes what a run wrote (a log file, say), keeping the fixtures.
void removeOthers() {
    const std::set<std::string> kept(std::begin(kFixtures), std::end(kFixtures));
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (!kept.count(entry.path().filename().string())) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (makeFixtures(), true);
    (void)ready;
    std::vector<std::string> arguments{"varnok"};
    std::string current;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            // --live would read the devices of the machine running the fuzzer.
            if (current.find('/') != std::string::npos || current.find("live") != std::string::npos ||
                arguments.size() > 16)
                return 0;
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::ostringstream out, err;
    const int status = varnok::cli::run(static_cast<int>(arguments.size()), argv.data(), out, err);
    removeOthers();
    // health adds up its verdict bits (4 WARNING, 8 FAILING, 16 UNKNOWN).
    const bool health = std::find(arguments.begin(), arguments.end(), "health") != arguments.end();
    const bool verdicts = health && status > 2 && (status & ~28) == 0;
    if ((status < 0 || status > 2) && !verdicts)
        varnok::fuzz::finding("exit status " + std::to_string(status));
    if (status == 2) {
        const std::string message = err.str();
        if (!out.str().empty())
            varnok::fuzz::finding("status 2 with output on stdout");
        if (message.empty() || message.back() != '\n' || std::count(message.begin(), message.end(), '\n') != 1)
            varnok::fuzz::finding("status 2 without exactly one line on stderr: " + message);
    }
    return 0;
}
