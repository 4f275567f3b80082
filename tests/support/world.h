// A test world: a reference host with the built-in schema, a simulated machine
// installed as the operating system, and the collector's plug-in object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "os/sim/sim_machine.h"

class TTapePluginCallbacks;

namespace varnok::test {

class World {
public:
    // machineJson: a machine description. schemaOverride: MOF texts loaded
    // after the built-in schema (extra or changed classes for a test).
    explicit World(const std::string& machineJson, const std::vector<std::string>& extraSchema = {});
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
};

// The built-in schema directory of the source tree.
std::string schemaDirectory();

}  // namespace varnok::test
