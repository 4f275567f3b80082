// What the benchmarks run in: a reference host with the built-in schema, a
// simulated machine installed as the operating system, the collector's
// plug-in object, and a provider of the benchmark's own through which a
// measured step commits into a query, as a collector does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "os/sim/sim_machine.h"

class TTapePluginCallbacks;

namespace varnok::bench {

// The call context of a class lookup, as the collector passes it.
NQRVHLX20::TCIMContext callContext();

// The text of a file; throws std::runtime_error when it cannot be read.
std::string readText(const std::string& path);

// The generated machine of a size (tapes and disks each), from the machine directory.
std::string machinePath(unsigned devices);
void setMachineDirectory(const std::string& directory);

class World {
public:
    // keepLog: the host keeps the lines of levels 0, 1 and 100 (what the
    // command shows by default); otherwise none.
    // layer, when given, stands between the front and the described machine.
    explicit World(const std::string& machineJson, bool keepErrors = true, const sim::OuterLayer& layer = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // A query of the class, as varnok query runs it; the log is emptied after.
    std::size_t query(const std::string& className);

    // Runs step inside a query of a class the collector does not serve, so
    // that what it commits is collected by that query and released with it.
    void runInQuery(const std::function<void(boost::shared_ptr<NQRVHLX20::ICIMNamespace>)>& step);

    host::Host host;
    std::unique_ptr<sim::SimMachine> machine;
    TTapePluginCallbacks* plugin = nullptr;  // registered with the host, which releases it

private:
    std::function<void(boost::shared_ptr<NQRVHLX20::ICIMNamespace>)> m_step;
};

}  // namespace varnok::bench
