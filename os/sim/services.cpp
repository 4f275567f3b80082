// The service control manager and the registry keys of the simulated
// machine, and the facts of its services and registry values that the front
// packs into their Windows forms.
#include <algorithm>
#include <cstring>

#include "os/sim/described_machine.h"
#include "os/sim/machine_state.h"
#include "os/sim/sim_machine.h"

namespace varnok::sim {

os::ServiceManagerFacts DescribedMachine::serviceManager() {
    const CallLock lock(*m_state);
    os::ServiceManagerFacts facts;
    const MachineFaults& faults = m_state->machine.faults;
    facts.openError = faults.scmOpenError;
    facts.listError = faults.enumServicesError;
    for (const ServiceDescription& service : m_state->machine.services)
        facts.services.push_back(
            os::ServiceFacts{service.name, service.binaryPath, service.openError, service.configError});
    return facts;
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

os::RegistryValue DescribedMachine::registryValue(HKEY key, const std::string& name) {
    const CallLock lock(*m_state);
    os::RegistryValue value;
    HandleEntry* entry = isLocalMachine(key) ? nullptr : m_state->lookup(key, {HandleKind::RegistryKey});
    if (!isLocalMachine(key) && !entry) {
        value.handleError = ERROR_INVALID_HANDLE;
        return value;
    }
    const std::string path = entry ? entry->target : std::string();
    for (const auto& listed : m_state->machine.registry) {
        if (!sameText(listed.first, path)) continue;
        for (const auto& named : listed.second)
            if (sameText(named.first, name)) value.text = named.second;
    }
    return value;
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
