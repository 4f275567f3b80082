// A layer around a backend: every call goes on to the backend inside, and a
// layer overrides the calls it has something to do with (the simulated
// machine's call record around its front).
#pragma once

#include "os/backend.h"

namespace varnok::os {

class BackendLayer : public Backend {
public:
    // The inner backend must outlive the layer.
    explicit BackendLayer(Backend& inner) : m_inner(inner) {}
    Backend& inner() const { return m_inner; }

    HANDLE createFile(LPCSTR fileName, DWORD access, DWORD share, DWORD disposition, DWORD flags) override {
        return m_inner.createFile(fileName, access, share, disposition, flags);
    }
    BOOL deviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                         LPDWORD returned) override {
        return m_inner.deviceIoControl(device, code, in, inSize, out, outSize, returned);
    }
    BOOL closeHandle(HANDLE object) override { return m_inner.closeHandle(object); }
    BOOL setupDiClassGuidsFromName(PCSTR className, LPGUID guids, DWORD size, PDWORD required) override {
        return m_inner.setupDiClassGuidsFromName(className, guids, size, required);
    }
    HDEVINFO setupDiGetClassDevs(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags) override {
        return m_inner.setupDiGetClassDevs(guid, enumerator, parent, flags);
    }
    BOOL setupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) override {
        return m_inner.setupDiEnumDeviceInfo(set, index, data);
    }
    BOOL setupDiDestroyDeviceInfoList(HDEVINFO set) override { return m_inner.setupDiDestroyDeviceInfoList(set); }
    CONFIGRET cmGetDeviceId(DEVINST devInst, PSTR buffer, ULONG length, ULONG flags) override {
        return m_inner.cmGetDeviceId(devInst, buffer, length, flags);
    }
    SC_HANDLE openSCManager(LPCSTR machine, LPCSTR database, DWORD access) override {
        return m_inner.openSCManager(machine, database, access);
    }
    SC_HANDLE openService(SC_HANDLE manager, LPCSTR name, DWORD access) override {
        return m_inner.openService(manager, name, access);
    }
    BOOL closeServiceHandle(SC_HANDLE handle) override { return m_inner.closeServiceHandle(handle); }
    BOOL enumServicesStatus(SC_HANDLE manager, DWORD type, DWORD state, LPENUM_SERVICE_STATUSA services,
                            DWORD bufSize, LPDWORD bytesNeeded, LPDWORD returned, LPDWORD resume) override {
        return m_inner.enumServicesStatus(manager, type, state, services, bufSize, bytesNeeded, returned, resume);
    }
    BOOL queryServiceConfig(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufSize, LPDWORD bytesNeeded) override {
        return m_inner.queryServiceConfig(service, config, bufSize, bytesNeeded);
    }
    LONG regOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) override {
        return m_inner.regOpenKeyEx(key, subKey, options, desired, result);
    }
    LONG regQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize) override {
        return m_inner.regQueryValueEx(key, valueName, type, data, dataSize);
    }
    LONG regCloseKey(HKEY key) override { return m_inner.regCloseKey(key); }
    HMODULE loadLibrary(LPCSTR name) override { return m_inner.loadLibrary(name); }
    FARPROC getProcAddress(HMODULE module, LPCSTR name) override { return m_inner.getProcAddress(module, name); }
    BOOL freeLibrary(HMODULE module) override { return m_inner.freeLibrary(module); }
    BOOL wow64DisableRedirection(PVOID* oldValue) override { return m_inner.wow64DisableRedirection(oldValue); }
    BOOL wow64RevertRedirection(PVOID oldValue) override { return m_inner.wow64RevertRedirection(oldValue); }
    UINT getSystemDirectory(LPSTR buffer, UINT size) override { return m_inner.getSystemDirectory(buffer, size); }
    UINT getWindowsDirectory(LPSTR buffer, UINT size) override { return m_inner.getWindowsDirectory(buffer, size); }
    DWORD expandEnvironmentStrings(LPCSTR source, LPSTR destination, DWORD size) override {
        return m_inner.expandEnvironmentStrings(source, destination, size);
    }
    HANDLE findFirstFile(LPCSTR fileName, LPWIN32_FIND_DATAA data) override {
        return m_inner.findFirstFile(fileName, data);
    }
    BOOL findClose(HANDLE find) override { return m_inner.findClose(find); }
    DWORD getFileVersionInfoSize(LPCSTR fileName, LPDWORD handle) override {
        return m_inner.getFileVersionInfoSize(fileName, handle);
    }
    BOOL getFileVersionInfo(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data) override {
        return m_inner.getFileVersionInfo(fileName, handle, length, data);
    }
    BOOL verQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) override {
        return m_inner.verQueryValue(block, subBlock, buffer, length);
    }
    DWORD getLastError() override { return m_inner.getLastError(); }
    void setLastError(DWORD error) override { m_inner.setLastError(error); }
    void sleep(DWORD milliseconds) override { m_inner.sleep(milliseconds); }
    LPVOID virtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) override {
        return m_inner.virtualAlloc(address, size, type, protect);
    }
    BOOL virtualFree(LPVOID address, SIZE_T size, DWORD type) override {
        return m_inner.virtualFree(address, size, type);
    }

private:
    Backend& m_inner;
};

}  // namespace varnok::os
