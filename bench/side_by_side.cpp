#include "bench/side_by_side.h"

#include <fcntl.h>
#include <signal.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#include "bench/bench_world.h"
#include "bench/samples.h"
#include "tests/linux/linux_fixture.h"

namespace varnok::bench {
namespace {

// Processor time of a finished child, or a negative value when it did not run.
double runOnce(const Command& command) {
    std::vector<char*> argv;
    for (const std::string& arg : command.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const pid_t done = wait4(child, &status, command.limitSeconds > 0 ? WNOHANG : 0, &usage);
        if (done == child)
            break;
        if (done < 0)
            return -1;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > command.limitSeconds) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            return -2;
        }
        usleep(10000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != command.status)
        return -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double processorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string stem(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.find_last_of('.'));
}

constexpr double kSampleSeconds = 0.02;
// Each repeat reads through the eviction buffer first, which takes a few
// milliseconds: a sample of a quick query is the mean of fewer of them.
constexpr unsigned kMostRepeats = 20;

// Before a timed query: gives the free heap memory back to the system and
// reads through a buffer of twice the last-level cache, so that every query
// starts as in a fresh process, with none of its data cached and its memory
// still to be mapped. A query on a machine small enough to stay in the caches
// and in the memory of the query before would otherwise run warm while one on
// a large machine runs from memory, and the growth between them would measure
// the cache size rather than the work per device.
class cacheEvictor {
public:
    cacheEvictor() : m_buffer(bufferBytes(), 1) {}

    void evict() {
        malloc_trim(0);
        unsigned sum = 0;
        for (std::size_t i = 0; i < m_buffer.size(); i += kLine)
            sum += static_cast<unsigned char>(m_buffer[i]);
        m_sink = sum;
    }

private:
    static constexpr std::size_t kLine = 64;

    // The largest cache the kernel lists for processor 0 (what the processor
    // itself reports can be the host's in a virtual machine), 32 MiB when it
    // lists none; at most 256 MiB.
    static std::size_t bufferBytes() {
        std::size_t largest = 0;
        for (int index = 0;; ++index) {
            std::ifstream in("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size");
            std::size_t kib = 0;
            if (!(in >> kib))
                break;
            largest = std::max(largest, kib << 10);
        }
        if (largest == 0)
            largest = std::size_t(32) << 20;
        return std::min(2 * largest, std::size_t(256) << 20);
    }

    std::vector<char> m_buffer;
    volatile unsigned m_sink = 0;
};

}  // namespace

int timeCommands(unsigned rounds, const std::vector<Command>& commands, std::ostream& samples) {
    std::vector<std::vector<double> > times(commands.size());
    for (unsigned round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < commands.size(); ++turn) {
            const std::size_t which = (round + turn) % commands.size();
            const double seconds = runOnce(commands[which]);
            if (seconds < 0) {
                std::cerr << "varnok_bench: " << commands[which].argv[0] << " (" << commands[which].label << ") ";
                if (seconds == -2)
                    std::cerr << "ran longer than " << commands[which].limitSeconds << " s and was stopped\n";
                else
                    std::cerr << "did not run or did not end with status " << commands[which].status << "\n";
                return 1;
            }
            times[which].push_back(seconds);
        }
    }
    for (std::size_t i = 0; i < commands.size(); ++i)
        writeSamples(samples, commands[i].label, times[i]);
    return 0;
}

int timeLiveScans(unsigned rounds, const std::string& varnok, const std::vector<unsigned>& units,
                  std::ostream& samples) {
    std::vector<std::unique_ptr<linuxtest::FixtureTree> > trees;
    std::vector<Command> commands;
    for (unsigned count : units) {
        trees.push_back(std::make_unique<linuxtest::FixtureTree>());
        linuxtest::FixtureTree& tree = *trees.back();
        for (unsigned host = 0; host < 4; ++host)
            tree.addHost(host, "scsi_debug");
        for (unsigned i = 0; i < count; ++i) {
            const unsigned host = i % 4, slot = i / 4;
            const bool tape = i % 8 == 0;
            tree.addUnit(std::to_string(host) + ":0:" + std::to_string(slot / 200) + ":" + std::to_string(slot % 200),
                         tape ? 0x01 : 0x00, tape ? "st" : "sd", "sg" + std::to_string(i),
                         tape ? linuxtest::inquiry(0x01, "QRVTAPE", "LTO Gen 4 SCSI", "H58S")
                              : linuxtest::inquiry(0x00, "Linux", "scsi_debug", "0191"));
        }
        // A run that reads no drive ends with status 32.
        commands.push_back({"live-" + std::to_string(count),
                            {varnok, "metrics", "--live", "--sys-root", tree.sys(), "--dev-root", tree.dev(), "--log",
                             "none"},
                            32, 120});
    }
    return timeCommands(rounds, commands, samples);
}

int timeQueries(unsigned rounds, const std::vector<std::string>& machineFiles, const std::vector<std::string>& classes,
                std::ostream& samples) {
    std::vector<std::string> texts;
    for (const std::string& file : machineFiles)
        texts.push_back(readText(file));
    std::map<std::string, std::vector<double> > times;
    std::map<std::string, unsigned> repeats;
    cacheEvictor caches;
    for (unsigned round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < machineFiles.size(); ++turn) {
            const std::size_t which = (round + turn) % machineFiles.size();
            World world(texts[which]);
            for (const std::string& className : classes) {
                const std::string name = "query/" + className + "/" + stem(machineFiles[which]);
                if (!repeats.count(name)) {
                    caches.evict();
                    const double start = processorSeconds();
                    world.query(className);
                    const double once = processorSeconds() - start;
                    repeats[name] = once >= kSampleSeconds ? 1u
                                                           : static_cast<unsigned>(std::fmin(
                                                                 kMostRepeats, std::ceil(kSampleSeconds / once)));
                }
                const unsigned count = repeats[name];
                double seconds = 0;
                for (unsigned i = 0; i < count; ++i) {
                    caches.evict();
                    const double start = processorSeconds();
                    world.query(className);
                    seconds += processorSeconds() - start;
                }
                times[name].push_back(seconds / count);
            }
        }
    }
    for (const auto& [name, values] : times)
        writeSamples(samples, name, values);
    return 0;
}

}  // namespace varnok::bench
