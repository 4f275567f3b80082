/*
 * Builds a host and a simulated machine for a test and gives access to what the host logged. Each
 * constructor first loads a schema, from files, texts or a callback, and then calls start, which
 * installs the machine as the backend and creates the plug-in last. The backend is a plain pointer
 * to a machine the World owns, so the destructor uninstalls it before the members go. The log
 * helpers read the host's log afresh on each call and return copies.
 */
#include "tests/support/world.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/session.h"
#include "os/backend.h"
#include "plugin/tape_plugin_callbacks.h"

namespace varnok::test {

std::string schemaDirectory() { return std::string(VARNOK_SOURCE_DIR) + "/schema"; }

namespace {

// Directory iteration has no fixed order, so the paths are sorted to give the same load order on
// every run. Subdirectories are not searched.
std::vector<std::string> schemaFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(schemaDirectory()))
        if (entry.path().extension() == ".mof")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::vector<SchemaText> builtInSchema() {
    std::vector<SchemaText> schema;
    for (const std::string& file : schemaFiles()) {
        // Binary mode keeps the line endings as they are in the file.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        schema.push_back(SchemaText{std::filesystem::path(file).filename().string(), text.str()});
    }
    return schema;
}

World::World(const std::string& machineJson, const std::vector<std::string>& extraSchema) {
    for (const std::string& file : schemaFiles())
        host.loadSchemaFile(file);
    // The index gives each text its own name for the host's messages: extra0.mof, extra1.mof and
    // so on.
    for (std::size_t i = 0; i < extraSchema.size(); ++i)
        host.loadSchemaText(extraSchema[i], "extra" + std::to_string(i) + ".mof");
    start(machineJson);
}

World::World(const std::vector<SchemaText>& schema, const std::string& machineJson) {
    for (const SchemaText& file : schema)
        host.loadSchemaText(file.text, file.name);
    start(machineJson);
}

World::World(const std::function<void(host::Host&)>& load, const std::string& machineJson) {
    load(host);
    start(machineJson);
}

// The machine must exist before the three calls that use it, and the backend is in place before
// the plug-in is constructed.
void World::start(const std::string& machineJson) {
    machine = sim::SimMachine::fromJson(machineJson);
    os::installBackend(machine.get());
    host.setMachineType(machine->machineType());
    cli::addHostInstances(host, *machine, "test machine");
    // Registers itself with the host, which owns it from now on.
    plugin = new TTapePluginCallbacks();
}

World::~World() { os::installBackend(nullptr); }

host::QueryOutcome World::query(const std::string& className, bool deep) { return host.query(className, deep); }

std::vector<std::string> World::log() const {
    std::vector<std::string> lines;
    for (const host::LogLine& line : host.logLines())
        lines.push_back(line.text);
    return lines;
}

// Matches this level exactly; lines of lower or higher levels are left out.
std::vector<std::string> World::log(int level) const {
    std::vector<std::string> lines;
    for (const host::LogLine& line : host.logLines())
        if (line.level == level)
            lines.push_back(line.text);
    return lines;
}

// Compares the whole line; for a fragment use loggedContaining.
bool World::logged(const std::string& text) const {
    for (const host::LogLine& line : host.logLines())
        if (line.text == text)
            return true;
    return false;
}

bool World::loggedContaining(const std::string& part) const {
    for (const host::LogLine& line : host.logLines())
        if (line.text.find(part) != std::string::npos)
            return true;
    return false;
}

}  // namespace varnok::test
