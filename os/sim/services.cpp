// The facts of the simulated machine's services, registry keys and values
// that the front answers their calls from.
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

// A key exists when it is listed or lies on the way to a listed key.
bool DescribedMachine::registryKey(const std::string& path) {
    const CallLock lock(*m_state);
    if (path.empty()) return true;
    for (const auto& listed : m_state->machine.registry) {
        const std::string& name = listed.first;
        if (sameText(name, path) ||
            (name.size() > path.size() && name[path.size()] == '\\' && sameText(name.substr(0, path.size()), path)))
            return true;
    }
    return false;
}

std::optional<std::string> DescribedMachine::registryValue(const std::string& keyPath, const std::string& name) {
    const CallLock lock(*m_state);
    std::optional<std::string> value;
    for (const auto& listed : m_state->machine.registry) {
        if (!sameText(listed.first, keyPath)) continue;
        for (const auto& named : listed.second)
            if (sameText(named.first, name)) value = named.second;
    }
    return value;
}

}  // namespace varnok::sim
