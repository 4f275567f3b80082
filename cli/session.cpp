#include "cli/session.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/embedded_resources.h"
#include "cli/live_instances.h"
#include "hostapi/root_object.h"
#include "os/backend.h"

namespace varnok::cli {
namespace {

// What a regular file is not, for the message that refuses it.
const char* fileKind(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Regular files only, and not larger than the limit: a FIFO would block, a
// device may never end, and a directory would read as an empty text.
std::string readFile(const std::string& path, const char* what) {
    const std::string named = std::string(what) + " " + path;
    if (path.empty())
        throw InputError(std::string("the path of the ") + what + " is empty");
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw InputError("cannot read " + named + ": " + std::strerror(errno));
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw InputError("cannot read " + named + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw InputError("cannot read " + named + ": it is " + fileKind(status.st_mode) + ", not a regular file");
    if (static_cast<std::uintmax_t>(status.st_size) > kInputFileLimit)
        throw InputError("cannot read " + named + ": larger than the limit of 256 MiB");
    // One byte more than the size, to see the end; a file that grew since
    // is read on up to the limit.
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (filled > kInputFileLimit)
                throw InputError("cannot read " + named + ": larger than the limit of 256 MiB");
            text.resize(std::min(text.size() * 2, kInputFileLimit + 1));
        }
        const ssize_t got = ::read(fd, &text[filled], text.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw InputError("cannot read " + named + ": " + std::strerror(errno));
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return text;
}

host::StaticValue toStaticValue(const sim::HostValue& value) {
    return std::visit([](const auto& v) { return host::StaticValue(v); }, value);
}

}  // namespace

Session::Session(const SessionOptions& options) {
    try {
        if (options.schemaFiles.empty()) {
            for (const EmbeddedFile& file : builtInSchema())
                m_host.loadSchemaText(file.text, file.name);
        } else {
            for (const std::string& path : options.schemaFiles)
                m_host.loadSchemaText(readFile(path, "schema"), path);
        }
    } catch (const host::SchemaError& error) {
        throw InputError(std::string("schema error: ") + error.what());
    }

    if (options.live) startLive(options);
    else startSimulated(options);

    if (options.loadPlugin) {
        try {
            m_host.loadPlugin(pluginLibraryPath());
        } catch (const std::exception& error) {
            os::installBackend(nullptr);
            throw InputError(std::string("cannot load the collector: ") + error.what());
        }
    }
}

Session::~Session() { os::installBackend(nullptr); }

void Session::startSimulated(const SessionOptions& options) {
    const std::string machineName = options.machineFile.empty() ? "built-in sample machine" : options.machineFile;
    try {
        const std::string text = options.machineFile.empty() ? builtInMachine() : readFile(options.machineFile, "machine");
        m_machine = sim::SimMachine::fromJson(text);
    } catch (const sim::MachineError& error) {
        throw InputError(machineName + ": " + error.what());
    }

    m_host.setMachineType(m_machine->machineType());
    addHostInstances(m_host, *m_machine, machineName);
    os::installBackend(m_machine.get());
}

void Session::startLive(const SessionOptions& options) {
    os::linuxdev::LinuxOptions live;
    live.sysRoot = options.sysRoot;
    live.devRoot = options.devRoot;
    // Every forwarded and refused command goes into the core log.
    live.log = [](int level, const std::string& text) { NQRVHLX20::TRootObject::GetCoreLogger()->Log(level, text); };
    m_live = std::make_unique<os::linuxdev::LinuxBackend>(live);

    if (options.loadPlugin) {
        // Devices that are there but none of which can be opened: say which and why.
        std::vector<os::linuxdev::NodeAccess> nodes = m_live->probeNodes();
        bool anyOpened = false;
        std::string names;
        for (const os::linuxdev::NodeAccess& node : nodes) {
            anyOpened = anyOpened || node.error == 0;
            names += (names.empty() ? "" : ", ") + (node.path.empty() ? node.unit + " (no SCSI generic node)" : node.path);
        }
        if (!nodes.empty() && !anyOpened)
            throw InputError("--live cannot open " + names +
                             ": it needs read and write access to these SCSI generic nodes (as root, or with "
                             "CAP_SYS_RAWIO for the ATA commands) and the sg module loaded");
    }

    for (const LiveInstance& instance : liveHostInstances(options.sysRoot)) {
        try {
            m_host.addHostInstance(instance.className, instance.properties);
        } catch (const std::invalid_argument& error) {
            throw InputError("live " + instance.className + ": " + error.what());
        }
    }
    os::installBackend(m_live.get());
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
std::string pluginLibraryPath() {
    if (const char* overridden = std::getenv("VARNOK_PLUGIN"))
        return overridden;
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string directory = ".";
    if (length > 0) {
        std::string self(buffer, static_cast<std::size_t>(length));
        directory = self.substr(0, self.find_last_of('/'));
    }
    const std::string beside = directory + "/" + VARNOK_PLUGIN_FILE;
    if (::access(beside.c_str(), F_OK) == 0)
        return beside;
    return directory + "/" + VARNOK_PLUGIN_DIR + "/" + VARNOK_PLUGIN_FILE;
}

}  // namespace varnok::cli
