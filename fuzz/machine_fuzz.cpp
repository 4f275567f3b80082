// A machine description of any shape through the loader, then its
// hostInstances handed to the host as the command hands them, each class
// queried and written as JSON, which must stay valid whatever the strings.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "cli/session.h"
#include "fuzz/fuzz_world.h"
#include "os/sim/sim_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<varnok::sim::SimMachine> machine;
    try {
        machine = varnok::sim::SimMachine::fromJson(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const varnok::sim::MachineError& error) {
        if (std::string(error.what()).empty())
            varnok::fuzz::finding("a machine error without a message");
        return 0;
    }
    varnok::host::Host host;
    for (const auto& [name, text] : varnok::fuzz::schemaTexts())
        host.loadSchemaText(text, name);
    try {
        varnok::cli::addHostInstances(host, *machine, "fuzz.json");
    } catch (const varnok::cli::InputError&) {
        return 0;
    }
    for (const auto& entry : machine->hostInstances()) {
        // A class listed without instances is never checked against the schema.
        if (!host.hasClass(entry.first))
            continue;
        const varnok::host::QueryOutcome outcome = host.query(entry.first, true);
        if (outcome.failed)
            varnok::fuzz::finding("query of " + entry.first + " failed: " + outcome.error);
        std::ostringstream json;
        varnok::cli::writeJson(json, entry.first, outcome);
        if (!nlohmann::json::accept(json.str()))
            varnok::fuzz::finding("the JSON output of " + entry.first + " is not valid JSON");
    }
    return 0;
}
