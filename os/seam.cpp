// The Windows interfaces of a non-Windows build: each call goes to the
// installed backend. Until one is installed, and after installBackend(null),
// the default backend answers: every call fails with ERROR_NOT_READY.
#include <atomic>

#include "os/backend.h"

namespace varnok::os {
namespace {

// Routes the Windows API functions of a non-Windows build to one process-wide backend. The extern
// "C" functions at the end carry the Windows names; each looks up the current backend through
// installedBackend and passes its arguments on. The backend is held in an atomic pointer that
// installBackend replaces, and while it is null a built-in backend that refuses the calls takes
// its place. The lookup is made anew on each call, so a replacement takes effect with the next
// call, and handles obtained before it then go to the new backend.
constexpr DWORD kNotReady = ERROR_NOT_READY;

// Gives each call the failure value that its Windows counterpart uses, so callers meet an ordinary
// failure instead of a null pointer. getLastError, setLastError and sleep are not overridden here,
// so the versions inherited from Backend run.
class NotReadyBackend final : public Backend {
public:
    // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null; a null here would pass a
    // caller's check as an open handle. The same holds for the device list and the file search
    // below.
    HANDLE createFile(LPCSTR, DWORD, DWORD, DWORD, DWORD) override { return failWith(kNotReady, INVALID_HANDLE_VALUE); }
    BOOL deviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) override { return notReady(); }
    BOOL closeHandle(HANDLE) override { return notReady(); }

    BOOL setupDiClassGuidsFromName(PCSTR, LPGUID, DWORD, PDWORD) override { return notReady(); }
    HDEVINFO setupDiGetClassDevs(const GUID*, PCSTR, HWND, DWORD) override {
        return failWith(kNotReady, INVALID_HANDLE_VALUE);
    }
    BOOL setupDiEnumDeviceInfo(HDEVINFO, DWORD, PSP_DEVINFO_DATA) override { return notReady(); }
    BOOL setupDiDestroyDeviceInfoList(HDEVINFO) override { return notReady(); }
    // The configuration manager returns its own CONFIGRET codes rather than setting a last error,
    // so the Windows error number would have no meaning here.
    CONFIGRET cmGetDeviceId(DEVINST, PSTR, ULONG, ULONG) override { return CR_FAILURE; }

    // Service handles, unlike file handles, are null on failure. The type is spelled out because
    // nullptr alone would make the template deduce std::nullptr_t.
    SC_HANDLE openSCManager(LPCSTR, LPCSTR, DWORD) override { return failWith<SC_HANDLE>(kNotReady, nullptr); }
    SC_HANDLE openService(SC_HANDLE, LPCSTR, DWORD) override { return failWith<SC_HANDLE>(kNotReady, nullptr); }
    BOOL closeServiceHandle(SC_HANDLE) override { return notReady(); }
    BOOL enumServicesStatus(SC_HANDLE, DWORD, DWORD, LPENUM_SERVICE_STATUSA, DWORD, LPDWORD, LPDWORD,
                            LPDWORD) override {
        return notReady();
    }
    BOOL queryServiceConfig(SC_HANDLE, LPQUERY_SERVICE_CONFIGA, DWORD, LPDWORD) override { return notReady(); }
    // Registry functions return the error code itself. A FALSE here would be 0, which is
    // ERROR_SUCCESS, and the caller would go on to use a key that was never opened.
    LONG regOpenKeyEx(HKEY, LPCSTR, DWORD, REGSAM, PHKEY) override { return kNotReady; }
    LONG regQueryValueEx(HKEY, LPCSTR, LPDWORD, LPBYTE, LPDWORD) override { return kNotReady; }
    LONG regCloseKey(HKEY) override { return kNotReady; }

    HMODULE loadLibrary(LPCSTR) override { return failWith<HMODULE>(kNotReady, nullptr); }
    FARPROC getProcAddress(HMODULE, LPCSTR) override { return failWith<FARPROC>(kNotReady, nullptr); }
    BOOL freeLibrary(HMODULE) override { return notReady(); }
    BOOL wow64DisableRedirection(PVOID*) override { return notReady(); }
    BOOL wow64RevertRedirection(PVOID) override { return notReady(); }
    // 0 is the failure value of the calls that return a length; a nonzero result would be taken
    // for the number of characters written or needed.
    UINT getSystemDirectory(LPSTR, UINT) override { return failWith<UINT>(kNotReady, 0); }
    UINT getWindowsDirectory(LPSTR, UINT) override { return failWith<UINT>(kNotReady, 0); }
    DWORD expandEnvironmentStrings(LPCSTR, LPSTR, DWORD) override { return failWith<DWORD>(kNotReady, 0); }
    HANDLE findFirstFile(LPCSTR, LPWIN32_FIND_DATAA) override { return failWith(kNotReady, INVALID_HANDLE_VALUE); }
    BOOL findClose(HANDLE) override { return notReady(); }
    DWORD getFileVersionInfoSize(LPCSTR, LPDWORD) override { return failWith<DWORD>(kNotReady, 0); }
    BOOL getFileVersionInfo(LPCSTR, DWORD, DWORD, LPVOID) override { return notReady(); }
    BOOL verQueryValue(LPCVOID, LPCSTR, LPVOID*, PUINT) override { return notReady(); }

    LPVOID virtualAlloc(LPVOID, SIZE_T, DWORD, DWORD) override { return failWith<LPVOID>(kNotReady, nullptr); }
    BOOL virtualFree(LPVOID, SIZE_T, DWORD) override { return notReady(); }

private:
    static BOOL notReady() { return failWith<BOOL>(kNotReady, FALSE); }
};

// Built on first use, so a call made from another file's static constructor finds a finished
// object whatever the order of initialization.
Backend& notReadyBackend() {
    static NotReadyBackend backend;
    return backend;
}

// Constant-initialized, so it already reads as null before any constructor runs. Null occurs just
// until the first installBackend, which stores a real address even when given null.
std::atomic<Backend*> g_backend{nullptr};

}  // namespace

// Stores the address without taking ownership. The exchange does not wait for calls already
// running in other threads: one that has fetched the old backend finishes on it, so the old object
// must stay alive until such calls have returned.
void installBackend(Backend* backend) { g_backend.store(backend ? backend : &notReadyBackend()); }

// The pointer is loaded once into a local, so the null test and the use see the same value even if
// another thread installs a backend in between.
Backend& installedBackend() {
    Backend* backend = g_backend.load();
    return backend ? *backend : notReadyBackend();
}

// Has the signature of the Windows function Wow64DisableWow64FsRedirection, so its address fits a
// pointer of that type. The value stored through oldValue is what the revert call below expects
// back.
BOOL WINAPI Wow64DisableWow64FsRedirectionThunk(PVOID* oldValue) {
    return installedBackend().wow64DisableRedirection(oldValue);
}

BOOL WINAPI Wow64RevertWow64FsRedirectionThunk(PVOID oldValue) {
    return installedBackend().wow64RevertRedirection(oldValue);
}

}  // namespace varnok::os

using varnok::os::installedBackend;

extern "C" {

// C linkage gives these functions the plain names that callers of the Windows declarations link
// against. The last error is kept by the backend, so it has to be read before another one is
// installed.
DWORD WINAPI GetLastError(void) { return installedBackend().getLastError(); }
void WINAPI SetLastError(DWORD errorCode) { installedBackend().setLastError(errorCode); }

// The security attributes and the template handle are left unnamed and go no further: a backend
// cannot tell whether the caller gave them.
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    return installedBackend().createFile(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

// The OVERLAPPED pointer is not passed on, so the backend sees each request as a synchronous one,
// and its result and returned length are those of the finished call.
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                            LPDWORD returned, LPOVERLAPPED) {
    return installedBackend().deviceIoControl(device, code, in, inSize, out, outSize, returned);
}

BOOL WINAPI CloseHandle(HANDLE object) { return installedBackend().closeHandle(object); }
void WINAPI Sleep(DWORD milliseconds) { installedBackend().sleep(milliseconds); }

LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    return installedBackend().virtualAlloc(address, size, type, protect);
}

BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
    return installedBackend().virtualFree(address, size, type);
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) { return installedBackend().loadLibrary(name); }
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) { return installedBackend().getProcAddress(module, name); }
BOOL WINAPI FreeLibrary(HMODULE module) { return installedBackend().freeLibrary(module); }

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) { return installedBackend().getSystemDirectory(buffer, size); }
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    return installedBackend().getWindowsDirectory(buffer, size);
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size) {
    return installedBackend().expandEnvironmentStrings(source, destination, size);
}

HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA data) {
    return installedBackend().findFirstFile(fileName, data);
}
BOOL WINAPI FindClose(HANDLE find) { return installedBackend().findClose(find); }

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    return installedBackend().getFileVersionInfoSize(fileName, handle);
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data) {
    return installedBackend().getFileVersionInfo(fileName, handle, length, data);
}

BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
    return installedBackend().verQueryValue(block, subBlock, buffer, length);
}

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access) {
    return installedBackend().openSCManager(machine, database, access);
}

SC_HANDLE WINAPI OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
    return installedBackend().openService(manager, name, access);
}

// Closes both kinds of service handle, the manager's and a service's. Files, searches and device
// lists each have a closing call of their own, and the backend is told which one was used.
BOOL WINAPI CloseServiceHandle(SC_HANDLE handle) { return installedBackend().closeServiceHandle(handle); }

BOOL WINAPI EnumServicesStatusA(SC_HANDLE manager, DWORD type, DWORD state, LPENUM_SERVICE_STATUSA services,
                                DWORD bufSize, LPDWORD bytesNeeded, LPDWORD returned, LPDWORD resume) {
    return installedBackend().enumServicesStatus(manager, type, state, services, bufSize, bytesNeeded, returned,
                                                 resume);
}

BOOL WINAPI QueryServiceConfigA(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufSize,
                                LPDWORD bytesNeeded) {
    return installedBackend().queryServiceConfig(service, config, bufSize, bytesNeeded);
}

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    return installedBackend().regOpenKeyEx(key, subKey, options, desired, result);
}

// The unnamed parameter is the one Windows reserves; it is dropped, so the backend's argument list
// is one shorter than the caller's.
LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    return installedBackend().regQueryValueEx(key, valueName, type, data, dataSize);
}

LONG WINAPI RegCloseKey(HKEY key) { return installedBackend().regCloseKey(key); }

BOOL WINAPI SetupDiClassGuidsFromNameA(PCSTR className, LPGUID guids, DWORD size, PDWORD required) {
    return installedBackend().setupDiClassGuidsFromName(className, guids, size, required);
}

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags) {
    return installedBackend().setupDiGetClassDevs(guid, enumerator, parent, flags);
}

// Callers count index up from 0 until the call returns FALSE. Under the default backend that
// happens at index 0, with ERROR_NOT_READY telling it apart from the normal end of a list.
BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
    return installedBackend().setupDiEnumDeviceInfo(set, index, data);
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set) { return installedBackend().setupDiDestroyDeviceInfoList(set); }

CONFIGRET WINAPI CM_Get_Device_IDA(DEVINST devInst, PSTR buffer, ULONG length, ULONG flags) {
    return installedBackend().cmGetDeviceId(devInst, buffer, length, flags);
}

}  // extern "C"
