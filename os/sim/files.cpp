// File search of the simulated machine, and the facts of its directories,
// environment and files that the front packs into Windows answers.
#include <algorithm>
#include <cstring>

#include "os/sim/described_machine.h"
#include "os/sim/machine_state.h"
#include "os/sim/sim_machine.h"

namespace varnok::sim {

namespace {

constexpr DWORD kFileAttributeArchive = 0x20;

// The file at path as the calling thread sees it, or null.
const FileDescription* findFile(MachineState& state, const std::string& path) {
    for (const FileDescription& file : state.machine.files)
        if (sameText(file.path, path) && (!file.onlyWithoutRedirection || state.redirectionOff())) return &file;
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

HANDLE DescribedMachine::findFirstFile(LPCSTR fileName, LPWIN32_FIND_DATAA data) {
    const CallLock lock(*m_state);
    const std::string path = fileName ? fileName : "";
    CallRecord record(*m_state, "FindFirstFileA", path);
    if (!data) {
        record.fail(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const FileDescription* file = findFile(*m_state, path);
    if (!file) {
        record.fail(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = kFileAttributeArchive;
    data->nFileSizeLow = 0x8000;
    const std::size_t slash = file->path.find_last_of('\\');
    const std::string name = slash == std::string::npos ? file->path : file->path.substr(slash + 1);
    std::memcpy(data->cFileName, name.data(), std::min<std::size_t>(name.size(), MAX_PATH - 1));
    HandleEntry entry;
    entry.kind = HandleKind::Find;
    entry.target = path;
    record.succeed();
    return toHandle(m_state->openHandle(std::move(entry)));
}

BOOL DescribedMachine::findClose(HANDLE find) {
    const CallLock lock(*m_state);
    HandleEntry* entry = m_state->lookup(find, {HandleKind::Find});
    CallRecord record(*m_state, "FindClose", entry ? std::string_view(entry->target) : std::string_view());
    if (!m_state->closeHandle(find, HandleKind::Find)) {
        record.fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    record.succeed();
    return TRUE;
}

std::optional<os::FileFacts> DescribedMachine::fileFacts(const std::string& path) {
    const CallLock lock(*m_state);
    const FileDescription* file = findFile(*m_state, path);
    if (!file) return std::nullopt;
    return os::FileFacts{file->versionResource, file->companyName, file->fileVersion};
}

}  // namespace varnok::sim
