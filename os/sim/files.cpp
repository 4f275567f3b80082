// The facts of the simulated machine's directories, environment and files
// that the front turns into Windows answers.
#include <algorithm>
#include <cstring>

#include "os/sim/described_machine.h"
#include "os/sim/machine_state.h"
#include "os/sim/sim_machine.h"

namespace varnok::sim {

namespace {


// The file at path as a thread with redirection on or off sees it, or null.
const FileDescription* findFile(MachineState& state, const std::string& path, bool redirected) {
    for (const FileDescription& file : state.machine.files)
        if (sameText(file.path, path) && (!file.onlyWithoutRedirection || !redirected)) return &file;
    return nullptr;
}

}  // namespace

std::optional<std::string> DescribedMachine::systemDirectory() { return m_state->machine.systemDirectory; }
std::optional<std::string> DescribedMachine::windowsDirectory() { return m_state->machine.windowsDirectory; }

std::optional<std::string> DescribedMachine::environmentVariable(const std::string& name) {
    std::optional<std::string> value;
    for (const auto& variable : m_state->machine.environment)
        if (sameText(variable.first, name)) value = variable.second;
    return value;
}

std::optional<os::FileFacts> DescribedMachine::fileFacts(const std::string& path, bool redirected) {
    const CallLock lock(*m_state);
    const FileDescription* file = findFile(*m_state, path, redirected);
    if (!file) return std::nullopt;
    const std::size_t slash = file->path.find_last_of('\\');
    const std::string name = slash == std::string::npos ? file->path : file->path.substr(slash + 1);
    return os::FileFacts{name, file->versionResource, file->companyName, file->fileVersion};
}

}  // namespace varnok::sim
