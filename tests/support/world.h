// A test world: a reference host with the built-in schema, a simulated machine
// installed as the operating system, and the collector's plug-in object.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "os/sim/sim_machine.h"

class TTapePluginCallbacks;

namespace varnok::test {

// One MOF file as text, with the name the host gives it in its messages.
struct SchemaText {
    std::string name;
    std::string text;
};

// The built-in schema, file by file in load order.
std::vector<SchemaText> builtInSchema();

class World {
public:
    // machineJson: a machine description. extraSchema: MOF texts loaded
    // after the built-in schema (extra classes for a test).
    explicit World(const std::string& machineJson, const std::vector<std::string>& extraSchema = {});
    // The same world with this schema in place of the built-in one (a class
    // declared otherwise for a test).
    World(const std::vector<SchemaText>& schema, const std::string& machineJson);
    // The same world with the schema that load loads (as the command loads
    // the built-in one, say).
    World(const std::function<void(host::Host&)>& load, const std::string& machineJson);
    ~World();

    host::QueryOutcome query(const std::string& className, bool deep = true);

    // Log lines of the host, optionally of one level only.
    std::vector<std::string> log() const;
    std::vector<std::string> log(int level) const;
    bool logged(const std::string& text) const;           // some line equals text
    bool loggedContaining(const std::string& part) const;  // some line contains part

    host::Host host;
    std::unique_ptr<sim::SimMachine> machine;
    TTapePluginCallbacks* plugin = nullptr;  // registered with host; released in ~World

private:
    void start(const std::string& machineJson);
};

// The built-in schema directory of the source tree.
std::string schemaDirectory();

}  // namespace varnok::test
