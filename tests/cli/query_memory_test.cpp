// A query's output is written as its instances are committed, never held
// whole: on a machine of a thousand disks, a query that writes megabytes
// peaks less than twice its output above a query of the same walk that
// writes little, in every format (the peak resident memory of the child
// process, against what reached its standard output). Held whole, the
// instances and the document took four to six times the output. The same
// holds for an association of the attributes with their disks, whose
// builder holds every attribute instance while it pairs them: the host
// keeps an instance's values packed.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/exec_varnok.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARNOK_MEMORY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VARNOK_MEMORY_SANITIZED 1
#endif
#endif

using json = nlohmann::ordered_json;

// The sample machine with its first ATA disk copied count times, sixteen
// to an adapter, each with its own serial number.
json manyDisks(unsigned count) {
    std::ifstream in(std::string(VARNOK_SOURCE_DIR) + "/machines/sample.json");
    const json sample = json::parse(in);
    json disk;
    for (const json& adapter : sample.at("adapters"))
        for (const json& unit : adapter.at("units"))
            if (unit.at("id") == "disk0")
                disk = unit;
    json machine = sample;
    machine["adapters"] = json::array();
    machine["setupClasses"] = {{"tapedrive", json::array()}, {"diskdrive", json::array()}};
    machine["hostInstances"] = {{"QRVSG_ATADevice", json::array()}};
    json adapter;
    for (unsigned i = 0; i < count; ++i) {
        if (i % 16 == 0)
            adapter = {{"port", 2 + i / 16}, {"busType", 3}, {"units", json::array()}};
        json unit = disk;
        char serial[32];
        std::snprintf(serial, sizeof serial, "QRV-M%06u", i);
        unit["id"] = std::string("d") + std::to_string(i);
        unit["bus"] = 0;
        unit["target"] = i % 16;
        unit["lun"] = 0;
        unit["ata"]["serial"] = serial;
        adapter["units"].push_back(unit);
        machine["setupClasses"]["diskdrive"].push_back({{"unit", unit["id"]}});
        machine["hostInstances"]["QRVSG_ATADevice"].push_back({{"serialNum", serial}, {"model", "QRV Disk"}});
        if (i % 16 == 15 || i + 1 == count)
            machine["adapters"].push_back(adapter);
    }
    return machine;
}

struct ChildRun {
    int status = -1;
    std::size_t outBytes = 0;  // what reached standard output
    long peakKiB = 0;          // the child's peak resident memory
};

// Whether the file holds one JSON text, checked in a child process: a child
// forked later starts with what this process holds, and its peak counts
// from the fork.
bool holdsJson(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::ifstream in(path, std::ios::binary);
        ::_exit(in && json::accept(in) ? 0 : 1);
    }
    int raw = 0;
    ::waitpid(child, &raw, 0);
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

// Runs varnok with arguments, its standard output written to outPath, its
// standard error dropped.
ChildRun runVarnok(const std::vector<std::string>& arguments, const std::string& outPath) {
    ChildRun run;
    const pid_t child = ::fork();
    if (child == 0) {
        std::FILE* out = std::fopen(outPath.c_str(), "wb");
        std::FILE* null = std::fopen("/dev/null", "w");
        if (!out || !null)
            ::_exit(127);
        ::dup2(::fileno(out), 1);
        ::dup2(::fileno(null), 2);
        ::alarm(120);  // a run that hangs fails the test
        varnok::test::execVarnok(arguments);
    }
    int raw = 0;
    rusage usage{};
    ::wait4(child, &raw, 0, &usage);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.peakKiB = usage.ru_maxrss;
    std::error_code error;
    const auto size = std::filesystem::file_size(outPath, error);
    run.outBytes = error ? 0 : static_cast<std::size_t>(size);
    return run;
}

// Writes the machine of manyDisks(count) to path from a child process: the
// test process stays as small as it was, and so does what a child forked
// from it starts with (its peak counts from the fork).
bool writeMachine(const std::string& path, unsigned count) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::ofstream out(path, std::ios::binary);
        out << manyDisks(count).dump();
        out.close();
        ::_exit(out ? 0 : 1);
    }
    int raw = 0;
    ::waitpid(child, &raw, 0);
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

TEST(QueryMemory, OutputAddsLessThanTwiceItsSizeToThePeak) {
#ifdef VARNOK_MEMORY_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are no measure of the program's own";
#endif
    const std::string path =
        std::filesystem::temp_directory_path() / ("varnok-memory-" + std::to_string(::getpid()) + ".json");
    ASSERT_TRUE(writeMachine(path, 1024));
    // The same SMART walk over the same machine, with one small instance
    // per disk committed: what the machine and the walk take.
    const std::string outPath = path + ".out";
    const ChildRun walk = runVarnok({"query", "QRVSG_IDESMARTErrorLog", "--machine", path, "--format", "json"}, outPath);
    ASSERT_EQ(walk.status, 0);
    // The attributes themselves, and their association with the disks: the
    // association's builder holds every attribute instance while it pairs
    // them, so its peak carries them beside the output.
    for (const char* className : {"QRVSG_IDESMARTAttrib", "QRVSG_IDESMARTElementStatisticalData"}) {
        for (const char* format : {"json", "table", "mof"}) {
            const std::string what = std::string(className) + " " + format;
            const bool isJson = std::string(format) == "json";
            const ChildRun run = runVarnok({"query", className, "--machine", path, "--format", format}, outPath);
            EXPECT_EQ(run.status, 0) << what;
            // Thirteen attributes of each disk: megabytes in every format,
            // five times what the walk writes.
            EXPECT_GT(run.outBytes, std::size_t(2) << 20) << what;
            EXPECT_GT(run.outBytes, 5 * walk.outBytes) << what;
            if (isJson) {
                EXPECT_TRUE(holdsJson(outPath)) << what;
            }
            const double added = (double(run.peakKiB) - double(walk.peakKiB)) * 1024;
            EXPECT_LE(added, 2.0 * double(run.outBytes))
                << what << ": peak " << run.peakKiB << " KiB against the walk's " << walk.peakKiB << " KiB for "
                << run.outBytes << " bytes of output";
        }
    }
    std::filesystem::remove(path);
    std::filesystem::remove(outPath);
}

}  // namespace
