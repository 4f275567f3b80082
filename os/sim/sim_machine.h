// The simulated Windows machine: a machine description turned into setup
// classes, adapters, SCSI units, ATA disks, driver services, registry and
// files, answering the Windows calls of the seam as Windows would.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "os/backend.h"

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

// Safe for concurrent queries: every call is served whole before the next
// one starts (the handle table, the memory blocks, the fault counters, the
// call record and the virtual clock are shared); the last error and the
// file-system redirection are kept per thread.
class SimMachine : public os::Backend {
public:
    // Parses and checks a description; throws MachineError.
    static std::unique_ptr<SimMachine> fromJson(const std::string& jsonText);
    ~SimMachine() override;

    std::string machineType() const;
    // hostInstances of the description: class name -> instances.
    const std::map<std::string, std::vector<HostInstance> >& hostInstances() const;

    // Handles of every kind still open, and a line describing each.
    std::size_t openHandleCount() const;
    std::vector<std::string> openHandleDescriptions() const;
    // A copy: other threads may be adding to the record meanwhile.
    std::vector<SimCall> calls() const;
    void clearCalls();
    // Virtual milliseconds that Sleep has spent.
    std::uint64_t clockMs() const;

    // os::Backend: the Windows calls.
    DWORD getLastError() override;
    void setLastError(DWORD error) override;
    HANDLE createFile(LPCSTR fileName, DWORD access, DWORD share, DWORD disposition, DWORD flags) override;
    BOOL deviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                         LPDWORD returned) override;
    BOOL closeHandle(HANDLE object) override;
    void sleep(DWORD milliseconds) override;
    LPVOID virtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) override;
    BOOL virtualFree(LPVOID address, SIZE_T size, DWORD type) override;
    HMODULE loadLibrary(LPCSTR name) override;
    FARPROC getProcAddress(HMODULE module, LPCSTR name) override;
    BOOL freeLibrary(HMODULE module) override;
    BOOL wow64DisableRedirection(PVOID* oldValue) override;
    BOOL wow64RevertRedirection(PVOID oldValue) override;
    UINT getSystemDirectory(LPSTR buffer, UINT size) override;
    UINT getWindowsDirectory(LPSTR buffer, UINT size) override;
    DWORD expandEnvironmentStrings(LPCSTR source, LPSTR destination, DWORD size) override;
    HANDLE findFirstFile(LPCSTR fileName, LPWIN32_FIND_DATAA data) override;
    BOOL findClose(HANDLE find) override;
    DWORD getFileVersionInfoSize(LPCSTR fileName, LPDWORD handle) override;
    BOOL getFileVersionInfo(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data) override;
    BOOL verQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) override;
    SC_HANDLE openSCManager(LPCSTR machine, LPCSTR database, DWORD access) override;
    SC_HANDLE openService(SC_HANDLE manager, LPCSTR name, DWORD access) override;
    BOOL closeServiceHandle(SC_HANDLE handle) override;
    BOOL enumServicesStatus(SC_HANDLE manager, DWORD type, DWORD state, LPENUM_SERVICE_STATUSA services,
                            DWORD bufSize, LPDWORD bytesNeeded, LPDWORD returned, LPDWORD resume) override;
    BOOL queryServiceConfig(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufSize,
                            LPDWORD bytesNeeded) override;
    LONG regOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) override;
    LONG regQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize) override;
    LONG regCloseKey(HKEY key) override;
    BOOL setupDiClassGuidsFromName(PCSTR className, LPGUID guids, DWORD size, PDWORD required) override;
    HDEVINFO setupDiGetClassDevs(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags) override;
    BOOL setupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) override;
    BOOL setupDiDestroyDeviceInfoList(HDEVINFO set) override;
    CONFIGRET cmGetDeviceId(DEVINST devInst, PSTR buffer, ULONG length, ULONG flags) override;

private:
    SimMachine();
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace varnok::sim
