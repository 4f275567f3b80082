// Directories, environment strings, file search and version resources of the
// simulated machine.
#include <algorithm>
#include <cstring>

#include "os/sim/described_machine.h"
#include "os/sim/machine_state.h"
#include "os/sim/sim_machine.h"
#include "wire/bytes.h"

namespace varnok::sim {

namespace {

constexpr DWORD kErrorResourceTypeNotFound = 1813;
constexpr DWORD kFileAttributeArchive = 0x20;

// The version block handed out by GetFileVersionInfoA:
//   0  "VKVR"
//   4  total size
//   8  number of entries
//   12 entries of 16 bytes: key offset, value offset, value bytes, value
//      length as VerQueryValueA reports it (characters for strings)
// then the keys and values, each starting on a 4-byte boundary.
constexpr char kVersionMagic[4] = {'V', 'K', 'V', 'R'};
constexpr std::size_t kVersionHeader = 12;
constexpr std::size_t kVersionEntry = 16;

void putLong(Bytes& bytes, std::size_t offset, std::uint32_t value) { wire::putLittleEndian32(&bytes[offset], value); }

struct VersionValue {
    std::string key;
    Bytes value;
    std::uint32_t reportedLength;
};

Bytes versionBlock(const FileDescription& file) {
    std::vector<VersionValue> values;
    values.push_back({"\\VarFileInfo\\Translation", {0x09, 0x04, 0xB0, 0x04}, 4});  // 0409h, code page 04B0h
    auto text = [&](const char* name, const std::optional<std::string>& value) {
        if (!value) return;
        Bytes bytes(value->begin(), value->end());
        bytes.push_back(0);
        values.push_back({std::string("\\StringFileInfo\\040904b0\\") + name, bytes,
                          static_cast<std::uint32_t>(value->size() + 1)});
    };
    text("CompanyName", file.companyName);
    text("FileVersion", file.fileVersion);

    Bytes block(kVersionHeader + kVersionEntry * values.size(), 0);
    std::memcpy(block.data(), kVersionMagic, 4);
    putLong(block, 8, static_cast<std::uint32_t>(values.size()));
    auto append = [&block](const Bytes& bytes) {
        block.resize((block.size() + 3) & ~std::size_t(3), 0);
        const std::size_t offset = block.size();
        block.insert(block.end(), bytes.begin(), bytes.end());
        return static_cast<std::uint32_t>(offset);
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        Bytes key(values[i].key.begin(), values[i].key.end());
        key.push_back(0);
        const std::size_t entry = kVersionHeader + kVersionEntry * i;
        putLong(block, entry + 0, append(key));
        putLong(block, entry + 4, append(values[i].value));
        putLong(block, entry + 8, static_cast<std::uint32_t>(values[i].value.size()));
        putLong(block, entry + 12, values[i].reportedLength);
    }
    block.resize((block.size() + 3) & ~std::size_t(3), 0);
    putLong(block, 4, static_cast<std::uint32_t>(block.size()));
    return block;
}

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

DWORD DescribedMachine::getFileVersionInfoSize(LPCSTR fileName, LPDWORD handle) {
    const CallLock lock(*m_state);
    const std::string path = fileName ? fileName : "";
    CallRecord record(*m_state, "GetFileVersionInfoSizeA", path);
    if (handle) *handle = 0;
    const FileDescription* file = findFile(*m_state, path);
    if (!file) {
        record.fail(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (!file->versionResource) {
        record.fail(kErrorResourceTypeNotFound);
        return 0;
    }
    record.succeed();
    return static_cast<DWORD>(versionBlock(*file).size());
}

BOOL DescribedMachine::getFileVersionInfo(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
    const CallLock lock(*m_state);
    const std::string path = fileName ? fileName : "";
    CallRecord record(*m_state, "GetFileVersionInfoA", path);
    record.call.outLength = length;
    const FileDescription* file = findFile(*m_state, path);
    if (!file) {
        record.fail(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (!file->versionResource) {
        record.fail(kErrorResourceTypeNotFound);
        return FALSE;
    }
    if (!data) {
        record.fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Bytes block = versionBlock(*file);
    if (length < block.size()) {
        record.fail(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    record.succeed();
    return TRUE;
}

BOOL DescribedMachine::verQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
    const CallLock lock(*m_state);
    const std::string key = subBlock ? subBlock : "";
    CallRecord record(*m_state, "VerQueryValueA", key);
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(block);
    if (!bytes || !subBlock || !buffer || !length || std::memcmp(bytes, kVersionMagic, 4) != 0) {
        record.fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uint32_t count = wire::littleEndian32(bytes + 8);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes + kVersionHeader + kVersionEntry * i;
        const char* name = reinterpret_cast<const char*>(bytes + wire::littleEndian32(entry));
        if (!sameText(name, key)) continue;
        *buffer = const_cast<std::uint8_t*>(bytes + wire::littleEndian32(entry + 4));
        *length = wire::littleEndian32(entry + 12);
        record.succeed();
        return TRUE;
    }
    *buffer = nullptr;
    *length = 0;
    record.fail(kErrorResourceTypeNotFound);
    return FALSE;
}

}  // namespace varnok::sim
