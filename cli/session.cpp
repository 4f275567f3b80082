#include "cli/session.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "cli/embedded_resources.h"
#include "os/backend.h"

namespace varnok::cli {
namespace {

std::string readFile(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputError("cannot read " + std::string(what) + " " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
    return directory + "/" + VARNOK_PLUGIN_FILE;
}

}  // namespace varnok::cli
