// The seam without a backend, and a backend that leaves every call to the
// defaults of its interface parts.
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "os/backend.h"
#include "os/win32.h"

namespace varnok::os {
namespace {

// Checks what Windows calls answer in two states of the seam: with no backend installed, where the
// calls tried here report that the system is not ready, and with a backend that overrides nothing,
// where they report an empty machine. The installed backend is shared by the whole process, so the
// plain tests clear it first and the fixture installs its own and takes it out again. Device and
// file paths are opened here for reading and writing, and only if they already exist.
HANDLE openPath(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

TEST(Seam, WithoutABackendEveryCallFailsNotReady) {
    installBackend(nullptr);
    // The lambdas capture nothing, so they convert to plain function pointers. Each returns true
    // when its call gave the failure value of its own kind: INVALID_HANDLE_VALUE, null or FALSE.
    const struct {
        const char* call;
        bool (*failed)();
    } cases[] = {
        {"CreateFileA", [] { return openPath("\\\\.\\Tape0") == INVALID_HANDLE_VALUE; }},
        {"DeviceIoControl",
         [] {
             DWORD returned = 7;
             // The handle value is arbitrary, since no open can succeed here to supply a real one.
             return !DeviceIoControl(reinterpret_cast<HANDLE>(4), IOCTL_SCSI_GET_ADDRESS, nullptr, 0, nullptr, 0,
                                     &returned, nullptr);
         }},
        {"CloseHandle", [] { return !CloseHandle(reinterpret_cast<HANDLE>(4)); }},
        {"VirtualAlloc", [] { return VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE) == nullptr; }},
        {"LoadLibraryA", [] { return LoadLibraryA("kernel32.dll") == nullptr; }},
        {"OpenSCManagerA", [] { return OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE) == nullptr; }},
        {"SetupDiGetClassDevsA",
         [] {
             const GUID any = {};
             return SetupDiGetClassDevsA(&any, nullptr, nullptr, DIGCF_PRESENT) == INVALID_HANDLE_VALUE;
         }},
        {"FindFirstFileA",
         [] {
             WIN32_FIND_DATAA data;
             return FindFirstFileA("C:\\x", &data) == INVALID_HANDLE_VALUE;
         }},
        {"Wow64DisableWow64FsRedirection",
         [] {
             PVOID old = nullptr;
             return !Wow64DisableWow64FsRedirectionThunk(&old);
         }},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that the ERROR_NOT_READY left by the row before cannot pass for
        // this one's.
        SetLastError(0);
        EXPECT_TRUE(c.failed()) << c.call;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY)) << c.call;
    }
    HKEY key = nullptr;
    // Registry calls return their error instead of setting the last error, and the configuration
    // manager has its own CR_ codes, so neither fits the table.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System", 0, KEY_QUERY_VALUE, &key), ERROR_NOT_READY);
    char id[16];
    EXPECT_EQ(CM_Get_Device_IDA(1, id, sizeof id, 0), CR_FAILURE);
}

TEST(Seam, LastErrorIsPerThreadWithoutABackend) {
    installBackend(nullptr);
    SetLastError(5);
    DWORD other = 0;
    // Joined at once, so other is written before it is read, and the 87 has had its chance to
    // overwrite this thread's 5.
    std::thread([&] {
        SetLastError(87);
        other = GetLastError();
    }).join();
    EXPECT_EQ(other, 87u);
    EXPECT_EQ(GetLastError(), 5u);
}

// Overrides nothing: every call answers as Windows does when the thing asked
// for is absent.
class BareBackend : public Backend {};

// GoogleTest builds a new fixture for each test. The backend member exists before the constructor
// body installs it, and the destructor body uninstalls it before the member is destroyed, so the
// seam never points at a dead object.
class BareSeam : public ::testing::Test {
protected:
    BareSeam() { installBackend(&backend); }
    ~BareSeam() override { installBackend(nullptr); }
    BareBackend backend;
};

TEST_F(BareSeam, NoDeviceNoClassMember) {
    EXPECT_EQ(openPath("\\\\.\\PHYSICALDRIVE0"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    GUID guids[4];
    // Starts at 9, so the 0 expected below proves that the call wrote it. A class name without any
    // GUID counts as success with nothing found.
    DWORD required = 9;
    EXPECT_TRUE(SetupDiClassGuidsFromNameA("DiskDrive", guids, 4, &required));
    EXPECT_EQ(required, 0u);

    // An empty device list is still a valid handle that has to be destroyed; that it is empty
    // shows only when index 0 is asked for.
    HDEVINFO list = SetupDiGetClassDevsA(&guids[0], nullptr, nullptr, DIGCF_PRESENT);
    ASSERT_NE(list, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA data = {};
    data.cbSize = sizeof data;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(list, 0, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
}

TEST_F(BareSeam, ServiceManagerWithoutServicesAndNoRegistryKeys) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    ASSERT_NE(manager, nullptr);
    // Nonzero starts again, so that the zeros are known to be written. A null buffer of size 0 is
    // enough because there is nothing to return.
    DWORD needed = 99, returned = 99, resume = 99;
    EXPECT_TRUE(EnumServicesStatusA(manager, SERVICE_DRIVER, SERVICE_STATE_ALL, nullptr, 0, &needed, &returned, &resume));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(OpenServiceA(manager, "disk", SERVICE_QUERY_CONFIG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_TRUE(CloseServiceHandle(manager));

    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\disk", 0, KEY_QUERY_VALUE,
                            &key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(BareSeam, NoFileNoModuleNoRedirection) {
    WIN32_FIND_DATAA data;
    EXPECT_EQ(FindFirstFileA("C:\\Windows\\system32\\drivers\\disk.sys", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    DWORD handle = 5;
    EXPECT_EQ(GetFileVersionInfoSizeA("C:\\disk.sys", &handle), 0u);
    EXPECT_EQ(LoadLibraryA("kernel32.dll"), nullptr);
    PVOID old = nullptr;
    EXPECT_FALSE(Wow64DisableWow64FsRedirectionThunk(&old));
    // A refusal of the function itself, distinct from the ERROR_NOT_READY given when no backend is
    // installed.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));

    // No variable is defined: the text comes back as it was, with the size it needs.
    char expanded[32];
    // %SystemRoot% is 12 characters and \x is 2; with the terminating zero that makes 15.
    EXPECT_EQ(ExpandEnvironmentStringsA("%SystemRoot%\\x", expanded, sizeof expanded), 15u);
    EXPECT_STREQ(expanded, "%SystemRoot%\\x");
    // Four bytes cannot hold the text, yet the result is still the full size, so a caller can
    // retry with a larger buffer.
    EXPECT_EQ(ExpandEnvironmentStringsA("%SystemRoot%\\x", expanded, 4), 15u);
}

}  // namespace
}  // namespace varnok::os
