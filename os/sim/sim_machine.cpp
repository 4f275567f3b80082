// The simulated machine's frame: its state (handles, last error, the call
// record, the virtual clock), the memory blocks, the kernel32 module and
// file-system redirection of the described machine, and the layers of a
// SimMachine put together.
#include "os/sim/sim_machine.h"

#include <algorithm>
#include <cstring>

#include "os/fault_layer.h"
#include "os/sim/described_machine.h"
#include "os/sim/machine_state.h"
#include "os/windows_front.h"

namespace varnok::sim {

namespace {


}  // namespace

// --- helpers ----------------------------------------------------------------

namespace {

// ASCII letters upper-cased, every other byte as it is: toupper in the "C"
// locale, which the machine's comparisons use, without a call per byte.
inline unsigned char upperAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

}  // namespace

// Lengths are compared first, so the loop can index both strings with one counter. "KERNEL32.dll"
// equals "kernel32.dll", but bytes outside ASCII must match exactly.
bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAscii(static_cast<unsigned char>(a[i])) != upperAscii(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string upperText(std::string text) {
    for (char& c : text) c = static_cast<char>(upperAscii(static_cast<unsigned char>(c)));
    return text;
}

// --- MachineState -----------------------------------------------------------

MachineState::MachineState(MachineDescription description) : machine(std::move(description)) {}

void MachineState::record(SimCall call) noexcept {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (!recording)
        return;
    try {
        calls.push_back(std::move(call));
    } catch (const std::bad_alloc&) {
        recordIncomplete = true;
    }
}

CallRecord::CallRecord(MachineState& state, const char* api, std::string_view target) noexcept : m_state(state) {
    try {
        call.api = api;
        call.target.assign(target);
    } catch (const std::bad_alloc&) {
        m_lost = true;
        m_state.recordIncomplete = true;
    }
}

CallRecord::~CallRecord() {
    if (!m_lost)
        m_state.record(std::move(call));
}

// Fills in the record alone, for a caller whose last error is already set or whose result is a
// return code.
void CallRecord::failQuietly(DWORD error) {
    call.succeeded = false;
    call.error = error;
}

// --- SimMachine -------------------------------------------------------------

namespace detail {

SimLayers::SimLayers(MachineDescription description, const OuterLayer& layer)
    : state(std::make_unique<MachineState>(std::move(description))),
      machine(std::make_unique<DescribedMachine>(*state)),
      faults(std::make_unique<os::FaultLayer>(*machine, machine->faultPlan())),
      outer(layer ? layer(*faults) : nullptr),
      windows(std::make_unique<os::WindowsFront>(top())) {}

os::Machine& SimLayers::top() { return outer ? *outer : static_cast<os::Machine&>(*faults); }

// Defined here because the header only declares the three types, and unique_ptr needs them
// complete to delete them.
SimLayers::~SimLayers() = default;

}  // namespace detail

SimMachine::SimMachine(MachineDescription description, const OuterLayer& layer)
    : detail::SimLayers(std::move(description), layer), CallRecordLayer(*state, *windows) {}

SimMachine::~SimMachine() = default;

std::unique_ptr<SimMachine> SimMachine::fromJson(const std::string& jsonText, const OuterLayer& layer,
                                                 const std::function<void(const char*, const char*)>& release) {
    return std::unique_ptr<SimMachine>(new SimMachine(parseMachineDescription(jsonText, release), layer));
}

std::string SimMachine::machineType() const { return state->machine.machineType; }

const std::map<std::string, std::vector<HostInstance> >& SimMachine::hostInstances() const {
    return state->machine.hostInstances;
}

void SimMachine::releaseHostInstances() {
    std::map<std::string, std::vector<HostInstance> > none;
    state->machine.hostInstances.swap(none);
}

std::size_t SimMachine::openHandleCount() const {
    const CallLock lock(*state);
    return windows->openHandleCount() + windows->memoryBlockCount();
}

std::vector<std::string> SimMachine::openHandleDescriptions() const {
    const CallLock lock(*state);
    std::vector<std::string> lines = windows->openHandleDescriptions();
    for (std::size_t i = windows->memoryBlockCount(); i > 0; --i) lines.push_back("memory block");
    return lines;
}

std::vector<SimCall> SimMachine::calls() const {
    const CallLock lock(*state);
    return state->calls;
}

void SimMachine::clearCalls() {
    const CallLock lock(*state);
    state->calls.clear();
}

// Switching off stops new entries and keeps those already recorded; clearCalls removes them.
void SimMachine::setRecordingCalls(bool on) {
    const CallLock lock(*state);
    state->recording = on;
}

std::uint64_t SimMachine::clockMs() const {
    const CallLock lock(*state);
    return state->clockMs;
}

// --- the described machine: last error, memory, kernel module, redirection ----------


// Blocks unless the description says that every request fails.
DWORD DescribedMachine::memoryRefusal() {
    const CallLock lock(*m_state);
    return m_state->machine.faults.virtualAllocFails ? ERROR_NOT_ENOUGH_MEMORY : 0;
}

// kernel32.dll, with the redirection calls unless the description says the
// machine has none.
std::optional<os::KernelModuleFacts> DescribedMachine::kernelModule() {
    const CallLock lock(*m_state);
    os::KernelModuleFacts facts;
    facts.redirection = m_state->machine.faults.wow64;
    return facts;
}

}  // namespace varnok::sim
