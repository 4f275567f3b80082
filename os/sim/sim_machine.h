// The simulated Windows machine: a machine description turned into setup
// classes, adapters, SCSI units, ATA disks, driver services, registry and
// files, answering the Windows calls of the seam as Windows would.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "os/backend.h"
#include "os/backend_layer.h"
#include "os/windows_front.h"

namespace varnok::os {
class FaultLayer;
}  // namespace varnok::os

namespace varnok::sim {

// A machine description that cannot be used; what() names the place:
// "adapters[0].units[2].inquiry.vendor: expected a string".
class MachineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MachineDescription;  // os/sim/machine_description.h

// One call the simulated machine received, for tests to check.
struct SimCall {
    std::string api;               // "DeviceIoControl", "CreateFileA", "Sleep", ...
    std::string target;            // path opened, or the path of the handle used
    std::uint32_t code = 0;        // control code; milliseconds for Sleep
    std::vector<std::uint8_t> input;  // request bytes as received
    std::uint32_t inLength = 0;
    std::uint32_t outLength = 0;
    bool succeeded = false;
    std::uint32_t error = 0;       // last error set when it failed
};

typedef std::variant<std::string, std::int64_t, bool> HostValue;
typedef std::vector<std::pair<std::string, HostValue> > HostInstance;

class MachineState;      // os/sim/machine_state.h
class DescribedMachine;  // os/sim/described_machine.h

// A layer a caller puts around the described machine and its faults, under
// the front (os/hiding_layer.h, say).
typedef std::function<std::unique_ptr<os::Machine>(os::Machine& inner)> OuterLayer;

namespace detail {
// The machine of a description, the fault layer around it, the caller's
// layer around that and the front over them all, made before the call record
// that stands on the front.
struct SimLayers {
    SimLayers(MachineDescription description, const OuterLayer& layer);
    ~SimLayers();
    std::unique_ptr<MachineState> state;
    std::unique_ptr<DescribedMachine> machine;
    std::unique_ptr<os::FaultLayer> faults;
    std::unique_ptr<os::Machine> outer;  // null without a caller's layer
    std::unique_ptr<os::WindowsFront> windows;
    os::Machine& top();
};
}  // namespace detail

// The call record and the virtual clock, a layer around the front: the
// calls the front answers itself (devices, setup classes, services, registry
// keys and values, the kernel module, file-system redirection, memory,
// directories, the environment and file search, version resources) go on to it and are
// recorded with what they asked and how they ended (the described machine
// records the calls it answers); Sleep advances the clock and returns at once.
class CallRecordLayer : public os::BackendLayer {
public:
    CallRecordLayer(MachineState& state, os::WindowsFront& front)
        : os::BackendLayer(front), m_state(state), m_front(front) {}

    HANDLE createFile(LPCSTR fileName, DWORD access, DWORD share, DWORD disposition, DWORD flags) override;
    BOOL deviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                         LPDWORD returned) override;
    BOOL closeHandle(HANDLE object) override;
    BOOL setupDiClassGuidsFromName(PCSTR className, LPGUID guids, DWORD size, PDWORD required) override;
    HDEVINFO setupDiGetClassDevs(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags) override;
    BOOL setupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) override;
    BOOL setupDiDestroyDeviceInfoList(HDEVINFO set) override;
    CONFIGRET cmGetDeviceId(DEVINST devInst, PSTR buffer, ULONG length, ULONG flags) override;
    SC_HANDLE openSCManager(LPCSTR machine, LPCSTR database, DWORD access) override;
    SC_HANDLE openService(SC_HANDLE manager, LPCSTR name, DWORD access) override;
    BOOL closeServiceHandle(SC_HANDLE handle) override;
    BOOL enumServicesStatus(SC_HANDLE manager, DWORD type, DWORD state, LPENUM_SERVICE_STATUSA services,
                            DWORD bufSize, LPDWORD bytesNeeded, LPDWORD returned, LPDWORD resume) override;
    BOOL queryServiceConfig(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufSize,
                            LPDWORD bytesNeeded) override;
    HMODULE loadLibrary(LPCSTR name) override;
    FARPROC getProcAddress(HMODULE module, LPCSTR name) override;
    BOOL freeLibrary(HMODULE module) override;
    BOOL wow64DisableRedirection(PVOID* oldValue) override;
    BOOL wow64RevertRedirection(PVOID oldValue) override;
    LPVOID virtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) override;
    BOOL virtualFree(LPVOID address, SIZE_T size, DWORD type) override;
    LONG regOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) override;
    LONG regQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize) override;
    LONG regCloseKey(HKEY key) override;
    UINT getSystemDirectory(LPSTR buffer, UINT size) override;
    UINT getWindowsDirectory(LPSTR buffer, UINT size) override;
    DWORD expandEnvironmentStrings(LPCSTR source, LPSTR destination, DWORD size) override;
    HANDLE findFirstFile(LPCSTR fileName, LPWIN32_FIND_DATAA data) override;
    BOOL findClose(HANDLE find) override;
    DWORD getFileVersionInfoSize(LPCSTR fileName, LPDWORD handle) override;
    BOOL getFileVersionInfo(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data) override;
    BOOL verQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) override;
    void sleep(DWORD milliseconds) override;

private:
    MachineState& m_state;
    os::WindowsFront& m_front;
};

// The simulated machine as the collector meets it: the machine a description
// tells of (its storage, services, registry and files), the faults it
// describes as a layer around it, the Windows front over that, and, around
// the front, the call record and the virtual clock (CallRecordLayer).
//
// Safe for concurrent queries: the handle tables, the memory blocks, the
// fault counters, the call record and the virtual clock are shared; the last
// error and the file-system redirection are kept per thread.
class SimMachine : private detail::SimLayers, public CallRecordLayer {
public:
    // Parses and checks a description; throws MachineError. layer, when
    // given, makes the layer the front stands on.
    // release, when given, may give back the memory of the stretches of the
    // text read (parseMachineDescription).
    static std::unique_ptr<SimMachine> fromJson(const std::string& jsonText, const OuterLayer& layer = {},
                                                const std::function<void(const char*, const char*)>& release = {});
    ~SimMachine() override;

    std::string machineType() const;
    // hostInstances of the description: class name -> instances.
    const std::map<std::string, std::vector<HostInstance> >& hostInstances() const;
    // Lets go of them once a host serves its own copies: the devices never
    // read them, and at thousands of drives they are megabytes.
    void releaseHostInstances();

    // Handles of every kind still open, and a line describing each.
    std::size_t openHandleCount() const;
    std::vector<std::string> openHandleDescriptions() const;
    // A copy: other threads may be adding to the record meanwhile.
    std::vector<SimCall> calls() const;
    void clearCalls();
    // Whether calls go into the record (they do unless switched off); a run
    // that never reads the record need not hold it.
    void setRecordingCalls(bool on);
    // Virtual milliseconds that Sleep has spent.
    std::uint64_t clockMs() const;
    // The Windows front under the call record.
    os::WindowsFront& front() const { return *windows; }

private:
    SimMachine(MachineDescription description, const OuterLayer& layer);
};

}  // namespace varnok::sim
