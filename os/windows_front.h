// The Windows front: the one implementation, on a non-Windows build, of the
// device and setup-class calls of the seam, over a machine (machine.h). It
// keeps the handles (devices, adapters, device lists), routes CreateFileA's
// paths (\\.\TapeN, \\.\PhysicalDriveN, \\.\ScsiN:), decodes the control
// calls' request blocks and encodes their replies (storage_blocks.h), numbers
// the device instances and answers with their ids, and sets the last error.
// The service records and the version resources of files it packs from the
// facts the machine gives of them. The service handles, registry, other file
// calls, memory and time go to the machine.
// Safe for calls from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os/backend.h"
#include "os/machine.h"

namespace varnok::os {

class WindowsFront : public Backend {
public:
    // The machine must outlive the front.
    explicit WindowsFront(Machine& machine);
    ~WindowsFront() override;
    WindowsFront(const WindowsFront&) = delete;
    WindowsFront& operator=(const WindowsFront&) = delete;

    Machine& machine() const { return m_machine; }

    // The front's open handles, and a line describing each.
    std::size_t openHandleCount() const;
    // The memory blocks handed out and not freed.
    std::size_t memoryBlockCount() const;
    std::vector<std::string> openHandleDescriptions() const;
    // What an open handle stands for: the path it was opened by, or the
    // class of a device list ("tapedrive", "diskdrive", "all classes", a GUID);
    // empty for any other value.
    std::string handleTarget(const void* handle) const;

    HANDLE createFile(LPCSTR fileName, DWORD access, DWORD share, DWORD disposition, DWORD flags) override;
    BOOL deviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                         LPDWORD returned) override;
    BOOL closeHandle(HANDLE object) override;

    BOOL setupDiClassGuidsFromName(PCSTR className, LPGUID guids, DWORD size, PDWORD required) override;
    HDEVINFO setupDiGetClassDevs(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags) override;
    BOOL setupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) override;
    BOOL setupDiDestroyDeviceInfoList(HDEVINFO set) override;
    CONFIGRET cmGetDeviceId(DEVINST devInst, PSTR buffer, ULONG length, ULONG flags) override;

    // To the machine.
    SC_HANDLE openSCManager(LPCSTR machine, LPCSTR database, DWORD access) override;
    SC_HANDLE openService(SC_HANDLE manager, LPCSTR name, DWORD access) override;
    BOOL closeServiceHandle(SC_HANDLE handle) override;
    // Packed from the machine's facts.
    BOOL enumServicesStatus(SC_HANDLE manager, DWORD type, DWORD state, LPENUM_SERVICE_STATUSA services,
                            DWORD bufSize, LPDWORD bytesNeeded, LPDWORD returned, LPDWORD resume) override;
    BOOL queryServiceConfig(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufSize,
                            LPDWORD bytesNeeded) override;
    LONG regOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) override;
    LONG regQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize) override;
    LONG regCloseKey(HKEY key) override;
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
    DWORD getLastError() override;
    void setLastError(DWORD error) override;
    void sleep(DWORD milliseconds) override;
    LPVOID virtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) override;
    BOOL virtualFree(LPVOID address, SIZE_T size, DWORD type) override;

private:
    struct State;
    Machine& m_machine;
    std::unique_ptr<State> m_state;
};

}  // namespace varnok::os
