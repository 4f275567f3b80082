// Directories, environment strings and file search of the simulated machine,
// and the facts of its files that the front packs into version resources.
#include <algorithm>
#include <cstring>

#include "os/sim/described_machine.h"
#include "os/sim/machine_state.h"
#include "os/sim/sim_machine.h"

namespace varnok::sim {

namespace {

constexpr DWORD kFileAttributeArchive = 0x20;

UINT copyDirectory(const std::string& directory, LPSTR buffer, UINT size) {
    if (!buffer || size <= directory.size()) return static_cast<UINT>(directory.size() + 1);
    std::memcpy(buffer, directory.c_str(), directory.size() + 1);
    return static_cast<UINT>(directory.size());
}

// The file at path as the calling thread sees it, or null.
const FileDescription* findFile(MachineState& state, const std::string& path) {
    for (const FileDescription& file : state.machine.files)
        if (sameText(file.path, path) && (!file.onlyWithoutRedirection || state.redirectionOff())) return &file;
    return nullptr;
}

}  // namespace

UINT DescribedMachine::getSystemDirectory(LPSTR buffer, UINT size) {
    const CallLock lock(*m_state);
    CallRecord record(*m_state, "GetSystemDirectoryA", m_state->machine.systemDirectory);
    record.call.outLength = size;
    record.succeed();
    return copyDirectory(m_state->machine.systemDirectory, buffer, size);
}

UINT DescribedMachine::getWindowsDirectory(LPSTR buffer, UINT size) {
    const CallLock lock(*m_state);
    CallRecord record(*m_state, "GetWindowsDirectoryA", m_state->machine.windowsDirectory);
    record.call.outLength = size;
    record.succeed();
    return copyDirectory(m_state->machine.windowsDirectory, buffer, size);
}

DWORD DescribedMachine::expandEnvironmentStrings(LPCSTR source, LPSTR destination, DWORD size) {
    const CallLock lock(*m_state);
    CallRecord record(*m_state, "ExpandEnvironmentStringsA", source ? source : "");
    record.call.outLength = size;
    if (!source) {
        record.fail(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string text = source;
    std::string expanded;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('%', at);
        const std::size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        if (close == std::string::npos) {
            expanded += text.substr(at);
            break;
        }
        expanded += text.substr(at, open - at);
        const std::string name = text.substr(open + 1, close - open - 1);
        const std::string* value = nullptr;
        for (const auto& variable : m_state->machine.environment)
            if (!name.empty() && sameText(variable.first, name)) value = &variable.second;
        if (value) {
            expanded += *value;
            at = close + 1;
        } else {
            // Left as it stands; the closing '%' may open the next name.
            expanded += text.substr(open, close - open);
            at = close;
        }
    }
    const DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    if (destination && size >= needed) std::memcpy(destination, expanded.c_str(), needed);
    record.succeed();
    return needed;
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
