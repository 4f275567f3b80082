// The smoke host of the Windows build: loads the collector DLL through the
// reference host the way a host loads it (LoadLibrary; its DllMain registers
// the plug-in), checks the registration and the identity texts, and runs one
// query of each kind on a machine with no tape drive and no ATA disk.
//
//   varnok_smoke_host SCHEMA_DIR COLLECTOR_DLL
//
// Exit status 0 when every check passed, 1 when one failed (each failure is
// printed), 2 when the arguments are wrong.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

struct queryCase {
    const char* className;
    // Lines the query must log, in this order; other lines may come between.
    std::vector<std::string> expectedLog;
};

const queryCase kQueries[] = {
    {"QRVSG_SCSISenseRawData",
     {"Calling collectSCSISenseData", "Initializing SCSI Tapes Drives ...", "About to get class guids from name",
      "Checking tapes with no device driver...", "Initializing SCSI Disk Drives ...",
      "About to get class guids from name", "Calling collectIDESMARTData"}},
    {"QRVSG_IDESMARTAttrib",
     {"Calling collectSCSISenseData", "Calling collectIDESMARTData", "Retrieving IDE SMART Data ...",
      "About to get class guids from name"}},
    // The association enumerates the host's ATA devices, then the SMART error logs.
    {"QRVSG_IDESMARTUseOfMessageLog",
     {"Calling collectSCSISenseData", "Calling collectIDESMARTData", "Calling collectSCSISenseData",
      "Calling collectIDESMARTData", "Retrieving IDE SMART Data ...", "About to get class guids from name"}},
};

class checkList {
public:
    void pass(const std::string& what) { std::printf("ok: %s\n", what.c_str()); }
    void fail(const std::string& what) {
        std::printf("FAILED: %s\n", what.c_str());
        ++m_failures;
    }
    void expect(bool condition, const std::string& what) { condition ? pass(what) : fail(what); }
    int failures() const { return m_failures; }

private:
    int m_failures = 0;
};

std::vector<std::string> schemaFiles(const std::filesystem::path& directory) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.is_regular_file() && entry.path().extension() == ".mof")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The first expected line not found, in order, in the log; empty if all were.
std::string missingLine(const std::vector<varnok::host::LogLine>& log, const std::vector<std::string>& expected) {
    auto at = log.begin();
    for (const std::string& line : expected) {
        at = std::find_if(at, log.end(), [&](const varnok::host::LogLine& logged) { return logged.text == line; });
        if (at == log.end())
            return line;
        ++at;
    }
    return std::string();
}

void printLog(const std::vector<varnok::host::LogLine>& log) {
    for (const varnok::host::LogLine& line : log)
        std::printf("    [%d] %s\n", line.level, line.text.c_str());
}

void runQuery(varnok::host::Host& host, const queryCase& query, checkList& checks) {
    host.clearLog();
    const varnok::host::QueryOutcome outcome = host.query(query.className);
    const std::vector<varnok::host::LogLine> log = host.logLines();
    const std::string name = query.className;
    const int failuresBefore = checks.failures();

    checks.expect(!outcome.failed, name + ": the query completes" + (outcome.failed ? " (" + outcome.error + ")" : ""));
    checks.expect(outcome.instances.empty(),
                  name + ": no instance (" + std::to_string(outcome.instances.size()) + " committed)");
    const std::string missing = missingLine(log, query.expectedLog);
    checks.expect(missing.empty(), name + ": the log shows the collection steps"
                                       + (missing.empty() ? "" : " (missing: \"" + missing + "\")"));
    const bool errorLogged = std::any_of(log.begin(), log.end(), [](const varnok::host::LogLine& line) {
        return line.level == 0 || line.level == 1;
    });
    checks.expect(!errorLogged, name + ": no error logged");
    if (checks.failures() != failuresBefore) {
        std::printf("  log of %s:\n", query.className);
        printLog(log);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCHEMA_DIR COLLECTOR_DLL\n", argc > 0 ? argv[0] : "varnok_smoke_host");
        return 2;
    }
    checkList checks;
    try {
        varnok::host::Host host;

        const std::vector<std::string> files = schemaFiles(argv[1]);
        for (const std::string& file : files)
            host.loadSchemaFile(file);
        checks.expect(!files.empty(), "schema loaded (" + std::to_string(files.size()) + " files from " + argv[1] + ")");

        host.loadPlugin(argv[2]);
        const std::vector<NQRVHLX20::IPluginCallbacks*> plugins = host.plugins();
        checks.expect(plugins.size() == 1, "one plug-in registered (" + std::to_string(plugins.size()) + ")");
        if (plugins.size() == 1) {
            NQRVHLX20::IPluginCallbacks& plugin = *plugins.front();
            const std::string name = plugin.GetName();
            const std::string version = plugin.GetVersion();
            const std::string secondVersion = plugin.GetSecondVersion();
            checks.expect(name == "Varnok Collector", "GetName is \"" + name + "\"");
            checks.expect(version == "1.0", "GetVersion is \"" + version + "\"");
            checks.expect(secondVersion == "1.0", "GetSecondVersion is \"" + secondVersion + "\"");
        }

        for (const queryCase& query : kQueries)
            runQuery(host, query, checks);
    } catch (const std::exception& error) {
        checks.fail(std::string("stopped by an exception: ") + error.what());
    }

    if (checks.failures() != 0) {
        std::printf("windows smoke: %d check(s) FAILED\n", checks.failures());
        return 1;
    }
    std::printf("windows smoke: every check passed\n");
    return 0;
}
