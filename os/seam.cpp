// The Windows interfaces of a non-Windows build: each call goes to the installed backend.
#include <atomic>

#include "os/backend.h"

namespace varnok::os {
namespace {

std::atomic<Backend*> g_backend{nullptr};
thread_local DWORD t_lastErrorWithoutBackend = 0;

DWORD& lastErrorWithoutBackend() { return t_lastErrorWithoutBackend; }

}  // namespace

void installBackend(Backend* backend) { g_backend.store(backend); }
Backend* installedBackend() { return g_backend.load(); }

}  // namespace varnok::os

using varnok::os::installedBackend;

extern "C" {

DWORD WINAPI GetLastError(void) {
    varnok::os::Backend* backend = installedBackend();
    return backend ? backend->getLastError() : varnok::os::lastErrorWithoutBackend();
}

void WINAPI SetLastError(DWORD errorCode) {
    varnok::os::Backend* backend = installedBackend();
    if (backend) backend->setLastError(errorCode); else varnok::os::lastErrorWithoutBackend() = errorCode;
}

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return INVALID_HANDLE_VALUE;
    }
    return backend->createFile(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned, LPOVERLAPPED) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return backend->deviceIoControl(device, code, in, inSize, out, outSize, returned);
}

BOOL WINAPI CloseHandle(HANDLE object) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return backend->closeHandle(object);
}

void WINAPI Sleep(DWORD milliseconds) {
    varnok::os::Backend* backend = installedBackend();
    if (backend) backend->sleep(milliseconds);
}

LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    return backend->virtualAlloc(address, size, type, protect);
}

BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return backend->virtualFree(address, size, type);
}

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    return backend->loadLibrary(name);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    return backend->getProcAddress(module, name);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return backend->freeLibrary(module);
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return 0;
    }
    return backend->getSystemDirectory(buffer, size);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return 0;
    }
    return backend->getWindowsDirectory(buffer, size);
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return 0;
    }
    return backend->expandEnvironmentStrings(source, destination, size);
}

HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA data) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return INVALID_HANDLE_VALUE;
    }
    return backend->findFirstFile(fileName, data);
}

BOOL WINAPI FindClose(HANDLE find) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return backend->findClose(find);
}

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return 0;
    }
    return backend->getFileVersionInfoSize(fileName, handle);
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return backend->getFileVersionInfo(fileName, handle, length, data);
}

BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return backend->verQueryValue(block, subBlock, buffer, length);
}

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    return backend->openSCManager(machine, database, access);
}

SC_HANDLE WINAPI OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    return backend->openService(manager, name, access);
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE handle) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return backend->closeServiceHandle(handle);
}

BOOL WINAPI EnumServicesStatusA(SC_HANDLE manager, DWORD type, DWORD state, LPENUM_SERVICE_STATUSA services, DWORD bufSize, LPDWORD bytesNeeded, LPDWORD returned, LPDWORD resume) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return backend->enumServicesStatus(manager, type, state, services, bufSize, bytesNeeded, returned, resume);
}

BOOL WINAPI QueryServiceConfigA(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufSize, LPDWORD bytesNeeded) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return backend->queryServiceConfig(service, config, bufSize, bytesNeeded);
}

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) return ERROR_NOT_READY;
    return backend->regOpenKeyEx(key, subKey, options, desired, result);
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) return ERROR_NOT_READY;
    return backend->regQueryValueEx(key, valueName, type, data, dataSize);
}

LONG WINAPI RegCloseKey(HKEY key) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) return ERROR_NOT_READY;
    return backend->regCloseKey(key);
}

BOOL WINAPI SetupDiClassGuidsFromNameA(PCSTR className, LPGUID guids, DWORD size, PDWORD required) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return backend->setupDiClassGuidsFromName(className, guids, size, required);
}

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return INVALID_HANDLE_VALUE;
    }
    return backend->setupDiGetClassDevs(guid, enumerator, parent, flags);
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return backend->setupDiEnumDeviceInfo(set, index, data);
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    return backend->setupDiDestroyDeviceInfoList(set);
}

CONFIGRET WINAPI CM_Get_Device_IDA(DEVINST devInst, PSTR buffer, ULONG length, ULONG flags) {
    varnok::os::Backend* backend = installedBackend();
    if (!backend) return CR_FAILURE;
    return backend->cmGetDeviceId(devInst, buffer, length, flags);
}

}  // extern "C"

namespace varnok::os {

BOOL WINAPI Wow64DisableWow64FsRedirectionThunk(PVOID* oldValue) {
    Backend* backend = installedBackend();
    return backend ? backend->wow64DisableRedirection(oldValue) : FALSE;
}

BOOL WINAPI Wow64RevertWow64FsRedirectionThunk(PVOID oldValue) {
    Backend* backend = installedBackend();
    return backend ? backend->wow64RevertRedirection(oldValue) : FALSE;
}

}  // namespace varnok::os
