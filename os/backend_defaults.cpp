// What each part of the backend interface answers for a call its backend
// leaves alone: Windows' answers when the thing asked for is absent.
#include <cstring>

#include "os/backend.h"
#include "os/machine.h"

namespace varnok::os {
namespace {

// An empty device list and a service manager without services: handles that
// need no state behind them.
char g_emptyDeviceList;
char g_emptyServiceManager;

// The address of the char is the handle, so it is neither null nor INVALID_HANDLE_VALUE and passes
// a caller's success check. The other calls know it by comparing addresses; what the char holds is
// not used.
HDEVINFO emptyDeviceList() { return &g_emptyDeviceList; }
SC_HANDLE emptyServiceManager() { return reinterpret_cast<SC_HANDLE>(&g_emptyServiceManager); }

// One value per thread, so setLastError on one thread does not change what getLastError returns on
// another.
thread_local DWORD t_lastError = 0;

}  // namespace

// --- devices ----------------------------------------------------------------

HANDLE DeviceIo::createFile(LPCSTR, DWORD, DWORD, DWORD, DWORD) {
    return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
}

BOOL DeviceIo::deviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD returned) {
    // The count is cleared before the failure, so a caller that reads it without checking the
    // result finds no bytes.
    if (returned) *returned = 0;
    return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
}

BOOL DeviceIo::closeHandle(HANDLE) { return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE); }

// --- setup classes ----------------------------------------------------------

BOOL SetupClasses::setupDiClassGuidsFromName(PCSTR className, LPGUID, DWORD, PDWORD required) {
    // The GUID buffer and its size are not looked at, since nothing is written there. A name that
    // no class carries is a success with a count of 0, not an error.
    if (!className || !required) return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    *required = 0;
    return TRUE;
}

HDEVINFO SetupClasses::setupDiGetClassDevs(const GUID* guid, PCSTR, HWND, DWORD flags) {
    // A null class GUID is accepted only together with DIGCF_ALLCLASSES. Failure is
    // INVALID_HANDLE_VALUE here, not null.
    if (!guid && !(flags & DIGCF_ALLCLASSES)) return failWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    return emptyDeviceList();
}

BOOL SetupClasses::setupDiEnumDeviceInfo(HDEVINFO set, DWORD, PSP_DEVINFO_DATA) {
    // The index plays no part: with this list even index 0 is past the end, so an enumeration loop
    // stops on its first call.
    return failWith<BOOL>(set == emptyDeviceList() ? ERROR_NO_MORE_ITEMS : ERROR_INVALID_HANDLE, FALSE);
}

BOOL SetupClasses::setupDiDestroyDeviceInfoList(HDEVINFO set) {
    // Nothing is released, so the shared list stays usable after this and may be destroyed again,
    // as each setupDiGetClassDevs call hands out the same one.
    return set == emptyDeviceList() ? TRUE : failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
}

// The result is itself the error code; the last error is left as it was.
CONFIGRET SetupClasses::cmGetDeviceId(DEVINST, PSTR, ULONG, ULONG) { return kCrInvalidDevinst; }

// --- services and registry --------------------------------------------------

SC_HANDLE ServiceRecords::openSCManager(LPCSTR, LPCSTR, DWORD) { return emptyServiceManager(); }

SC_HANDLE ServiceRecords::openService(SC_HANDLE manager, LPCSTR, DWORD) {
    return failWith<SC_HANDLE>(manager == emptyServiceManager() ? ERROR_SERVICE_DOES_NOT_EXIST : ERROR_INVALID_HANDLE,
                               nullptr);
}

BOOL ServiceRecords::closeServiceHandle(SC_HANDLE handle) {
    return handle == emptyServiceManager() ? TRUE : failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
}

BOOL ServiceRecords::enumServicesStatus(SC_HANDLE manager, DWORD, DWORD, LPENUM_SERVICE_STATUSA, DWORD,
                                        LPDWORD bytesNeeded, LPDWORD returned, LPDWORD resume) {
    if (manager != emptyServiceManager()) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (!bytesNeeded || !returned) return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    *bytesNeeded = 0;
    *returned = 0;
    if (resume) *resume = 0;
    return TRUE;
}

BOOL ServiceRecords::queryServiceConfig(SC_HANDLE, LPQUERY_SERVICE_CONFIGA, DWORD, LPDWORD) {
    return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
}

ServiceManagerFacts Machine::serviceManager() { return ServiceManagerFacts(); }

std::optional<std::string> Machine::systemDirectory() { return std::nullopt; }
std::optional<std::string> Machine::windowsDirectory() { return std::nullopt; }
std::optional<std::string> Machine::environmentVariable(const std::string&) { return std::nullopt; }


LONG ServiceRecords::regOpenKeyEx(HKEY, LPCSTR, DWORD, REGSAM, PHKEY) { return ERROR_FILE_NOT_FOUND; }
LONG ServiceRecords::regQueryValueEx(HKEY, LPCSTR, LPDWORD, LPBYTE, LPDWORD) { return ERROR_INVALID_HANDLE; }

std::optional<KernelModuleFacts> Machine::kernelModule() { return std::nullopt; }
DWORD Machine::memoryRefusal() { return ERROR_NOT_ENOUGH_MEMORY; }
bool Machine::registryKey(const std::string&) { return false; }
std::optional<std::string> Machine::registryValue(const std::string&, const std::string&) { return std::nullopt; }
LONG ServiceRecords::regCloseKey(HKEY) { return ERROR_INVALID_HANDLE; }

// --- files, versions, modules -----------------------------------------------

HMODULE Modules::loadLibrary(LPCSTR) { return failWith<HMODULE>(kErrorModNotFound, nullptr); }
FARPROC Modules::getProcAddress(HMODULE, LPCSTR) { return failWith<FARPROC>(ERROR_INVALID_HANDLE, nullptr); }
BOOL Modules::freeLibrary(HMODULE) { return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE); }
BOOL FileSystemRedirection::wow64DisableRedirection(PVOID*) { return failWith<BOOL>(ERROR_INVALID_FUNCTION, FALSE); }
BOOL FileSystemRedirection::wow64RevertRedirection(PVOID) { return failWith<BOOL>(ERROR_INVALID_FUNCTION, FALSE); }

UINT DirectoriesAndEnvironment::getSystemDirectory(LPSTR, UINT) { return failWith<UINT>(ERROR_PATH_NOT_FOUND, 0); }
UINT DirectoriesAndEnvironment::getWindowsDirectory(LPSTR, UINT) { return failWith<UINT>(ERROR_PATH_NOT_FOUND, 0); }

DWORD DirectoriesAndEnvironment::expandEnvironmentStrings(LPCSTR source, LPSTR destination, DWORD size) {
    if (!source) return failWith<DWORD>(ERROR_INVALID_PARAMETER, 0);
    const DWORD needed = static_cast<DWORD>(std::strlen(source) + 1);
    if (destination && size >= needed) std::memcpy(destination, source, needed);
    return needed;
}

HANDLE DirectoriesAndEnvironment::findFirstFile(LPCSTR, LPWIN32_FIND_DATAA) {
    return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
}
BOOL DirectoriesAndEnvironment::findClose(HANDLE) { return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE); }

DWORD VersionResources::getFileVersionInfoSize(LPCSTR, LPDWORD handle) {
    if (handle) *handle = 0;
    return failWith<DWORD>(ERROR_FILE_NOT_FOUND, 0);
}
BOOL VersionResources::getFileVersionInfo(LPCSTR, DWORD, DWORD, LPVOID) {
    return failWith<BOOL>(ERROR_FILE_NOT_FOUND, FALSE);
}
BOOL VersionResources::verQueryValue(LPCVOID, LPCSTR, LPVOID*, PUINT) {
    return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
}

// --- last error, memory, time -----------------------------------------------

DWORD LastError::getLastError() { return t_lastError; }
void LastError::setLastError(DWORD error) { t_lastError = error; }
void Clock::sleep(DWORD) {}
LPVOID MemoryBlocks::virtualAlloc(LPVOID, SIZE_T, DWORD, DWORD) {
    return failWith<LPVOID>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
}
BOOL MemoryBlocks::virtualFree(LPVOID, SIZE_T, DWORD) { return failWith<BOOL>(kErrorInvalidAddress, FALSE); }

}  // namespace varnok::os
