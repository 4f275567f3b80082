// The recording layer around any machine: the simulated machine of the
// sample description, captured while every served class is queried through
// the front standing on the layer, written out and replayed, answers every
// served class as the sample machine does; each command reached the machine
// once (again only after a unit attention or a time-out), and the faults
// injected below it came back as faults with their times.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "cli/output.h"
#include "collector/served_classes.h"
#include "host/host.h"
#include "os/capture/capture_builder.h"
#include "os/capture/capture_layer.h"
#include "os/capture/machine_writer.h"
#include "os/fault_layer.h"
#include "os/sim/described_machine.h"
#include "os/sim/machine_state.h"
#include "os/windows_front.h"
#include "plugin/tape_plugin_callbacks.h"
#include "tests/support/world.h"

namespace varnok::capture {
namespace {

std::string readSource(const std::string& path) {
    std::ifstream in(std::string(VARNOK_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string answers(const std::string& machineJson) {
    std::ostringstream all;
    for (const std::string& className : collector::servedClasses()) {
        test::World world(machineJson);
        cli::writeJson(all, className, world.query(className));
    }
    return all.str();
}

// The machine counts what reaches it.
class Counting : public os::MachineLayer {
public:
    using MachineLayer::MachineLayer;
    os::ScsiOutcome scsi(const os::UnitTarget& unit, const os::ScsiRequest& request) override {
        ++sent[{unitId(unit.topology, unit.unit), os::Bytes(request.cdb, request.cdb + request.cdbLength),
                 request.dataLength}];
        return MachineLayer::scsi(unit, request);
    }
    os::AtaOutcome ata(const os::UnitTarget& unit, const os::AtaRegisters& r, std::uint32_t dataLength) override {
        ++sent[{unitId(unit.topology, unit.unit),
                os::Bytes{r.features, r.sectorCount, r.sectorNumber, r.cylinderLow, r.cylinderHigh, r.driveHead, r.command},
                dataLength}];
        return MachineLayer::ata(unit, r, dataLength);
    }
    std::map<std::tuple<std::string, os::Bytes, std::uint32_t>, int> sent;
};

TEST(CaptureLayer, TheSampleMachineCapturedAnswersAsTheSampleMachine) {
    // The sample machine with a tape that answers its first two LOG SENSE
    // commands with a unit attention, and a disk whose first READ DATA times out.
    sim::MachineDescription description = sim::parseMachineDescription(readSource("machines/sample.json"));
    sim::UnitDescription* tape = nullptr;
    sim::UnitDescription* disk = nullptr;
    for (sim::AdapterDescription& adapter : description.adapters)
        for (sim::UnitDescription& unit : adapter.units) {
            if (!tape && !unit.logPages.empty()) tape = &unit;
            if (!disk && unit.ata) disk = &unit;
        }
    ASSERT_TRUE(tape && disk);
    sim::UnitFault attention;
    attention.command = "logSense";
    attention.status = 2;
    attention.sense = {6, 0x29, 0};
    attention.times = 2;
    tape->faults.push_back(attention);
    sim::UnitFault timeOut;
    timeOut.command = "readData";
    timeOut.error = 121;
    timeOut.times = 1;
    disk->faults.push_back(timeOut);
    const std::string sample = writeMachineDescription(description);

    sim::MachineState state(description);
    sim::DescribedMachine machine(state);
    os::FaultLayer faults(machine, machine.faultPlan());
    Counting counting(faults);
    CaptureLayer layer(counting);
    os::WindowsFront front(layer);
    {
        host::Host host;
        for (const test::SchemaText& file : test::builtInSchema()) host.loadSchemaText(file.text, file.name);
        os::installBackend(&front);
        new TTapePluginCallbacks();  // registers with the host, which owns it
        for (const std::string& className : collector::servedClasses()) host.query(className, true);
        os::installBackend(nullptr);
    }
    const Recording recording = layer.recording();
    const std::string captured = writeMachineDescription(describeCapture(recording, description.hostInstances));

    EXPECT_EQ(answers(captured), answers(sample)) << captured;
    // Each command reached the machine once, but those it answered with a
    // unit attention or a time-out, which went again: as often as the
    // capture's faults say the machine failed before it recovered.
    ASSERT_FALSE(counting.sent.empty());
    int resent = 0;
    for (const auto& [command, count] : counting.sent) resent += count - 1;
    int recovered = 0;
    for (const sim::AdapterDescription& adapter : sim::parseMachineDescription(captured).adapters)
        for (const sim::UnitDescription& unit : adapter.units)
            for (const sim::UnitFault& fault : unit.faults) recovered += fault.times ? int(*fault.times) : 0;
    EXPECT_EQ(resent, 3);
    EXPECT_EQ(recovered, 3);
}

}  // namespace
}  // namespace varnok::capture
