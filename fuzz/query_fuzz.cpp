// A whole query on a small simulated machine whose device bytes come from
// the fuzzer: a tape unit's inquiry data and log pages, an ATA disk's
// IDENTIFY, SMART data, thresholds and error log sectors, and faults on
// either. Whatever they hold, the query ends (with instances or an error),
// its JSON output is valid, and every handle it opened is closed.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/embedded_resources.h"
#include "cli/output.h"
#include "cli/session.h"
#include "collector/served_classes.h"
#include "fuzz/fuzz_world.h"
#include "os/backend.h"
#include "os/sim/sim_machine.h"

namespace {

using nlohmann::ordered_json;
using varnok::fuzz::InputReader;

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

const char* const kScsiCommands[] = {"passThrough", "passThroughDirect", "inquiry", "logSense"};
const char* const kAtaCommands[] = {"passThrough", "identify", "smartStatus", "readData", "readThresholds", "readLog"};

template <std::size_t N>
ordered_json faults(InputReader& input, const char* const (&commands)[N], bool scsi) {
    ordered_json list = ordered_json::array();
    for (unsigned count = input.byte() % 4; count > 0; --count) {
        ordered_json fault = {{"command", commands[input.byte() % N]}};
        const std::uint8_t kind = input.byte();
        if (scsi && (kind & 1)) {
            fault["status"] = 2;  // CHECK CONDITION with the sense the fuzzer gives
            fault["sense"] = {input.byte() & 0x0F, input.byte(), input.byte()};
        } else {
            fault["error"] = 1 + input.byte();
        }
        if (const unsigned times = (kind >> 1) & 7)
            fault["times"] = times;
        if (fault["command"] == "logSense" && (kind & 0x10))
            fault["page"] = input.byte() & 0x3F;
        list.push_back(fault);
    }
    return list;
}

// A 512-byte sector of the fuzzer's, or none (the drive builds its own).
void sector(InputReader& input, ordered_json& ata, const char* name) {
    if (!(input.byte() & 1))
        return;
    std::vector<std::uint8_t> bytes = input.bytes(512);
    bytes.resize(512);
    ata[name] = hex(bytes);
}

ordered_json machineFrom(InputReader& input) {
    ordered_json machine = ordered_json::parse(varnok::cli::builtInMachine());
    const std::uint8_t flags = input.byte();

    ordered_json tape = {{"id", "tape"}, {"target", 5}, {"claimed", (flags & 1) == 0}};
    tape["inquiry"] = {{"hex", hex(input.bytes(input.byte() % 97))}};
    ordered_json pages = ordered_json::array();
    for (unsigned count = input.byte() % 6; count > 0; --count) {
        std::vector<std::uint8_t> page = input.bytes(input.word() % 1100);
        if (page.empty())
            page.push_back(0);  // a page holds one byte at least
        pages.push_back({{"hex", hex(page)}});
    }
    tape["logPages"] = pages;
    tape["faults"] = faults(input, kScsiCommands, true);

    // The serial of a sample host instance, so that the associations pair.
    ordered_json ata = {{"serial", "QRV-4A1B2C3D"}};
    sector(input, ata, "identifyHex");
    sector(input, ata, "smartDataHex");
    sector(input, ata, "thresholdsHex");
    sector(input, ata, "errorLogHex");
    ordered_json disk = {{"id", "disk"}, {"inquiry", {{"vendor", "QRV"}, {"product", "Disk"}}}, {"ata", ata}};
    disk["faults"] = faults(input, kAtaCommands, false);

    machine["adapters"] = {{{"port", 2}, {"units", {tape}}},
                           {{"port", 0}, {"busType", input.byte() & 0x1F}, {"units", {disk}}}};
    ordered_json tapeNode = {{"unit", "tape"}}, diskNode = {{"unit", "disk"}};
    static const char* const nodeFaults[] = {"openError", "getAddressError", "deviceIdError"};
    if (flags & 2)
        tapeNode["faults"] = {{nodeFaults[input.byte() % 3], 1 + input.byte()}};
    if (flags & 4)
        diskNode["faults"] = {{nodeFaults[input.byte() % 3], 1 + input.byte()}};
    machine["setupClasses"] = {{"tapedrive", {tapeNode}}, {"diskdrive", {diskNode}}};
    return machine;
}

// The fuzz world with the sample machine's host instances, added once.
varnok::fuzz::FuzzWorld& queryWorld() {
    static varnok::fuzz::FuzzWorld& world = [] () -> varnok::fuzz::FuzzWorld& {
        varnok::fuzz::FuzzWorld& w = varnok::fuzz::world();
        const auto sample = varnok::sim::SimMachine::fromJson(varnok::cli::builtInMachine());
        varnok::cli::addHostInstances(w.host, *sample, "sample");
        return w;
    }();
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varnok::fuzz::FuzzWorld& world = queryWorld();
    InputReader input(data, size);
    const std::vector<std::string>& served = varnok::collector::servedClasses();
    const std::string& className = served[input.byte() % served.size()];
    std::unique_ptr<varnok::sim::SimMachine> machine;
    try {
        machine = varnok::sim::SimMachine::fromJson(machineFrom(input).dump());
    } catch (const varnok::sim::MachineError&) {
        return 0;  // what the loader refuses is machine_fuzz's part
    }
    varnok::os::installBackend(machine.get());
    const varnok::host::QueryOutcome outcome = world.host.query(className, true);
    std::ostringstream json;
    varnok::cli::writeJson(json, className, outcome);
    world.host.clearLog();
    varnok::os::installBackend(nullptr);
    if (!nlohmann::json::accept(json.str()))
        varnok::fuzz::finding("the JSON output is not valid JSON");
    if (machine->openHandleCount() != 0) {
        std::string open;
        for (const std::string& line : machine->openHandleDescriptions())
            open += " " + line;
        varnok::fuzz::finding("handles left open:" + open);
    }
    return 0;
}
