// The backend behind the Windows interfaces of a non-Windows build: one object
// answers every call. The simulated machine is one; a Linux device backend may
// follow. Installed by the program that hosts the collector, never by it.
#pragma once

#include "os/win32.h"

namespace varnok::os {

class Backend {
public:
    virtual ~Backend() = default;

    // Last error of the calling thread.
    virtual DWORD getLastError() = 0;
    virtual void setLastError(DWORD error) = 0;

    virtual HANDLE createFile(LPCSTR fileName, DWORD access, DWORD share, DWORD disposition, DWORD flags) = 0;
    virtual BOOL deviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                 LPDWORD returned) = 0;
    virtual BOOL closeHandle(HANDLE object) = 0;
    virtual void sleep(DWORD milliseconds) = 0;
    virtual LPVOID virtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) = 0;
    virtual BOOL virtualFree(LPVOID address, SIZE_T size, DWORD type) = 0;

    virtual HMODULE loadLibrary(LPCSTR name) = 0;
    virtual FARPROC getProcAddress(HMODULE module, LPCSTR name) = 0;
    virtual BOOL freeLibrary(HMODULE module) = 0;
    virtual BOOL wow64DisableRedirection(PVOID* oldValue) = 0;
    virtual BOOL wow64RevertRedirection(PVOID oldValue) = 0;

    virtual UINT getSystemDirectory(LPSTR buffer, UINT size) = 0;
    virtual UINT getWindowsDirectory(LPSTR buffer, UINT size) = 0;
    virtual DWORD expandEnvironmentStrings(LPCSTR source, LPSTR destination, DWORD size) = 0;
    virtual HANDLE findFirstFile(LPCSTR fileName, LPWIN32_FIND_DATAA data) = 0;
    virtual BOOL findClose(HANDLE find) = 0;

    virtual DWORD getFileVersionInfoSize(LPCSTR fileName, LPDWORD handle) = 0;
    virtual BOOL getFileVersionInfo(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data) = 0;
    virtual BOOL verQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) = 0;

    virtual SC_HANDLE openSCManager(LPCSTR machine, LPCSTR database, DWORD access) = 0;
    virtual SC_HANDLE openService(SC_HANDLE manager, LPCSTR name, DWORD access) = 0;
    virtual BOOL closeServiceHandle(SC_HANDLE handle) = 0;
    virtual BOOL enumServicesStatus(SC_HANDLE manager, DWORD type, DWORD state, LPENUM_SERVICE_STATUSA services,
                                    DWORD bufSize, LPDWORD bytesNeeded, LPDWORD returned, LPDWORD resume) = 0;
    virtual BOOL queryServiceConfig(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufSize,
                                    LPDWORD bytesNeeded) = 0;
    virtual LONG regOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) = 0;
    virtual LONG regQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize) = 0;
    virtual LONG regCloseKey(HKEY key) = 0;

    virtual BOOL setupDiClassGuidsFromName(PCSTR className, LPGUID guids, DWORD size, PDWORD required) = 0;
    virtual HDEVINFO setupDiGetClassDevs(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags) = 0;
    virtual BOOL setupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) = 0;
    virtual BOOL setupDiDestroyDeviceInfoList(HDEVINFO set) = 0;
    virtual CONFIGRET cmGetDeviceId(DEVINST devInst, PSTR buffer, ULONG length, ULONG flags) = 0;
};

// Installs the backend that answers every call from now on (null: none, every
// call fails with ERROR_NOT_READY). The caller keeps ownership.
void installBackend(Backend* backend);
Backend* installedBackend();

}  // namespace varnok::os

namespace varnok::os {
// Kernel32's redirection pair as GetProcAddress hands them out: they forward
// to the installed backend.
BOOL WINAPI Wow64DisableWow64FsRedirectionThunk(PVOID* oldValue);
BOOL WINAPI Wow64RevertWow64FsRedirectionThunk(PVOID oldValue);
}  // namespace varnok::os
