// One run of the collector: a host with its schema, a simulated machine (or,
// live, the machine os/ makes of this computer's devices) installed as the operating system, and the
// collector plug-in loaded. On Windows (cli/windows/session.cpp) the machine
// is the one the command runs on.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/drive_survey.h"
#include "host/host.h"
#ifndef _WIN32
#include "os/live_machine.h"
#include "os/sim/sim_machine.h"
#endif

namespace varnok::cli {

// Bad input: a message naming the cause, for one line on stderr.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest machine or schema file read.
constexpr std::size_t kInputFileLimit = std::size_t(256) << 20;

struct SessionOptions {
    std::string machineFile;               // empty: the built-in sample machine
    std::vector<std::string> schemaFiles;  // empty: the built-in schema
    bool loadPlugin = true;
    // Live: the devices of this machine (os::makeLiveMachine) instead of a
    // machine description.
    bool live = false;
    std::string sysRoot = "/sys";
    std::string devRoot = "/dev";
    // Live: name the devices the collector cannot read instead of refusing
    // a machine none of whose tape and disk nodes can be opened (health,
    // metrics).
    bool nameUnreadDevices = false;
#ifndef _WIN32
    // Live: makes the live machine from where the devices are and the log;
    // empty: os::makeLiveMachine.
    os::LiveMachineMaker liveMachine;
    // A layer that the Windows front then stands on: live, around the
    // kernel's machine (the recording layer of varnok capture); simulated,
    // around the described machine and its faults (the hiding layer of
    // health and metrics).
    std::function<std::unique_ptr<os::Machine>(os::Machine& inner)> machineLayer;
#endif
};

class Session {
public:
    // Throws InputError for an unreadable or invalid machine or schema, or a
    // plug-in library that cannot be loaded.
    explicit Session(const SessionOptions& options);
    ~Session();

    host::Host& host() { return m_host; }
#ifndef _WIN32
    // The simulated machine; null in a live session.
    sim::SimMachine* machine() { return m_machine.get(); }
#endif
    // What the machine tells of its drives: live, the device node of each
    // drive and the block devices; the unit serial numbers of SCSI drives.
    const MachineDrives& machineDrives() const { return m_drives; }

private:
    host::Host m_host;
#ifndef _WIN32
    void startSimulated(const SessionOptions& options);
    void startLive(const SessionOptions& options);

    std::unique_ptr<sim::SimMachine> m_machine;
    std::unique_ptr<os::LiveMachine> m_live;
    std::unique_ptr<os::Machine> m_layer;           // around m_live's machine, with machineLayer
    std::unique_ptr<os::WindowsFront> m_layerFront;  // the front over m_layer
#endif
    MachineDrives m_drives;
};

// The built-in schema: the files up to the last that declares qualifiers are
// read now, the others when one of their classes is first needed (most runs
// need few of the vendor page classes, or none). Throws host::SchemaError.
void loadBuiltInSchema(host::Host& host);

// Loads the schema files in order, or the built-in schema when there are
// none. Throws InputError for an unreadable or invalid file.
void loadSchema(host::Host& host, const std::vector<std::string>& files);

#ifndef _WIN32
// Hands the machine's hostInstances to the host's own provider. Throws
// InputError naming the instance whose property or value the host refuses.
void addHostInstances(host::Host& host, const sim::SimMachine& machine, const std::string& machineName);
#endif

// The plug-in library next to the running program.
std::string pluginLibraryPath();

}  // namespace varnok::cli
