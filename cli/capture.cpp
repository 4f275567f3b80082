#include "cli/capture.h"

#include <map>
#include <memory>

#include "cli/live_instances.h"
#include "cli/system.h"
#include "collector/served_classes.h"
#include "host/printable.h"
#include "os/capture/anonymize.h"
#include "os/capture/capture_builder.h"
#include "os/capture/machine_writer.h"
#include "os/capture/capture_layer.h"
#include "os/sim/sim_machine.h"

namespace varnok::cli {

int runCapture(SessionOptions session, const CaptureOptions& options, std::ostream& out, std::ostream& err) {
    if (!session.live) throw InputError("capture reads the devices of this machine: give --live");
    // Only a regular file, or a path with nothing there yet, is written: a
    // device, a FIFO or a directory is refused before any device is read.
    const std::string output = options.output.empty() ? std::string() : replaceablePath(options.output, "--output");
    // The front stands on the recording layer, the layer on the kernel's devices.
    capture::CaptureLayer* layer = nullptr;
    session.machineLayer = [&layer](os::Machine& kernel) {
        auto made = std::make_unique<capture::CaptureLayer>(kernel);
        layer = made.get();
        return std::unique_ptr<os::Machine>(std::move(made));
    };

    std::string shown;
    capture::Recording recording;
    {
        Session run(session);
        LogOutput log(options.logChoice, options.logFile);
        run.host().setLogRetention(log.retention());
        for (const std::string& className : collector::servedClasses()) run.host().query(className, true);
        shown = log.finish(run.host());
        // A machine that no query asked for its storage is read once here.
        layer->topology(false);
        recording = layer->recording();
    }

    std::map<std::string, std::vector<sim::HostInstance> > hostInstances;
    for (const LiveInstance& instance : liveHostInstances(*recording.topology))
        hostInstances[instance.className].push_back(sim::HostInstance(instance.properties.begin(), instance.properties.end()));
    sim::MachineDescription machine = capture::describeCapture(recording, std::move(hostInstances));
    if (options.anonymize) capture::anonymize(machine);
    const std::string text = capture::writeMachineDescription(machine);
    // What is written must load: a description the replay refuses is no capture.
    try {
        sim::SimMachine::fromJson(text);
    } catch (const sim::MachineError& error) {
        err << shown << "varnok: the capture does not load as a machine description: "
            << host::printable(error.what()) << "\n";
        return 1;
    }

    if (output.empty()) {
        out << text;
        err << shown;
        return 0;
    }
    try {
        const std::size_t slash = output.find_last_of('/');
        const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
        replaceFile(directory, output.substr(slash == std::string::npos ? 0 : slash + 1), text);
    } catch (const std::runtime_error& error) {
        err << shown << "varnok: " << host::printable(error.what()) << "\n";
        return 1;
    }
    err << shown;
    return 0;
}

}  // namespace varnok::cli
