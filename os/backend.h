// The backend behind the Windows interfaces of a non-Windows build: one object
// answers every call. Its interface is split by concern; each part answers,
// where a backend leaves a call alone, as Windows does when the thing asked
// for is absent. On Linux the backend is the Windows front over a machine
// (windows_front.h, machine.h); the simulated machine keeps its call record
// and virtual clock around its front. Installed by the program that hosts
// the collector, never by it.
#pragma once

#include "os/win32.h"

namespace varnok::os {

// Errors that backends answer with and the collector's Windows declarations
// do not name (it never tests for them).
constexpr DWORD kErrorModNotFound = 126;             // ERROR_MOD_NOT_FOUND
constexpr DWORD kErrorInvalidAddress = 487;          // ERROR_INVALID_ADDRESS
constexpr DWORD kErrorNoAccess = 998;                // ERROR_NOACCESS: memory the caller cannot reach
constexpr DWORD kErrorResourceTypeNotFound = 1813;   // ERROR_RESOURCE_TYPE_NOT_FOUND
constexpr DWORD kErrorInvalidUserBuffer = 1784;      // ERROR_INVALID_USER_BUFFER
constexpr CONFIGRET kCrInvalidPointer = 0x00000003;  // CR_INVALID_POINTER
constexpr CONFIGRET kCrInvalidDevinst = 0x00000005;  // CR_INVALID_DEVINST

// Sets the calling thread's last error through the seam and returns what a
// failing call of that kind returns: failWith(ERROR_X, FALSE).
template <typename Result>
Result failWith(DWORD error, Result result);

// Devices: opening them, control calls on them, closing them. Without a
// device behind a name there is nothing to open.
class DeviceIo {
public:
    virtual ~DeviceIo() = default;
    virtual HANDLE createFile(LPCSTR fileName, DWORD access, DWORD share, DWORD disposition, DWORD flags);
    virtual BOOL deviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                 LPDWORD returned);
    virtual BOOL closeHandle(HANDLE object);
};

// Setup classes and device instances: a machine that knows no class.
class SetupClasses {
public:
    virtual ~SetupClasses() = default;
    virtual BOOL setupDiClassGuidsFromName(PCSTR className, LPGUID guids, DWORD size, PDWORD required);
    virtual HDEVINFO setupDiGetClassDevs(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags);
    virtual BOOL setupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data);
    virtual BOOL setupDiDestroyDeviceInfoList(HDEVINFO set);
    virtual CONFIGRET cmGetDeviceId(DEVINST devInst, PSTR buffer, ULONG length, ULONG flags);
};

// The service control manager, its list of services, a service's
// configuration, registry keys and values, in their Windows forms: a manager
// without services, no key, no value. On Linux the Windows front answers
// these from the facts a machine gives (Machine::serviceManager,
// registryKey, registryValue), keeps the service and key handles and packs
// the structures.
class ServiceRecords {
public:
    virtual ~ServiceRecords() = default;
    virtual SC_HANDLE openSCManager(LPCSTR machine, LPCSTR database, DWORD access);
    virtual SC_HANDLE openService(SC_HANDLE manager, LPCSTR name, DWORD access);
    virtual BOOL closeServiceHandle(SC_HANDLE handle);
    virtual BOOL enumServicesStatus(SC_HANDLE manager, DWORD type, DWORD state, LPENUM_SERVICE_STATUSA services,
                                    DWORD bufSize, LPDWORD bytesNeeded, LPDWORD returned, LPDWORD resume);
    virtual BOOL queryServiceConfig(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufSize,
                                    LPDWORD bytesNeeded);
    virtual LONG regOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
    virtual LONG regCloseKey(HKEY key);
    // A registry value with its type (Machine::registryValue on Linux).
    virtual LONG regQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize);
};

// Modules: none loads. On Linux the Windows front answers these from the
// kernel module a machine tells of (Machine::kernelModule) and keeps its
// handle.
class Modules {
public:
    virtual ~Modules() = default;
    virtual HMODULE loadLibrary(LPCSTR name);
    virtual FARPROC getProcAddress(HMODULE module, LPCSTR name);
    virtual BOOL freeLibrary(HMODULE module);
};

// File-system redirection: it cannot be switched (a 64-bit process on
// 64-bit Windows). On Linux the Windows front switches it per thread when the
// machine's kernel module has the calls (Machine::kernelModule).
class FileSystemRedirection {
public:
    virtual ~FileSystemRedirection() = default;
    virtual BOOL wow64DisableRedirection(PVOID* oldValue);
    virtual BOOL wow64RevertRedirection(PVOID oldValue);
};

// The system and Windows directories and the environment: no directory, and
// no variable defined (a text is expanded to itself). On Linux the Windows
// front answers these from the facts a machine gives (Machine::systemDirectory,
// windowsDirectory, environmentVariable).
class DirectoriesAndEnvironment {
public:
    virtual ~DirectoriesAndEnvironment() = default;
    virtual UINT getSystemDirectory(LPSTR buffer, UINT size);
    virtual UINT getWindowsDirectory(LPSTR buffer, UINT size);
    virtual DWORD expandEnvironmentStrings(LPCSTR source, LPSTR destination, DWORD size);
    // File search (the file asked for itself; Machine::fileFacts on Linux).
    virtual HANDLE findFirstFile(LPCSTR fileName, LPWIN32_FIND_DATAA data);
    virtual BOOL findClose(HANDLE find);
};

// Version resources of files: no file has one. On Linux the Windows front
// answers these from the facts a machine gives of its files
// (Machine::fileFacts) and packs the blocks itself.
class VersionResources {
public:
    virtual ~VersionResources() = default;
    virtual DWORD getFileVersionInfoSize(LPCSTR fileName, LPDWORD handle);
    virtual BOOL getFileVersionInfo(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data);
    virtual BOOL verQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);
};

// The calling thread's last error: a per-thread error value. On Linux the
// Windows front keeps it for each thread.
class LastError {
public:
    virtual ~LastError() = default;
    virtual DWORD getLastError();
    virtual void setLastError(DWORD error);
};

// Time: a Sleep that returns at once.
class Clock {
public:
    virtual ~Clock() = default;
    virtual void sleep(DWORD milliseconds);
};

// Memory blocks: none to hand out. On Linux the Windows front hands out
// page-aligned blocks itself unless the machine refuses them
// (Machine::memoryRefusal).
class MemoryBlocks {
public:
    virtual ~MemoryBlocks() = default;
    virtual LPVOID virtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect);
    virtual BOOL virtualFree(LPVOID address, SIZE_T size, DWORD type);
};

class Backend : public DeviceIo,
                public SetupClasses,
                public ServiceRecords,
                public Modules,
                public FileSystemRedirection,
                public DirectoriesAndEnvironment,
                public VersionResources,
                public LastError,
                public Clock,
                public MemoryBlocks {
public:
    ~Backend() override = default;
};

// Installs the backend that answers every call from now on. Null installs the
// default backend, which fails every call with ERROR_NOT_READY. The caller
// keeps ownership.
void installBackend(Backend* backend);
// The installed backend; never null.
Backend& installedBackend();

// Kernel32's redirection pair as GetProcAddress hands them out: they forward
// to the installed backend.
BOOL WINAPI Wow64DisableWow64FsRedirectionThunk(PVOID* oldValue);
BOOL WINAPI Wow64RevertWow64FsRedirectionThunk(PVOID oldValue);

template <typename Result>
Result failWith(DWORD error, Result result) {
    SetLastError(error);
    return result;
}

}  // namespace varnok::os
