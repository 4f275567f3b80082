// The collector's benchmarks (Google Benchmark), with libatasmart parsing the
// same ATA sectors side by side, and the helper modes scripts/bench.sh uses:
//
//   varnok_bench --machines DIR [--sizes 1,64,1024] [benchmark flags]   the benchmarks
//   varnok_bench --machines DIR --count-calls CLASS        OS calls of one query on machine-1
//   varnok_bench --load-peak FILE                          peak memory of loading a machine
//   varnok_bench --dump-pages MACHINE FILE COPIES          its first tape's log pages, as sg_logs reads them
//   varnok_bench --time-command RUNS COMMAND...            median wall and processor time of a command
//   varnok_bench --time-commands ROUNDS LABEL[@STATUS] COMMAND... [-- LABEL[@STATUS] COMMAND...]...
//                                                          commands side by side (side_by_side.h), each
//                                                          ending with its status (0 unless given)
//   varnok_bench --time-live ROUNDS VARNOK UNITS[,UNITS...]
//                                                          varnok metrics --live on generated sysfs trees
//   varnok_bench --time-queries ROUNDS CLASS[,CLASS...] MACHINE...
//                                                          queries on machines side by side
//   varnok_bench --time-anonymize ROUNDS MACHINE...        a capture of each machine anonymised (capture_bench.h)
//   varnok_bench --report BENCH_JSON FIGURES SAMPLES [--smoke]   the table (bench_report.cpp)
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/atasmart_peer.h"
#include "bench/bench_report.h"
#include "bench/bench_world.h"
#include "bench/capture_bench.h"
#include "bench/side_by_side.h"
#include "cli/session.h"
#include "device/scsi_device.h"
#include "device/scsi_log_sense.h"
#include "os/sim/sim_machine.h"
#include "plugin/tape_plugin_callbacks.h"
#include "smart/smart_command.h"
#include "wire/ata.h"

using namespace NQRVHLX20;
using varnok::bench::World;
using varnok::bench::machinePath;
using varnok::bench::readText;

namespace {

constexpr int kRounds = 16;

// A page reader that can be handed a stored page again without a command.
class pageFeeder : public scsiLogSense {
public:
    void put(const std::vector<BYTE>& page) { std::memcpy(getDataBuffer(), page.data(), page.size()); }
};

// The one tape of machine-1, opened, with its supported pages and their bytes.
struct openTape {
    scsiDevice device;
    std::vector<BYTE> codes;
    std::vector<std::vector<BYTE> > pages;

    explicit openTape(scsiLogSense& reader) {
        if (device.initialize("tapedrive", 0) != 1)
            throw std::runtime_error("machine-1 has no tape drive");
        codes = reader.getSupportedPages(device);
        for (BYTE code : codes) {
            reader.getLogPage(device, code);
            pages.emplace_back(reader.getPageData(), reader.getPageData() + reader.getPageLength());
        }
    }
    ~openTape() { device.closeHandle(); }
};

// machine-1 with its tape opened, and the steps measured on its pages: each
// iteration runs a step kRounds times inside one host query, so that the
// query's own cost spreads thin, and the time is per page.
template <typename Reader>
struct tapeBench {
    World world{readText(machinePath(1))};
    std::unique_ptr<Reader> reader{new Reader()};
    openTape tape{*reader};

    template <typename Step>
    void rounds(benchmark::State& state, Step step) {
        for (auto _ : state)
            world.runInQuery([&](boost::shared_ptr<ICIMNamespace> ns) {
                for (int round = 0; round < kRounds; ++round)
                    step(ns);
            });
        const std::size_t pages = tape.codes.size();
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRounds *
                                static_cast<std::int64_t>(pages));
        state.counters["pages"] = static_cast<double>(kRounds * pages);
    }

    // LOG SENSE of every page, each stored as the sweep stores it.
    void readPages(rawPageList& raw) {
        for (BYTE code : tape.codes) {
            reader->getLogPage(tape.device, code);
            world.plugin->storeLogPage(*reader, raw);
        }
    }

    // A decoded vendor instance of the tape from pages.
    void decode(const boost::shared_ptr<ICIMNamespace>& ns, rawPageList pages) {
        boost::shared_ptr<ICIMInstance> instance =
            ns->GetClass("QRVSG_LTO4SensePageData", varnok::bench::callContext())->CreateInstance(TCIMContext());
        world.plugin->addTranslatedPages(ns, tape.device, std::move(pages), instance);
        instance->Commit(TCIMContext());
    }
};

// LOG SENSE of every page, the page store, and the raw page instances.
void pagePathRaw(benchmark::State& state) {
    tapeBench<scsiLogSense> bench;
    bench.rounds(state, [&](const boost::shared_ptr<ICIMNamespace>& ns) {
        rawPageList raw;
        bench.readPages(raw);
        bench.world.plugin->addRawPages(ns, bench.tape.device,
                                        senseDeviceRecord(bench.tape.device, std::move(raw)).getPageValues());
    });
}

// LOG SENSE of every page, the page store, and the decoded vendor instance.
void pagePathDecoded(benchmark::State& state) {
    tapeBench<scsiLogSense> bench;
    bench.rounds(state, [&](const boost::shared_ptr<ICIMNamespace>& ns) {
        rawPageList raw;
        bench.readPages(raw);
        bench.decode(ns, std::move(raw));
    });
}

// The page store alone: a copy of each page kept.
void pageStore(benchmark::State& state) {
    tapeBench<pageFeeder> bench;
    bench.rounds(state, [&](const boost::shared_ptr<ICIMNamespace>&) {
        rawPageList raw;
        for (const std::vector<BYTE>& page : bench.tape.pages) {
            bench.reader->put(page);
            bench.world.plugin->storeLogPage(*bench.reader, raw);
        }
        benchmark::DoNotOptimize(raw.data());
    });
}

// Raw page instances of stored pages.
void rawInstances(benchmark::State& state) {
    tapeBench<scsiLogSense> bench;
    pageValueLists stored;
    for (const std::vector<BYTE>& page : bench.tape.pages)
        stored.push_back(bench.world.plugin->convertPageToValues(page.data(), static_cast<int>(page.size())));
    bench.rounds(state, [&](const boost::shared_ptr<ICIMNamespace>& ns) {
        bench.world.plugin->addRawPages(ns, bench.tape.device, stored);
    });
}

// The vendor page decoder on stored pages.
void vendorDecoder(benchmark::State& state) {
    tapeBench<scsiLogSense> bench;
    rawPageList stored;
    for (const std::vector<BYTE>& page : bench.tape.pages)
        stored.push_back(std::make_shared<const std::vector<BYTE> >(page));
    bench.rounds(state, [&](const boost::shared_ptr<ICIMNamespace>& ns) { bench.decode(ns, stored); });
}

// The SMART walk of machine-1's one disk: commands, attributes, error log records.
void smartWalk(benchmark::State& state) {
    World world(readText(machinePath(1)));
    for (auto _ : state) {
        world.runInQuery([&](boost::shared_ptr<ICIMNamespace> ns) {
            const cimClassList classes{ns->GetClass("QRVSG_IDESMARTAttrib", varnok::bench::callContext())};
            world.plugin->retrieveIDESMARTData(ns, classes);
        });
    }
}

// The same disk's IDENTIFY, SMART data and threshold sectors, read through
// the drive-command interface, as libatasmart's blob.
std::vector<std::uint8_t> diskBlob() {
    World world(readText(machinePath(1)));
    scsiDevice device;
    if (device.initialize("diskdrive", 0) != 1)
        throw std::runtime_error("machine-1 has no disk");
    smartCommand command;
    namespace ata = varnok::wire::ata;
    BYTE identify[ata::kSectorSize], data[ata::kSectorSize], thresholds[ata::kSectorSize];
    command.execSMARTCommand(device.windowsHandle(), {0, 1, 0, 0, 0, ata::kDriveHeadBase, ata::kIdentifyDevice},
                             identify, ata::kSectorSize);
    command.execSMARTCommand(device.windowsHandle(),
                             {ata::kSmartReadData, 1, 1, ata::kSmartCylinderLow, ata::kSmartCylinderHigh,
                              ata::kDriveHeadBase, ata::kSmart},
                             data, ata::kSectorSize);
    command.execSMARTCommand(device.windowsHandle(),
                             {ata::kSmartReadThresholds, 1, 1, ata::kSmartCylinderLow, ata::kSmartCylinderHigh,
                              ata::kDriveHeadBase, ata::kSmart},
                             thresholds, ata::kSectorSize);
    const int exceeded = command.getSMARTStatus(device);
    device.closeHandle();

    std::vector<std::uint8_t> blob;
    auto put = [&](const char* tag, const void* bytes, std::uint32_t size) {
        std::uint32_t field;
        std::memcpy(&field, tag, 4);  // the tag's letters in order: network byte order
        blob.insert(blob.end(), reinterpret_cast<std::uint8_t*>(&field), reinterpret_cast<std::uint8_t*>(&field) + 4);
        field = htonl(size);
        blob.insert(blob.end(), reinterpret_cast<std::uint8_t*>(&field), reinterpret_cast<std::uint8_t*>(&field) + 4);
        blob.insert(blob.end(), static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
    };
    const std::uint32_t good = htonl(exceeded ? 0 : 1);
    put("IDFY", identify, 512);
    put("SMST", &good, 4);
    put("SMDT", data, 512);
    put("SMTH", thresholds, 512);
    return blob;
}

// libatasmart on the same sectors.
void libatasmartParse(benchmark::State& state) { varnok::bench::libatasmartParse(state, diskBlob()); }

// The tape sweep of machine-1 with its adapter scan of ports 0 to 15.
void adapterScan(benchmark::State& state) {
    World world(readText(machinePath(1)));
    for (auto _ : state) {
        world.runInQuery([&](boost::shared_ptr<ICIMNamespace>) {
            senseDeviceRecordList records;
            world.plugin->sweepDeviceClass("tapedrive", records);
        });
    }
}

void machineLoad(benchmark::State& state, unsigned devices) {
    const std::string text = readText(machinePath(devices));
    for (auto _ : state) {
        std::unique_ptr<varnok::sim::SimMachine> machine = varnok::sim::SimMachine::fromJson(text);
        benchmark::DoNotOptimize(machine.get());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        items.push_back(item);
    return items;
}

std::vector<unsigned> parseSizes(const std::string& text) {
    std::vector<unsigned> sizes;
    for (const std::string& item : splitList(text))
        sizes.push_back(static_cast<unsigned>(std::stoul(item)));
    return sizes;
}

// LABEL COMMAND... [-- LABEL COMMAND...]...
int timeCommandsSideBySide(unsigned rounds, int argc, char** argv) {
    std::vector<varnok::bench::Command> commands;
    bool start = true;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            start = true;
        } else if (start) {
            // LABEL or LABEL@STATUS: the exit status the command ends with (0 unless given).
            const std::size_t at = arg.find('@');
            commands.push_back({arg.substr(0, at), {}});
            if (at != std::string::npos)
                commands.back().status = std::stoi(arg.substr(at + 1));
            start = false;
        } else {
            commands.back().argv.push_back(arg);
        }
    }
    for (const varnok::bench::Command& command : commands)
        if (command.argv.empty()) {
            std::cerr << "varnok_bench: " << command.label << " has no command\n";
            return 2;
        }
    return varnok::bench::timeCommands(rounds, commands, std::cout);
}

// OS calls of a query on machine-1: the first of the process, which runs the
// pass-through driver check (once per process), and the next one.
int countCalls(const std::string& className) {
    World world(readText(machinePath(1)));
    world.host.query(className, true);
    std::cout << "calls_first " << world.machine->calls().size() << "\n";
    world.machine->clearCalls();
    world.host.query(className, true);
    std::map<std::string, std::size_t> byApi;
    for (const varnok::sim::SimCall& call : world.machine->calls())
        ++byApi[call.api];
    std::cout << "calls " << world.machine->calls().size() << "\n";
    for (const auto& [api, count] : byApi)
        std::cout << "  " << api << " " << count << "\n";
    return 0;
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Peak memory of the process that loads the machine (read into memory first, as varnok does).
int loadPeak(const std::string& path) {
    const long before = peakKiB();
    std::unique_ptr<varnok::sim::SimMachine> machine;
    {
        const std::string text = readText(path);
        machine = varnok::sim::SimMachine::fromJson(text);
        std::cout << "description_bytes " << text.size() << "\n";
    }
    std::cout << "peak_kib_before " << before << "\npeak_kib " << peakKiB() << "\n";
    return 0;
}

// The first tape's log pages, COPIES times, in the hex form sg_logs --in reads.
int dumpPages(const std::string& machine, const std::string& path, unsigned copies) {
    World world(readText(machine));
    std::unique_ptr<scsiLogSense> reader(new scsiLogSense());
    openTape tape(*reader);
    std::ofstream out(path, std::ios::trunc);
    for (unsigned copy = 0; copy < copies; ++copy) {
        for (const std::vector<BYTE>& page : tape.pages) {
            for (std::size_t i = 0; i < page.size(); ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02x", page[i]);
                out << hex << ((i % 16 == 15 || i + 1 == page.size()) ? "\n" : " ");
            }
        }
    }
    std::cout << "pages " << tape.pages.size() * copies << "\n";
    return out ? 0 : 1;
}

// Runs a command RUNS times, its output to /dev/null, and prints the median
// wall time and the median processor time (user and system) in seconds.
int timeCommand(unsigned runs, char** command) {
    std::vector<double> wall, processor;
    for (unsigned run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child < 0)
            return 1;
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execvp(command[0], command);
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 127) {
            std::cerr << "varnok_bench: " << command[0] << " did not run\n";
            return 1;
        }
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        processor.push_back(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("wall %.9f\nprocessor %.9f\n", median(wall), median(processor));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest{argv[0]};
    std::vector<unsigned> sizes{1, 64, 1024};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](int ahead) -> std::string {
            if (i + ahead >= argc) {
                std::cerr << "varnok_bench: " << arg << " needs " << ahead << " value(s)\n";
                std::exit(2);
            }
            return argv[i + ahead];
        };
        if (arg == "--machines") {
            varnok::bench::setMachineDirectory(value(1));
            ++i;
        } else if (arg == "--sizes") {
            sizes = parseSizes(value(1));
            ++i;
        } else if (arg == "--count-calls") {
            return countCalls(value(1));
        } else if (arg == "--load-peak") {
            return loadPeak(value(1));
        } else if (arg == "--dump-pages") {
            return dumpPages(value(1), value(2), static_cast<unsigned>(std::stoul(value(3))));
        } else if (arg == "--time-command") {
            if (i + 2 >= argc)
                return 2;
            return timeCommand(static_cast<unsigned>(std::stoul(argv[i + 1])), argv + i + 2);
        } else if (arg == "--time-commands") {
            if (i + 3 >= argc)
                return 2;
            return timeCommandsSideBySide(static_cast<unsigned>(std::stoul(argv[i + 1])), argc - i - 2, argv + i + 2);
        } else if (arg == "--time-live") {
            if (i + 3 >= argc)
                return 2;
            try {
                return varnok::bench::timeLiveScans(static_cast<unsigned>(std::stoul(argv[i + 1])), argv[i + 2],
                                                    parseSizes(argv[i + 3]), std::cout);
            } catch (const std::exception& error) {
                std::cerr << "varnok_bench: " << error.what() << "\n";
                return 1;
            }
        } else if (arg == "--time-queries") {
            if (i + 3 >= argc)
                return 2;
            try {
                return varnok::bench::timeQueries(static_cast<unsigned>(std::stoul(argv[i + 1])),
                                                  std::vector<std::string>(argv + i + 3, argv + argc),
                                                  splitList(argv[i + 2]), std::cout);
            } catch (const std::exception& error) {
                std::cerr << "varnok_bench: " << error.what() << "\n";
                return 1;
            }
        } else if (arg == "--time-anonymize") {
            if (i + 2 >= argc)
                return 2;
            try {
                return varnok::bench::timeAnonymize(static_cast<unsigned>(std::stoul(argv[i + 1])),
                                                    std::vector<std::string>(argv + i + 2, argv + argc), std::cout);
            } catch (const std::exception& error) {
                std::cerr << "varnok_bench: " << error.what() << "\n";
                return 1;
            }
        } else if (arg == "--report") {
            const bool smoke = i + 4 < argc && std::string(argv[i + 4]) == "--smoke";
            try {
                return varnok::bench::printReport(value(1), value(2), value(3), smoke);
            } catch (const std::exception& error) {
                std::cerr << "varnok_bench: " << error.what() << "\n";
                return 1;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }

    benchmark::RegisterBenchmark("page_path_raw", pagePathRaw);
    benchmark::RegisterBenchmark("page_path_decoded", pagePathDecoded);
    benchmark::RegisterBenchmark("page_store", pageStore);
    benchmark::RegisterBenchmark("raw_instances", rawInstances);
    benchmark::RegisterBenchmark("vendor_decoder", vendorDecoder);
    benchmark::RegisterBenchmark("smart_walk", smartWalk);
    benchmark::RegisterBenchmark("libatasmart_parse", libatasmartParse);
    benchmark::RegisterBenchmark("adapter_scan", adapterScan);
    for (unsigned devices : sizes) {
        benchmark::RegisterBenchmark(("machine_load/" + std::to_string(devices)).c_str(),
                                     [devices](benchmark::State& state) { machineLoad(state, devices); })
            ->Unit(benchmark::kMillisecond);
    }

    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data()))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
