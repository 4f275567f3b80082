#include "bench/capture_bench.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "bench/bench_world.h"
#include "collector/served_classes.h"
#include "os/capture/anonymize.h"
#include "os/capture/capture_builder.h"
#include "os/capture/capture_layer.h"
#include "os/capture/machine_writer.h"

namespace varnok::bench {
namespace {

sim::MachineDescription captured(const std::string& machineJson) {
    capture::CaptureLayer* layer = nullptr;
    World world(machineJson, false, [&layer](os::Machine& kernel) {
        auto made = std::make_unique<capture::CaptureLayer>(kernel);
        layer = made.get();
        return std::unique_ptr<os::Machine>(std::move(made));
    });
    world.machine->setRecordingCalls(false);
    for (const std::string& className : collector::servedClasses()) world.query(className);
    layer->topology(false);
    return capture::describeCapture(layer->recording(), world.machine->hostInstances());
}

}  // namespace

int timeAnonymize(unsigned rounds, const std::vector<std::string>& machinePaths, std::ostream& out) {
    for (const std::string& path : machinePaths) {
        const sim::MachineDescription description = captured(readText(path));
        std::size_t units = 0;
        for (const sim::AdapterDescription& adapter : description.adapters) units += adapter.units.size();
        const std::size_t bytes = capture::writeMachineDescription(description).size();
        std::vector<double> seconds;
        for (unsigned round = 0; round < std::max(rounds, 1u); ++round) {
            sim::MachineDescription copy = description;
            const auto start = std::chrono::steady_clock::now();
            capture::anonymize(copy);
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(seconds.begin(), seconds.end());
        out << path << ": " << units << " units, " << bytes << " bytes described, anonymized in "
            << seconds[seconds.size() / 2] * 1000 << " ms (median of " << seconds.size() << ")\n";
    }
    return 0;
}

}  // namespace varnok::bench
