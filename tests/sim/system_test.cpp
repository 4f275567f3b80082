// Driver services, registry, environment and directories, file search under
// file-system redirection, version resources, kernel32 and memory blocks.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/sim_fixture.h"

namespace varnok::simtest {
namespace {

// Puts a simulated Windows machine in place from a JSON description, then makes ordinary Win32
// calls and checks their results, last errors, buffer sizes and handle counts. The description
// below is shared by several tests, and its names and string lengths feed their expected sizes, so
// renaming or adding a service changes the sums in the enumeration and configuration checks. Tests
// of machine-wide faults install a short description of their own. The Installed object comes
// first in a test, ahead of the calls it answers, and the open handle count at the end shows
// whether everything opened was closed again.
const char* const kMachine = R"({
  "machineType": "6120",
  "systemDirectory": "C:\\Win\\system32",
  "windowsDirectory": "C:\\Win",
  "environment": {"SystemRoot": "C:\\Win", "Drivers": "D:\\drv"},
  "services": [
    {"name": "bchtsw64", "binaryPath": "\\SystemRoot\\System32\\drivers\\bchtsw64.sys"},
    {"name": "Beep"},
    {"name": "locked", "faults": {"openError": 5}},
    {"name": "noconfig", "faults": {"configError": 1117}}
  ],
  "registry": {
    "System\\CurrentControlSet\\Services\\bchtsw64": {"ImagePath": "%SystemRoot%\\System32\\drivers\\bchtsw64.sys"},
    "System\\CurrentControlSet\\Services\\Beep": {"ImagePath": "system32\\drivers\\beep.sys"}
  },
  "files": [
    {"path": "C:\\Win\\system32\\drivers\\bchtsw64.sys", "fileVersion": "1.1.6295.2", "companyName": "Acme"},
    {"path": "C:\\Win\\system32\\drivers\\beep.sys", "companyName": "Beep Corp", "onlyWithoutRedirection": true},
    {"path": "C:\\Win\\plain.sys", "versionResource": false}
  ]
})";

// Decodes the first count entries of an enumeration buffer. The structures fill its front and
// their strings follow, so a name pointer has to lie at or after begin + count * sizeof entry and
// before the end. This holds for a partly filled buffer too, where count is the number of entries
// that fitted.
std::vector<std::string> names(const std::vector<std::uint8_t>& buffer, DWORD count) {
    std::vector<std::string> result;
    const std::uint8_t* begin = buffer.data();
    for (DWORD i = 0; i < count; ++i) {
        ENUM_SERVICE_STATUSA entry;
        // The copy holds the same pointers as the original entry, so its strings are still read
        // from the buffer.
        std::memcpy(&entry, begin + i * sizeof entry, sizeof entry);
        // The strings live inside the caller's buffer.
        const std::uint8_t* name = reinterpret_cast<const std::uint8_t*>(entry.lpServiceName);
        EXPECT_TRUE(name >= begin + count * sizeof entry && name < begin + buffer.size());
        EXPECT_EQ(entry.ServiceStatus.dwServiceType, static_cast<DWORD>(SERVICE_KERNEL_DRIVER));
        result.push_back(entry.lpServiceName);
    }
    return result;
}

// Asks for the size, reads everything at once, then reads in two pieces through the resume index.
// The needed size covers only entries not yet returned, so it shrinks as the index moves on.
TEST(SimSystem, EnumServicesTwoCallProtocol) {
    Installed sim(kMachine);
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    ASSERT_NE(manager, nullptr);
    // The count starts at 99 so that the zero expected below has to be written by the call.
    DWORD needed = 0, count = 99, resume = 0;
    EXPECT_FALSE(EnumServicesStatusA(manager, SERVICE_DRIVER, SERVICE_STATE_ALL, nullptr, 0, &needed, &count, &resume));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(count, 0u);
    const DWORD entry = sizeof(ENUM_SERVICE_STATUSA);
    // Each service takes one structure and two strings, its name and a display name equal to it.
    // With terminators the names take 9, 5, 7 and 9 bytes, so the strings add 2 * 30 = 60.
    EXPECT_EQ(needed, 4 * entry + 2 * (9 + 5 + 7 + 9));

    std::vector<std::uint8_t> buffer(needed);
    // A zero index starts the enumeration at the first service again.
    resume = 0;
    ASSERT_TRUE(EnumServicesStatusA(manager, SERVICE_DRIVER, SERVICE_STATE_ALL,
                                    reinterpret_cast<LPENUM_SERVICE_STATUSA>(buffer.data()), needed, &needed, &count,
                                    &resume));
    EXPECT_EQ(names(buffer, count), (std::vector<std::string>{"bchtsw64", "Beep", "locked", "noconfig"}));

    // One byte short: the first three, and what the last one needs.
    std::vector<std::uint8_t> shorter(buffer.size() - 1);
    resume = 0;
    EXPECT_FALSE(EnumServicesStatusA(manager, SERVICE_DRIVER, SERVICE_STATE_ALL,
                                     reinterpret_cast<LPENUM_SERVICE_STATUSA>(shorter.data()),
                                     static_cast<DWORD>(shorter.size()), &needed, &count, &resume));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(names(shorter, count), (std::vector<std::string>{"bchtsw64", "Beep", "locked"}));
    EXPECT_EQ(needed, entry + 2 * 9);
    // The index is deliberately not reset here: it carries on after the third service, so only
    // noconfig comes back and the call succeeds.
    ASSERT_TRUE(EnumServicesStatusA(manager, SERVICE_DRIVER, SERVICE_STATE_ALL,
                                    reinterpret_cast<LPENUM_SERVICE_STATUSA>(shorter.data()),
                                    static_cast<DWORD>(shorter.size()), &needed, &count, &resume));
    EXPECT_EQ(names(shorter, count), (std::vector<std::string>{"noconfig"}));

    // Services of another type: none.
    EXPECT_TRUE(EnumServicesStatusA(manager, 0x30, SERVICE_STATE_ALL, nullptr, 0, &needed, &count, nullptr));
    // With nothing to return, a null buffer of size 0 is enough for success, and the resume
    // pointer may be null.
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(CloseServiceHandle(manager));
    // The first close took the handle out of the machine, so closing it again must fail.
    EXPECT_FALSE(CloseServiceHandle(manager));
    EXPECT_EQ(sim.machine->openHandleCount(), 0u);
}

// The inner braces end the first machine before the second is installed.
TEST(SimSystem, ServiceManagerFaults) {
    {
        Installed sim(R"({"faults": {"scmOpenError": 5}})");
        EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE), nullptr);
        EXPECT_EQ(GetLastError(), 5u);
    }
    Installed sim(R"({"services": [{"name": "a"}, {"name": "b"}], "faults": {"enumServicesError": 1450}})");
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    DWORD needed = 0, count = 0, resume = 0;
    // The configured error does not replace the size answer: a buffer that is too small still
    // gives ERROR_MORE_DATA, and 1450 shows up only once the entries fit.
    EXPECT_FALSE(EnumServicesStatusA(manager, SERVICE_DRIVER, SERVICE_STATE_ALL, nullptr, 0, &needed, &count, &resume));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    std::vector<std::uint8_t> buffer(needed);
    EXPECT_FALSE(EnumServicesStatusA(manager, SERVICE_DRIVER, SERVICE_STATE_ALL,
                                     reinterpret_cast<LPENUM_SERVICE_STATUSA>(buffer.data()), needed, &needed, &count,
                                     &resume));
    EXPECT_EQ(GetLastError(), 1450u);
    // Both entries are delivered although the call failed, so the return value and not the count
    // tells a caller of the failure. Starting at "a" without a reset also shows that the sizing
    // call left the resume index at zero.
    EXPECT_EQ(names(buffer, count), (std::vector<std::string>{"a", "b"}));
    CloseServiceHandle(manager);
}

// One buffer serves all the queries, so each check must see what its own call wrote and not an
// earlier path.
TEST(SimSystem, ServiceConfiguration) {
    Installed sim(kMachine);
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    std::vector<std::uint8_t> buffer(4096);
    auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGA>(buffer.data());
    DWORD needed = 0;

    // The listed name is in lower case; the lookup ignores case.
    SC_HANDLE service = OpenServiceA(manager, "BCHTSW64", SERVICE_QUERY_CONFIG);
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(QueryServiceConfigA(service, config, 4096, &needed));
    EXPECT_EQ(std::string(config->lpBinaryPathName), "\\SystemRoot\\System32\\drivers\\bchtsw64.sys");
    // The path must lie in the caller's buffer behind the structure, as with the enumeration.
    const std::uint8_t* path = reinterpret_cast<const std::uint8_t*>(config->lpBinaryPathName);
    EXPECT_TRUE(path >= buffer.data() + sizeof(QUERY_SERVICE_CONFIGA) && path < buffer.data() + buffer.size());
    EXPECT_EQ(std::string(config->lpDisplayName), "bchtsw64");
    // The strings alone take 55 bytes, 42 of them for the path, so 60 cannot hold them and the
    // structure as well.
    EXPECT_FALSE(QueryServiceConfigA(service, config, 60, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The structure, the path, an empty group, an empty dependency list, an
    // empty start name and the display name.
    EXPECT_EQ(needed, sizeof(QUERY_SERVICE_CONFIGA) + std::strlen(config->lpBinaryPathName) + 1 + 1 + 2 + 1 + 9);
    EXPECT_TRUE(CloseServiceHandle(service));

    service = OpenServiceA(manager, "Beep", SERVICE_QUERY_CONFIG);
    ASSERT_TRUE(QueryServiceConfigA(service, config, 4096, &needed));
    // A service listed without a binaryPath gives an empty string, not a null pointer, which
    // std::string could not take.
    EXPECT_EQ(std::string(config->lpBinaryPathName), "");
    CloseServiceHandle(service);

    // Being listed does not mean a service can be opened: locked appears in the enumeration yet is
    // refused with its own error, while missing is unknown to the manager.
    const struct {
        const char* name;
        DWORD error;
    } refused[] = {{"locked", 5}, {"missing", ERROR_SERVICE_DOES_NOT_EXIST}};
    for (const auto& r : refused) {
        EXPECT_EQ(OpenServiceA(manager, r.name, SERVICE_QUERY_CONFIG), nullptr) << r.name;
        EXPECT_EQ(GetLastError(), r.error) << r.name;
    }
    // Here the open succeeds and only the query fails, so the handle still has to be closed.
    service = OpenServiceA(manager, "noconfig", SERVICE_QUERY_CONFIG);
    EXPECT_FALSE(QueryServiceConfigA(service, config, 4096, &needed));
    EXPECT_EQ(GetLastError(), 1117u);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    EXPECT_EQ(sim.machine->openHandleCount(), 0u);
}

// Registry calls return their error code directly. Key and value names are matched without regard
// to case, and the size argument is both input and output, so it is set again before each new
// query.
TEST(SimSystem, RegistryKeysAndValues) {
    Installed sim(kMachine);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\services\\BCHTSW64", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    char value[1024];
    DWORD type = 0, size = sizeof value;
    ASSERT_EQ(RegQueryValueExA(key, "ImagePath", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(value), "%SystemRoot%\\System32\\drivers\\bchtsw64.sys");
    // The stored size includes the terminator: 42 characters make 43 bytes.
    const DWORD full = static_cast<DWORD>(std::strlen(value) + 1);
    EXPECT_EQ(size, full);
    // The description gives no value type. Text with a %SystemRoot% reference reads as
    // REG_EXPAND_SZ, and is returned unexpanded; the plain beep path further down reads as REG_SZ.
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    // One byte too few fails, and the call puts the full size back so that the caller can retry.
    size = full - 1;
    EXPECT_EQ(RegQueryValueExA(key, "ImagePath", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, full);
    size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(key, "Start", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services\\foo", 0, KEY_QUERY_VALUE, &key),
              ERROR_FILE_NOT_FOUND);
    // Besides returning the code, the simulated call leaves it as the thread's last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Keys on the way to a listed key exist, and open relative to each other.
    HKEY services = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Services", 0, KEY_QUERY_VALUE, &services),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(services, "beep", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    size = sizeof value;
    ASSERT_EQ(RegQueryValueExA(key, "imagepath", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Only whole path components match, so the beginning of CurrentControlSet is no key. The
    // failed open must leave the variable alone, because the next line closes the beep key through
    // it and the count must then reach zero.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControl", 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    RegCloseKey(services);
    EXPECT_EQ(sim.machine->openHandleCount(), 0u);
}

TEST(SimSystem, EnvironmentStringsAndDirectories) {
    Installed sim(kMachine);
    // Names are matched without case, and an unknown name stays in place with its percent signs.
    // In the last case the percent sign that ends Unknown can still open the next reference:
    // "%Unknown" is copied as it is and "%Drivers%" becomes "D:\drv".
    const struct {
        const char* source;
        const char* expanded;
    } cases[] = {
        {"%SystemRoot%\\System32\\drivers\\x.sys", "C:\\Win\\System32\\drivers\\x.sys"},
        {"%systemroot%%DRIVERS%", "C:\\WinD:\\drv"},
        {"%Unknown%\\y", "%Unknown%\\y"},
        {"50% off", "50% off"},
        {"%Unknown%Drivers%", "%UnknownD:\\drv"},
    };
    for (const auto& c : cases) {
        char out[1024];
        const DWORD needed = ExpandEnvironmentStringsA(c.source, out, sizeof out);
        EXPECT_EQ(std::string(out), c.expanded) << c.source;
        EXPECT_EQ(needed, std::strlen(c.expanded) + 1) << c.source;
    }
    // "C:\Win" needs 6 characters and a terminator, so the result is 7 and the 4-byte buffer keeps
    // its text.
    char small[4] = "abc";
    EXPECT_EQ(ExpandEnvironmentStringsA("%SystemRoot%", small, sizeof small), 7u);
    EXPECT_EQ(std::string(small), "abc");

    char directory[MAX_PATH];
    // On success the directory functions return the length without the terminator, unlike the
    // expansion above.
    EXPECT_EQ(GetSystemDirectoryA(directory, MAX_PATH), 15u);
    EXPECT_EQ(std::string(directory), "C:\\Win\\system32");
    EXPECT_EQ(GetWindowsDirectoryA(directory, MAX_PATH), 6u);
    EXPECT_EQ(std::string(directory), "C:\\Win");
    // A buffer of 6 has no room for the terminator, so the result is the required size, 7. A
    // result not below the buffer size therefore means failure.
    EXPECT_EQ(GetWindowsDirectoryA(directory, 6), 7u);
}

// Every call takes one more reference, which the caller gives back with FreeLibrary.
HMODULE kernel32() { return LoadLibraryA("KERNEL32.DLL"); }

// Redirection is a per-thread setting. The file beep.sys is marked as visible only without it, so
// finding it shows which view the calling thread has.
TEST(SimSystem, FileSearchFollowsTheThreadsRedirection) {
    Installed sim(kMachine);
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA("c:\\win\\SYSTEM32\\drivers\\bchtsw64.sys", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::string(data.cFileName), "bchtsw64.sys");
    EXPECT_TRUE(FindClose(find));
    EXPECT_FALSE(FindClose(find));

    const char* hidden = "C:\\Win\\system32\\drivers\\beep.sys";
    EXPECT_EQ(FindFirstFileA(hidden, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    HMODULE module = kernel32();
    ASSERT_NE(module, nullptr);
    // The cast passes through void (*)(), the function type that GCC's -Wcast-function-type
    // accepts as a way between unrelated signatures.
    auto disable = reinterpret_cast<LPFN_Wow64DisableWow64FsRedirection>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "Wow64DisableWow64FsRedirection")));
    auto revert = reinterpret_cast<LPFN_Wow64RevertWow64FsRedirection>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "Wow64RevertWow64FsRedirection")));
    ASSERT_NE(disable, nullptr);
    ASSERT_NE(revert, nullptr);
    // Export names are case-sensitive, unlike module names and file paths.
    EXPECT_EQ(GetProcAddress(module, "wow64disablewow64fsredirection"), nullptr);

    PVOID old = nullptr;
    ASSERT_EQ(disable(&old), TRUE);
    find = FindFirstFileA(hidden, &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::string(data.cFileName), "beep.sys");
    FindClose(find);
    // Another thread still sees the redirected view.
    HANDLE elsewhere = nullptr;
    // The join comes before the result is read, so the shared variables are not used by two
    // threads at once.
    std::thread([&] { elsewhere = FindFirstFileA(hidden, &data); }).join();
    EXPECT_EQ(elsewhere, INVALID_HANDLE_VALUE);
    ASSERT_EQ(revert(old), TRUE);
    EXPECT_EQ(FindFirstFileA(hidden, &data), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(sim.machine->openHandleCount(), 0u);
}

// The library itself still loads; only the two exports are missing. A caller has to check both
// pointers before using them.
TEST(SimSystem, WithoutWow64TheRedirectionFunctionsAreAbsent) {
    Installed sim(R"({"faults": {"wow64": false}})");
    HMODULE module = kernel32();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "Wow64DisableWow64FsRedirection"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(module, "Wow64RevertWow64FsRedirection"), nullptr);
    FreeLibrary(module);
}

// Returns the text of one version value, or "(failed)" if the query fails, which keeps a missing
// value apart from an empty one. The length is cleared first, so a failed query cannot show the
// previous one.
std::string queryText(const std::vector<std::uint8_t>& block, const char* key, UINT& length) {
    LPVOID value = nullptr;
    length = 0;
    if (!VerQueryValueA(block.data(), key, &value, &length)) return "(failed)";
    return static_cast<const char*>(value);
}

TEST(SimSystem, VersionResources) {
    Installed sim(kMachine);
    const char* file = "C:\\Win\\system32\\drivers\\bchtsw64.sys";
    // Starts at 7 to prove that the call writes the zero.
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeA(file, &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<std::uint8_t> block(size);
    // A block one byte short is refused outright, not filled in part.
    EXPECT_FALSE(GetFileVersionInfoA(file, 0, size - 1, block.data()));
    ASSERT_TRUE(GetFileVersionInfoA(file, 0, size, block.data()));

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    // The low word is the language and the high word the code page. Written as hex in that order,
    // 0x0409 and 0x04B0 give the 040904b0 in the string paths below.
    const DWORD translation = *static_cast<const DWORD*>(value);
    EXPECT_EQ(translation & 0xFFFF, 0x0409u);
    EXPECT_EQ(translation >> 16, 0x04B0u);
    EXPECT_EQ(queryText(block, "\\StringFileInfo\\040904b0\\CompanyName", length), "Acme");
    // The length counts the terminator: "Acme" gives 5, and the ten characters of the file version
    // give 11.
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(queryText(block, "\\StringFileInfo\\040904b0\\FileVersion", length), "1.1.6295.2");
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(queryText(block, "\\StringFileInfo\\040904b0\\ProductName", length), "(failed)");

    // Without a FileVersion that query fails; the file is only seen unredirected.
    const char* beep = "C:\\Win\\system32\\drivers\\beep.sys";
    EXPECT_EQ(GetFileVersionInfoSizeA(beep, &handle), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HMODULE module = kernel32();
    auto disable = reinterpret_cast<LPFN_Wow64DisableWow64FsRedirection>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "Wow64DisableWow64FsRedirection")));
    auto revert = reinterpret_cast<LPFN_Wow64RevertWow64FsRedirection>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "Wow64RevertWow64FsRedirection")));
    PVOID old = nullptr;
    disable(&old);
    // Size and contents are both read while redirection is off, since either call would miss the
    // file otherwise.
    block.assign(GetFileVersionInfoSizeA(beep, &handle), 0);
    ASSERT_TRUE(GetFileVersionInfoA(beep, 0, static_cast<DWORD>(block.size()), block.data()));
    // The queries below need only the copied block, so the view can be restored before them.
    revert(old);
    FreeLibrary(module);
    EXPECT_EQ(queryText(block, "\\StringFileInfo\\040904b0\\CompanyName", length), "Beep Corp");
    EXPECT_EQ(queryText(block, "\\StringFileInfo\\040904b0\\FileVersion", length), "(failed)");

    // This file exists but has no version resource, which gives a different error from a file that
    // is not found.
    EXPECT_EQ(GetFileVersionInfoSizeA("C:\\Win\\plain.sys", &handle), 0u);
    EXPECT_EQ(GetLastError(), 1813u);
}

// Loads and memory blocks count as open handles, so leaks of either show in the same number.
TEST(SimSystem, ModulesAndMemoryBlocksAreCounted) {
    Installed sim(kMachine);
    HMODULE first = kernel32();
    HMODULE second = LoadLibraryA("kernel32.dll");
    EXPECT_EQ(first, second);
    EXPECT_EQ(LoadLibraryA("ntdll.dll"), nullptr);
    void* block = VirtualAlloc(nullptr, 524, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + 524),
              std::vector<std::uint8_t>(524, 0));
    // Two loads of the same module and one block make 3, even though both loads returned the same
    // handle.
    EXPECT_EQ(sim.machine->openHandleCount(), 3u);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_FALSE(FreeLibrary(second));
    EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE));
    EXPECT_EQ(sim.machine->openHandleCount(), 0u);
    VirtualAlloc(nullptr, 16, MEM_COMMIT, PAGE_READWRITE);  // left for the machine to release
}

// The failure must come back as a null pointer together with a last error, so a caller can report
// the cause.
TEST(SimSystem, VirtualAllocFault) {
    Installed sim(R"({"faults": {"virtualAllocFails": true}})");
    EXPECT_EQ(VirtualAlloc(nullptr, 524, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

// The second thread sets and reads 7 while the first keeps its 42.
TEST(SimSystem, LastErrorBelongsToTheThread) {
    Installed sim(kMachine);
    SetLastError(42);
    DWORD other = 0;
    std::thread([&] {
        SetLastError(7);
        other = GetLastError();
    }).join();
    EXPECT_EQ(other, 7u);
    EXPECT_EQ(GetLastError(), 42u);
}

}  // namespace
}  // namespace varnok::simtest
