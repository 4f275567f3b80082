// ownedHandle: one handle of the Windows API (a device information set, a
// service, a registry key, a file search, a block of virtual memory), released
// once by its own function when the owner goes. Neither a null handle nor
// INVALID_HANDLE_VALUE is ever released: no call of these kinds hands out
// either as a valid handle.
#pragma once

#include "os/win32.h"

namespace varnok::collector {

template <typename Handle, typename Release>
class ownedHandle {
public:
    ownedHandle() = default;
    explicit ownedHandle(Handle handle) : m_handle(handle) {}
    ~ownedHandle() {
        if (valid()) Release()(m_handle);
    }
    ownedHandle(const ownedHandle&) = delete;
    ownedHandle& operator=(const ownedHandle&) = delete;

    bool valid() const {
        return m_handle != Handle() && reinterpret_cast<HANDLE>(m_handle) != INVALID_HANDLE_VALUE;
    }
    explicit operator bool() const { return valid(); }
    Handle get() const { return m_handle; }
    // Where a call that opens the handle stores it; only on a fresh owner.
    Handle* receive() { return &m_handle; }

private:
    Handle m_handle = Handle();
};

struct destroyDeviceInfoList {
    void operator()(HDEVINFO set) const { SetupDiDestroyDeviceInfoList(set); }
};
struct closeServiceHandle {
    void operator()(SC_HANDLE service) const { CloseServiceHandle(service); }
};
struct closeRegistryKey {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
struct closeFileSearch {
    void operator()(HANDLE search) const { FindClose(search); }
};
struct releaseVirtualMemory {
    void operator()(LPVOID address) const { VirtualFree(address, 0, MEM_RELEASE); }
};

typedef ownedHandle<HDEVINFO, destroyDeviceInfoList> deviceInfoList;
typedef ownedHandle<SC_HANDLE, closeServiceHandle> serviceHandle;
typedef ownedHandle<HKEY, closeRegistryKey> registryKey;
typedef ownedHandle<HANDLE, closeFileSearch> fileSearch;
typedef ownedHandle<LPVOID, releaseVirtualMemory> virtualMemory;

}  // namespace varnok::collector
