// A run of the collector on Windows: the collector calls the Windows API
// itself and reads the drives of the machine the command runs on, so there
// is neither a machine description nor a Linux device backend to choose.
#include "cli/session.h"

#include <cstdlib>
#include <new>

#include <windows.h>

namespace varnok::cli {

Session::Session(const SessionOptions& options) {
    // The options exist for the Linux build only and are hidden here; a
    // command line written for Linux is refused rather than half obeyed.
    if (options.live)
        throw InputError("--live reads the devices of a Linux machine; on Windows varnok reads this machine's drives");
    if (!options.machineFile.empty())
        throw InputError("--machine needs the simulated machine of the Linux build; on Windows varnok reads this "
                         "machine's drives");

    loadSchema(m_host, options.schemaFiles);
    if (options.loadPlugin) {
        // Out of memory stays out of memory, thrown anew here: the exception
        // caught may belong to the copy of the C++ runtime of another module.
        bool outOfMemory = false;
        try {
            m_host.loadPlugin(pluginLibraryPath());
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        } catch (const std::exception& error) {
            throw InputError(std::string("cannot load the collector: ") + error.what());
        }
        if (outOfMemory)
            throw std::bad_alloc();
    }
}

Session::~Session() = default;

// Beside varnok.exe, where the installer puts it; VARNOK_PLUGIN names another.
std::string pluginLibraryPath() {
    if (const char* overridden = std::getenv("VARNOK_PLUGIN"))
        return overridden;
    std::string self(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, &self[0], static_cast<DWORD>(self.size()));
        if (length == 0)
            return VARNOK_PLUGIN_FILE;
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    const std::size_t slash = self.find_last_of("\\/");
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "\\" + VARNOK_PLUGIN_FILE;
}

}  // namespace varnok::cli
