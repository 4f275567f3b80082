// What a simulated machine holds while it runs: the description, the call
// record and the virtual clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/sim/machine_description.h"
#include "os/win32.h"

namespace varnok::sim {

class MachineState {
public:
    explicit MachineState(MachineDescription description);

    MachineDescription machine;


    // Keeps the call; when memory runs out the call is left out and
    // recordIncomplete set instead, so that a call made from a destructor
    // (closing a handle, destroying a list) never throws.
    void record(SimCall call) noexcept;
    std::vector<SimCall> calls;
    bool recording = true;  // false: record() keeps nothing
    std::atomic<bool> recordIncomplete{false};  // some call could not be kept
    std::uint64_t clockMs = 0;

    // Held for the whole of every call of the machine; recursive, since a
    // call may make another (a device I/O control that sleeps, say).
    mutable std::recursive_mutex callMutex;

private:
    std::mutex m_threadMutex;
};

// Serialises the calls of one machine for as long as it lives.
class CallLock {
public:
    explicit CallLock(const MachineState& state) : m_lock(state.callMutex) {}

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

// One call on its way into the record: fill it in, say how it ended, and it
// is recorded (and a failure's error set as last error) when it goes out of scope.
class CallRecord {
public:
    // Calls that give something back (a handle, a list, a key) are made
    // from destructors: a record that finds no memory is left out (the
    // state's recordIncomplete says so) and the call goes on; it never throws.
    CallRecord(MachineState& state, const char* api, std::string_view target = std::string_view()) noexcept;
    ~CallRecord();
    CallRecord(const CallRecord&) = delete;
    CallRecord& operator=(const CallRecord&) = delete;

    void succeed() { call.succeeded = true; }
    // Records the failure; the last error is the front's to set.
    void failQuietly(DWORD error);

    SimCall call;

private:
    MachineState& m_state;
    bool m_lost = false;  // the record could not be made
};


// Case-insensitive comparison, as Windows compares paths and names.
bool sameText(const std::string& a, const std::string& b);
std::string upperText(std::string text);

}  // namespace varnok::sim
