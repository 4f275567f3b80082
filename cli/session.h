// One run of the collector: a host with its schema, a simulated machine
// installed as the operating system, and the collector plug-in loaded.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host.h"
#include "os/sim/sim_machine.h"

namespace varnok::cli {

// Bad input: a message naming the cause, for one line on stderr.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SessionOptions {
    std::string machineFile;               // empty: the built-in sample machine
    std::vector<std::string> schemaFiles;  // empty: the built-in schema
    bool loadPlugin = true;
};

class Session {
public:
    // Throws InputError for an unreadable or invalid machine or schema, or a
    // plug-in library that cannot be loaded.
    explicit Session(const SessionOptions& options);
    ~Session();

    host::Host& host() { return m_host; }
    sim::SimMachine& machine() { return *m_machine; }

private:
    host::Host m_host;
    std::unique_ptr<sim::SimMachine> m_machine;
};

// Hands the machine's hostInstances to the host's own provider. Throws
// InputError naming the instance whose property or value the host refuses.
void addHostInstances(host::Host& host, const sim::SimMachine& machine, const std::string& machineName);

// The plug-in library next to the running program.
std::string pluginLibraryPath();

}  // namespace varnok::cli
