// The service control manager and the registry of the simulated machine.
#include <algorithm>
#include <cstring>

#include "os/sim/described_machine.h"
#include "os/sim/machine_state.h"
#include "os/sim/sim_machine.h"

namespace varnok::sim {

namespace {

constexpr DWORD kErrorDatabaseDoesNotExist = 1065;
constexpr DWORD kErrorRpcServerUnavailable = 1722;
constexpr DWORD kServiceDemandStart = 3;
constexpr DWORD kServiceErrorNormal = 1;

// Bytes one ENUM_SERVICE_STATUSA entry takes: the structure and its two strings.
std::size_t entrySize(const ServiceDescription& service) {
    return sizeof(ENUM_SERVICE_STATUSA) + 2 * (service.name.size() + 1);
}

LPSTR putString(BYTE*& cursor, const std::string& text) {
    LPSTR start = reinterpret_cast<LPSTR>(cursor);
    std::memcpy(cursor, text.c_str(), text.size() + 1);
    cursor += text.size() + 1;
    return start;
}

}  // namespace

SC_HANDLE DescribedMachine::openSCManager(LPCSTR machine, LPCSTR database, DWORD) {
    const CallLock lock(*m_state);
    CallRecord record(*m_state, "OpenSCManagerA");
    if (machine && *machine) {
        record.fail(kErrorRpcServerUnavailable);
        return nullptr;
    }
    if (database && !sameText(database, "ServicesActive")) {
        record.fail(kErrorDatabaseDoesNotExist);
        return nullptr;
    }
    if (m_state->machine.faults.scmOpenError) {
        record.fail(*m_state->machine.faults.scmOpenError);
        return nullptr;
    }
    HandleEntry entry;
    entry.kind = HandleKind::ServiceManager;
    record.succeed();
    return reinterpret_cast<SC_HANDLE>(toHandle(m_state->openHandle(std::move(entry))));
}

BOOL DescribedMachine::enumServicesStatus(SC_HANDLE manager, DWORD type, DWORD state, LPENUM_SERVICE_STATUSA services,
                                    DWORD bufSize, LPDWORD bytesNeeded, LPDWORD returned, LPDWORD resume) {
    const CallLock lock(*m_state);
    CallRecord record(*m_state, "EnumServicesStatusA");
    record.call.code = type;
    record.call.outLength = bufSize;
    if (!m_state->lookup(manager, {HandleKind::ServiceManager})) {
        record.fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!bytesNeeded || !returned || (!services && bufSize > 0) || (type & ~0x3Fu) != 0 || type == 0 ||
        state < SERVICE_ACTIVE || state > SERVICE_STATE_ALL) {
        record.fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *bytesNeeded = 0;
    *returned = 0;
    // Every service of the machine is a running kernel driver.
    std::vector<const ServiceDescription*> matching;
    if ((type & SERVICE_DRIVER) != 0 && (state & SERVICE_ACTIVE) != 0)
        for (const ServiceDescription& service : m_state->machine.services) matching.push_back(&service);
    const std::size_t start = resume ? std::min<std::size_t>(*resume, matching.size()) : 0;

    // As many entries as fit: the structures first, their strings after them.
    std::size_t placed = 0;
    std::size_t used = 0;
    while (start + placed < matching.size() && used + entrySize(*matching[start + placed]) <= bufSize)
        used += entrySize(*matching[start + placed++]);
    std::size_t remaining = 0;
    for (std::size_t i = start + placed; i < matching.size(); ++i) remaining += entrySize(*matching[i]);

    BYTE* base = reinterpret_cast<BYTE*>(services);
    BYTE* strings = base ? base + placed * sizeof(ENUM_SERVICE_STATUSA) : nullptr;
    for (std::size_t i = 0; i < placed; ++i) {
        const ServiceDescription& service = *matching[start + i];
        ENUM_SERVICE_STATUSA entry = {};
        entry.lpServiceName = putString(strings, service.name);
        entry.lpDisplayName = putString(strings, service.name);
        entry.ServiceStatus.dwServiceType = SERVICE_KERNEL_DRIVER;
        entry.ServiceStatus.dwCurrentState = SERVICE_RUNNING;
        std::memcpy(base + i * sizeof(ENUM_SERVICE_STATUSA), &entry, sizeof entry);
    }
    *returned = static_cast<DWORD>(placed);
    *bytesNeeded = static_cast<DWORD>(remaining);
    if (resume) *resume = remaining > 0 ? static_cast<DWORD>(start + placed) : 0;

    if (services && bufSize > 0 && m_state->machine.faults.enumServicesError) {
        record.fail(*m_state->machine.faults.enumServicesError);
        return FALSE;
    }
    if (remaining > 0) {
        record.fail(ERROR_MORE_DATA);
        return FALSE;
    }
    record.succeed();
    return TRUE;
}

SC_HANDLE DescribedMachine::openService(SC_HANDLE manager, LPCSTR name, DWORD) {
    const CallLock lock(*m_state);
    CallRecord record(*m_state, "OpenServiceA", name ? name : "");
    if (!m_state->lookup(manager, {HandleKind::ServiceManager})) {
        record.fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!name) {
        record.fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    for (const ServiceDescription& service : m_state->machine.services) {
        if (!sameText(service.name, name)) continue;
        if (service.openError) {
            record.fail(*service.openError);
            return nullptr;
        }
        HandleEntry entry;
        entry.kind = HandleKind::Service;
        entry.target = service.name;
        entry.service = &service;
        record.succeed();
        return reinterpret_cast<SC_HANDLE>(toHandle(m_state->openHandle(std::move(entry))));
    }
    record.fail(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
}

BOOL DescribedMachine::queryServiceConfig(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufSize,
                                    LPDWORD bytesNeeded) {
    const CallLock lock(*m_state);
    HandleEntry* entry = m_state->lookup(service, {HandleKind::Service});
    CallRecord record(*m_state, "QueryServiceConfigA", entry ? std::string_view(entry->target) : std::string_view());
    record.call.outLength = bufSize;
    if (!entry) {
        record.fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!bytesNeeded) {
        record.fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ServiceDescription& described = *entry->service;
    if (described.configError) {
        record.fail(*described.configError);
        return FALSE;
    }
    // The structure, then its strings: binary path, load order group,
    // dependencies (an empty double-terminated list), start name, display name.
    const std::size_t needed = sizeof(QUERY_SERVICE_CONFIGA) + described.binaryPath.size() + 1 + 1 + 2 + 1 +
                               described.name.size() + 1;
    *bytesNeeded = static_cast<DWORD>(needed);
    if (!config || bufSize < needed) {
        record.fail(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    BYTE* base = reinterpret_cast<BYTE*>(config);
    BYTE* strings = base + sizeof(QUERY_SERVICE_CONFIGA);
    QUERY_SERVICE_CONFIGA value = {};
    value.dwServiceType = SERVICE_KERNEL_DRIVER;
    value.dwStartType = kServiceDemandStart;
    value.dwErrorControl = kServiceErrorNormal;
    value.lpBinaryPathName = putString(strings, described.binaryPath);
    value.lpLoadOrderGroup = putString(strings, "");
    value.lpDependencies = putString(strings, std::string(1, '\0'));
    value.lpServiceStartName = putString(strings, "");
    value.lpDisplayName = putString(strings, described.name);
    std::memcpy(base, &value, sizeof value);
    record.succeed();
    return TRUE;
}

BOOL DescribedMachine::closeServiceHandle(SC_HANDLE handle) {
    const CallLock lock(*m_state);
    HandleEntry* entry = m_state->lookup(handle, {HandleKind::Service, HandleKind::ServiceManager});
    CallRecord record(*m_state, "CloseServiceHandle", entry ? std::string_view(entry->target) : std::string_view());
    if (!entry || !m_state->closeHandle(handle, entry->kind)) {
        record.fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    record.succeed();
    return TRUE;
}

// --- registry ---------------------------------------------------------------

namespace {

bool isLocalMachine(HKEY key) { return key == HKEY_LOCAL_MACHINE; }

}  // namespace

LONG DescribedMachine::regOpenKeyEx(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    const CallLock lock(*m_state);
    std::string base;
    HandleEntry* parent = isLocalMachine(key) ? nullptr : m_state->lookup(key, {HandleKind::RegistryKey});
    if (parent) base = parent->target;
    const std::string sub = subKey ? subKey : "";
    const std::string path = base.empty() ? sub : sub.empty() ? base : base + "\\" + sub;
    CallRecord record(*m_state, "RegOpenKeyExA", path);
    LONG status = ERROR_SUCCESS;
    if (!isLocalMachine(key) && !parent) status = ERROR_INVALID_HANDLE;
    else if (!result) status = ERROR_INVALID_PARAMETER;
    if (status == ERROR_SUCCESS) {
        // A key exists when it is listed or lies on the way to a listed key.
        bool exists = path.empty();
        for (const auto& listed : m_state->machine.registry) {
            const std::string& name = listed.first;
            exists = exists || sameText(name, path) ||
                     (name.size() > path.size() && name[path.size()] == '\\' &&
                      sameText(name.substr(0, path.size()), path));
        }
        if (!exists) status = ERROR_FILE_NOT_FOUND;
    }
    if (status != ERROR_SUCCESS) {
        record.fail(static_cast<DWORD>(status));
        return status;
    }
    HandleEntry entry;
    entry.kind = HandleKind::RegistryKey;
    entry.target = path;
    *result = reinterpret_cast<HKEY>(toHandle(m_state->openHandle(std::move(entry))));
    record.succeed();
    return ERROR_SUCCESS;
}

LONG DescribedMachine::regQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    const CallLock lock(*m_state);
    HandleEntry* entry = isLocalMachine(key) ? nullptr : m_state->lookup(key, {HandleKind::RegistryKey});
    const std::string path = entry ? entry->target : std::string();
    const std::string name = valueName ? valueName : "";
    CallRecord record(*m_state, "RegQueryValueExA", path + (name.empty() ? "" : "\\" + name));
    record.call.outLength = dataSize ? *dataSize : 0;
    auto finish = [&](LONG status) {
        if (status == ERROR_SUCCESS) record.succeed();
        else record.fail(static_cast<DWORD>(status));
        return status;
    };
    if (!isLocalMachine(key) && !entry) return finish(ERROR_INVALID_HANDLE);
    if (data && !dataSize) return finish(ERROR_INVALID_PARAMETER);
    const std::string* value = nullptr;
    for (const auto& listed : m_state->machine.registry) {
        if (!sameText(listed.first, path)) continue;
        for (const auto& named : listed.second)
            if (sameText(named.first, name)) value = &named.second;
    }
    if (!value) return finish(ERROR_FILE_NOT_FOUND);
    if (type) *type = value->find('%') != std::string::npos ? REG_EXPAND_SZ : REG_SZ;
    const DWORD needed = static_cast<DWORD>(value->size() + 1);
    if (!data) {
        if (dataSize) *dataSize = needed;
        return finish(ERROR_SUCCESS);
    }
    if (*dataSize < needed) {
        *dataSize = needed;
        return finish(ERROR_MORE_DATA);
    }
    std::memcpy(data, value->c_str(), needed);
    *dataSize = needed;
    return finish(ERROR_SUCCESS);
}

LONG DescribedMachine::regCloseKey(HKEY key) {
    const CallLock lock(*m_state);
    HandleEntry* entry = isLocalMachine(key) ? nullptr : m_state->lookup(key, {HandleKind::RegistryKey});
    CallRecord record(*m_state, "RegCloseKey", entry ? std::string_view(entry->target) : std::string_view());
    if (isLocalMachine(key)) {
        record.succeed();
        return ERROR_SUCCESS;
    }
    if (!entry || !m_state->closeHandle(key, HandleKind::RegistryKey)) {
        record.fail(ERROR_INVALID_HANDLE);
        return ERROR_INVALID_HANDLE;
    }
    record.succeed();
    return ERROR_SUCCESS;
}

}  // namespace varnok::sim
