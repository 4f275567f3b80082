#include "cli/session.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/embedded_resources.h"
#include "cli/live_instances.h"
#include "cli/system.h"
#include "hostapi/root_object.h"
#include "os/backend.h"

namespace varnok::cli {
namespace {

// Each alternative a HostValue can hold must be convertible to StaticValue, or the visit does not
// compile.
host::StaticValue toStaticValue(const sim::HostValue& value) {
    return std::visit([](const auto& v) { return host::StaticValue(v); }, value);
}

}  // namespace

Session::Session(const SessionOptions& options) {
    loadSchema(m_host, options.schemaFiles);

    if (options.live) startLive(options);
    else startSimulated(options);

    if (options.loadPlugin) {
        // Out of memory stays out of memory, thrown anew here: the exception
        // caught may belong to the copy of the C++ runtime of another module.
        bool outOfMemory = false;
        try {
            m_host.loadPlugin(pluginLibraryPath());
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        } catch (const std::exception& error) {
            os::installBackend(nullptr);
            throw InputError(std::string("cannot load the collector: ") + error.what());
        }
        if (outOfMemory) {
            os::installBackend(nullptr);
            throw std::bad_alloc();
        }
    }
}

// The body runs before the members are destroyed, so the backend is uninstalled while it still
// exists.
Session::~Session() { os::installBackend(nullptr); }

void Session::startSimulated(const SessionOptions& options) {
    const std::string machineName = options.machineFile.empty() ? "built-in sample machine" : options.machineFile;
    try {
        // The text of thousands of units is tens of megabytes: what the
        // loader is done with goes back as it reads on.
        std::string text = options.machineFile.empty() ? builtInMachine() : readInputFile(options.machineFile, "machine");
        m_machine = sim::SimMachine::fromJson(text, options.machineLayer, giveBackMemory);
    } catch (const sim::MachineError& error) {
        throw InputError(machineName + ": " + error.what());
    }

    // Nothing here reads the record of the machine's calls; at a thousand
    // drives it would be the largest thing the run holds.
    m_machine->setRecordingCalls(false);
    m_host.setMachineType(m_machine->machineType());
    addHostInstances(m_host, *m_machine, machineName);
    m_machine->releaseHostInstances();
    m_drives.serials = unitSerials(*m_machine->front().machine().topology(false));
    os::installBackend(m_machine.get());
}

void Session::startLive(const SessionOptions& options) {
    os::LiveOptions live;
    live.sysRoot = options.sysRoot;
    live.devRoot = options.devRoot;
    // Every forwarded and refused command goes into the core log.
    live.log = [](int level, const std::string& text) { NQRVHLX20::TRootObject::GetCoreLogger()->Log(level, text); };
    m_live = options.liveMachine ? options.liveMachine(live) : os::makeLiveMachine(live);

    std::vector<os::NodeAccess> nodes;
    if (options.loadPlugin || options.nameUnreadDevices) nodes = m_live->probeNodes();
    if (options.loadPlugin && !options.nameUnreadDevices) {
        // Devices that are there but none of which can be opened: say which and why.
        bool anyOpened = false;
        std::string names;
        for (const os::NodeAccess& node : nodes) {
            anyOpened = anyOpened || node.error == 0;
            names += (names.empty() ? "" : ", ") + (node.path.empty() ? node.unit + " (no SCSI generic node)" : node.path);
        }
        if (!nodes.empty() && !anyOpened)
            throw InputError("--live cannot open " + names +
                             ": it needs read and write access to these SCSI generic nodes (as root, or as a user "
                             "whom their group or an ACL lets read and write them) and the sg module loaded");
    }

    for (const LiveInstance& instance : liveHostInstances(*m_live->front().machine().topology(false))) {
        try {
            m_host.addHostInstance(instance.className, instance.properties);
        } catch (const std::invalid_argument& error) {
            throw InputError("live " + instance.className + ": " + error.what());
        }
    }
    const std::shared_ptr<const os::Topology> topology = m_live->front().machine().topology(false);
    m_drives.live = true;
    m_drives.nodes = deviceNodes(m_live->front().machine(), *topology);
    m_drives.serials = unitSerials(*topology);
    if (options.nameUnreadDevices)
        m_drives.blockDevices =
            blockDeviceReasons(m_live->blockDevices(), m_live->scsiGenericLoaded(), nodes, options.devRoot);
    if (options.machineLayer) {
        m_layer = options.machineLayer(m_live->readOnlyMachine());
        m_layerFront = std::make_unique<os::WindowsFront>(*m_layer);
        os::installBackend(m_layerFront.get());
        return;
    }
    os::installBackend(&m_live->front());
}

void addHostInstances(host::Host& host, const sim::SimMachine& machine, const std::string& machineName) {
    for (const auto& [className, instances] : machine.hostInstances()) {
        for (std::size_t i = 0; i < instances.size(); ++i) {
            std::vector<std::pair<std::string, host::StaticValue> > properties;
            for (const auto& [name, value] : instances[i])
                properties.emplace_back(name, toStaticValue(value));
            try {
                host.addHostInstance(className, properties);
            } catch (const std::invalid_argument& error) {
                // The index counts from 0 within the class, so [1] is its second instance.
                throw InputError(machineName + ": hostInstances." + className + "[" + std::to_string(i) +
                                 "]: " + error.what());
            }
        }
    }
}

// The collector library lies beside varnok in a build tree, and in the
// private library directory of an installed one (VARNOK_PLUGIN_DIR, relative
// to varnok's own directory), so that a tree installed under any prefix, or
// copied, finds its own library.
//
// varnok's own directory is that of the path it was started by when that path
// names the program file itself, not a link to it: the system follows a link
// among its directories and takes ".." from where the link leads, as it does
// on the path the kernel gives of the running program (/proc/self/exe). That
// one is read only otherwise: the kernel makes it anew for each process, some
// 20 us of a start.
std::string pluginLibraryPath() {
    if (const char* overridden = std::getenv("VARNOK_PLUGIN"))
        return overridden;
    std::string directory = ".";
    const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    struct stat file {};
    if (started && std::strchr(started, '/') && ::lstat(started, &file) == 0 && S_ISREG(file.st_mode)) {
        const std::string self(started);
        directory = self.substr(0, self.find_last_of('/'));
    } else {
        char buffer[4096];
        const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (length > 0) {
            const std::string self(buffer, static_cast<std::size_t>(length));
            directory = self.substr(0, self.find_last_of('/'));
        }
    }
    const std::string beside = directory + "/" + VARNOK_PLUGIN_FILE;
    if (::access(beside.c_str(), F_OK) == 0)
        return beside;
    return directory + "/" + VARNOK_PLUGIN_DIR + "/" + VARNOK_PLUGIN_FILE;
}

}  // namespace varnok::cli
