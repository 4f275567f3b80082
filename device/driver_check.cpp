// The pass-through driver check: every driver service, its file on disk and
// that file's version; one known filter driver build refuses pass-through.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "collector/byte_readers.h"
#include "collector/host_calls.h"
#include "collector/owned_handle.h"
#include "device/scsi_pass_through.h"
#include "hostapi/hostapi.h"

using varnok::collector::contains;
using varnok::collector::coreLog;
using varnok::collector::fileSearch;
using varnok::collector::hexText;
using varnok::collector::lowerCase;
using varnok::collector::registryKey;
using varnok::collector::serviceHandle;
using varnok::collector::startsWith;
using varnok::collector::textUpToZero;

namespace {

const char kBlockingMachineType[] = "6120";
const char kBlockingService[] = "bchtsw64";
const char kLastGoodVersion[] = "1.1.6295.1";
const char kServicesKey[] = "System\\CurrentControlSet\\Services\\";

constexpr DWORD kServiceConfigSize = 4096;
constexpr DWORD kRegistryValueSize = 1024;
constexpr UINT kDirectorySize = MAX_PATH;

// Must be called before another Windows call replaces the thread's last error.
std::string errorText() { return std::to_string(GetLastError()); }

// File-system redirection switched off for the lifetime of the object, when
// that succeeds; kernel32 is released again in every case.
class redirectionOff {
public:
    // disableFsRedirection writes the kernel32 handle into m_module while m_off is being
    // initialized. The saved redirection state lives in the owner, so the owner must outlive this
    // object, and two of these must not be active on one owner at once.
    explicit redirectionOff(scsiPassThrough& owner) : m_owner(owner), m_off(owner.disableFsRedirection(m_module)) {}
    // revertFsRedirection frees the module itself, so the destructor frees it only when
    // redirection was not switched off but kernel32 had been loaded.
    ~redirectionOff() {
        if (m_off)
            m_owner.revertFsRedirection(m_module);
        else if (m_module)
            FreeLibrary(m_module);
    }
    redirectionOff(const redirectionOff&) = delete;
    redirectionOff& operator=(const redirectionOff&) = delete;
    bool active() const { return m_off; }

private:
    scsiPassThrough& m_owner;
    // Must stay declared before m_off: members are initialized in declaration order, and a null
    // initializer running later would wipe out the handle that disableFsRedirection stored.
    HMODULE m_module = nullptr;
    bool m_off;
};

// The queries return 0 on failure and the required size when the buffer is too small. Both cases
// give an empty string, so a length beyond the buffer is never used.
std::string directory(UINT(WINAPI* query)(LPSTR, UINT)) {
    char buffer[kDirectorySize] = {};
    const UINT length = query(buffer, kDirectorySize);
    return length > 0 && length < kDirectorySize ? std::string(buffer, length) : std::string();
}

// The driver services the service control manager lists (kernel and file
// system drivers in every state), in a buffer of the size it asks for; count
// is at most what the buffer holds. False when that buffer cannot be had.
bool listDriverServices(SC_HANDLE manager, std::unique_ptr<BYTE[]>& buffer, DWORD& count) {
    DWORD bytesNeeded = 0;
    DWORD resume = 0;
    count = 0;
    // The call without a buffer is expected to fail; it is made for bytesNeeded. The count and
    // resume position are set back to 0 below so that the second call lists from the first
    // service.
    EnumServicesStatusA(manager, SERVICE_DRIVER, SERVICE_STATE_ALL, nullptr, 0, &bytesNeeded, &count, &resume);
    const DWORD bufferSize = bytesNeeded;
    // At least one byte is allocated, so a size of 0 still gives a valid pointer and ends as an
    // empty list rather than an error.
    buffer.reset(new (std::nothrow) BYTE[bufferSize == 0 ? 1 : bufferSize]);
    if (!buffer) {
        coreLog(3, "enumServiceStatus buffer was null (memory?)...error was " + errorText());
        return false;
    }
    std::memset(buffer.get(), 0, bufferSize == 0 ? 1 : bufferSize);
    count = 0;
    resume = 0;
    // A failure here is only logged. The function still returns true, and the caller walks
    // whatever entries were counted.
    if (!EnumServicesStatusA(manager, SERVICE_DRIVER, SERVICE_STATE_ALL,
                             reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.get()), bufferSize, &bytesNeeded, &count,
                             &resume))
        coreLog(3, "EnumServicesStatus returned fail for drivers...error was " + errorText());
    // Keeps the caller's index inside the buffer whatever count was reported. With 36-byte
    // entries, as in a 32-bit build, a buffer of 3600 bytes allows at most 100.
    if (count > bufferSize / sizeof(ENUM_SERVICE_STATUSA))
        count = static_cast<DWORD>(bufferSize / sizeof(ENUM_SERVICE_STATUSA));
    return true;
}

// The binary path a service is configured with, read through configBuffer;
// false (logged) when the service or its configuration cannot be read.
bool readConfiguredPath(SC_HANDLE manager, const std::string& serviceName, BYTE* configBuffer, std::string& path) {
    const serviceHandle service(OpenServiceA(manager, serviceName.c_str(), SERVICE_QUERY_CONFIG));
    if (!service) {
        coreLog(3, "OpenService returned NULL...error was " + errorText());
        return false;
    }
    // The buffer is shared by all services of the loop, so what the previous one left is cleared
    // first.
    std::memset(configBuffer, 0, kServiceConfigSize);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(configBuffer);
    DWORD configNeeded = 0;
    // A configuration larger than kServiceConfigSize fails here too, and the caller then skips
    // that service.
    if (!QueryServiceConfigA(service.get(), config, kServiceConfigSize, &configNeeded)) {
        coreLog(3, "QueryServiceConfig returned fail for drivers...error was " + errorText());
        return false;
    }
    // lpBinaryPathName points into configBuffer, so the text is copied out before the next service
    // overwrites it.
    path = config->lpBinaryPathName ? config->lpBinaryPathName : "";
    return true;
}

// The "ImagePath" of the driver's service key (the driver file name up to its
// last "."), environment-expanded when it holds a "%"; driverPath itself when
// the key or the value cannot be read.
std::string imagePathOr(const std::string& driverPath) {
    // "foo.sys" opens the key of "foo". Without a dot rfind gives npos, and the whole name is
    // used.
    const std::string keyPath = kServicesKey + driverPath.substr(0, driverPath.rfind('.'));
    registryKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.receive()) != ERROR_SUCCESS) {
        coreLog(3, "RegOpenKey returned fail...error was " + errorText() + " " + keyPath);
        return driverPath;
    }
    char imagePath[kRegistryValueSize] = {};
    DWORD type = 0;
    DWORD size = sizeof imagePath;
    // A value longer than the buffer counts as unreadable, and driverPath is returned.
    if (RegQueryValueExA(key.get(), "ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(imagePath), &size)
        != ERROR_SUCCESS) {
        coreLog(3, "RegQueryValueEx returned fail for ImagePath...error was " + errorText());
        return driverPath;
    }
    // Registry text need not end in a zero, so the reading is bounded by the size returned and by
    // the buffer.
    const std::string value = textUpToZero(imagePath, size < sizeof imagePath ? size : sizeof imagePath);
    if (!contains(value, "%")) return value;
    char expanded[kRegistryValueSize] = {};
    ExpandEnvironmentStringsA(value.c_str(), expanded, sizeof expanded);
    return textUpToZero(expanded, sizeof expanded);
}

// The FileVersion of the driver file, found as findDriverFile finds it and
// read once more with file-system redirection off when it came back empty;
// empty when the file or its version cannot be found.
std::string driverFileVersion(scsiPassThrough& check, std::string driverPath) {
    std::string companyName;
    std::string fileVersion;
    WIN32_FIND_DATAA findData;
    std::memset(&findData, 0, sizeof findData);
    // findDriverFile replaces driverPath with the full path that matched, which the version
    // readings below depend on. The search handle is held by found until the function returns.
    const fileSearch found(check.findDriverFile(driverPath, findData));
    if (!found) return fileVersion;
    check.getFileVersionInfo(driverPath, companyName, fileVersion);
    // findDriverFile may have seen the file only with redirection off, and has switched it on
    // again by now, so the first reading can miss the file.
    if (fileVersion.empty()) {
        redirectionOff unredirected(check);
        if (unredirected.active()) check.getFileVersionInfo(driverPath, companyName, fileVersion);
    }
    return fileVersion;
}

// The one filter driver build that refuses pass-through, on the one machine
// type: the version compared byte-wise with the last good one.
bool blocksPassThrough(const std::string& machineType, const std::string& serviceName,
                       const std::string& fileVersion) {
    // "1.1.6295.1" itself passes and "1.1.6295.2" blocks. An empty version, from a file that was
    // not found or could not be read, compares lower and does not block.
    return machineType == kBlockingMachineType && serviceName == kBlockingService
           && fileVersion.compare(kLastGoodVersion) > 0;
}

// A function of kernel32 by name, as its own type.
template <typename Function>
Function kernelFunction(HMODULE module, const char* name) {
    // A missing export stays null through both casts; the callers test for that before calling.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

// True means pass-through must not be used. That is also the answer when the service manager
// cannot be opened or the driver list cannot be had, whereas a single service that cannot be read
// is skipped.
bool scsiPassThrough::isPassThroughBlocked() {
    const std::string machineType = NQRVHLX20::TOSSpecific::GetMachineType();

    const serviceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) {
        coreLog(3, "OpenSCManager returned NULL...error was " + errorText());
        return true;
    }
    std::unique_ptr<BYTE[]> buffer;
    DWORD serviceCount = 0;
    if (!listDriverServices(manager.get(), buffer, serviceCount)) return true;
    // The name pointers in these entries lead into buffer as well, so it has to live as long as
    // the loop.
    const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUSA*>(buffer.get());

    std::unique_ptr<BYTE[]> configBuffer(new BYTE[kServiceConfigSize]);
    for (DWORD i = 0; i < serviceCount; ++i) {
        const std::string serviceName = services[i].lpServiceName ? services[i].lpServiceName : "";
        std::string configuredPath;
        if (!readConfiguredPath(manager.get(), serviceName, configBuffer.get(), configuredPath)) continue;

        // For example, a configured "system32\DRIVERS\Foo.sys" is cut to "foo.sys", the key "foo"
        // supplies its ImagePath, and driverFileVersion looks for the file that value names.
        const std::string driverPath = imagePathOr(getDriverFileName(configuredPath, serviceName));
        if (blocksPassThrough(machineType, serviceName, driverFileVersion(*this, driverPath))) return true;
    }
    return false;
}

std::string scsiPassThrough::getDriverFileName(std::string configuredPath, std::string serviceName) {
    if (configuredPath.find("\\??\\") != std::string::npos) return configuredPath.substr(4);
    configuredPath = lowerCase(configuredPath);
    // An empty path falls back to the service name, so imagePathOr then opens the service's own
    // key.
    if (configuredPath.empty()) return serviceName + ".sys";
    const std::size_t slash = configuredPath.rfind('\\');
    return slash == std::string::npos ? configuredPath : configuredPath.substr(slash + 1);
}

// On success the caller owns the returned search handle and driverPath holds the matching
// candidate; on failure driverPath is unchanged.
HANDLE scsiPassThrough::findDriverFile(std::string& driverPath, WIN32_FIND_DATAA& findData) {
    const std::string systemDirectory = directory(GetSystemDirectoryA);
    const std::string windowsDirectory = directory(GetWindowsDirectoryA);

    std::string first;
    if (driverPath.find(':') != std::string::npos) {
        first = driverPath;
    } else if (startsWith(driverPath, "\\system32") || startsWith(driverPath, "system32")
               || startsWith(driverPath, "\\System32") || startsWith(driverPath, "System32")
               || startsWith(driverPath, "\\SystemRoot\\")) {
        // Everything after "32" is appended to the real system directory:
        // "\SystemRoot\System32\drivers\foo.sys" contributes "\drivers\foo.sys".
        const std::size_t at = driverPath.find("32");
        first = systemDirectory + (at == std::string::npos ? std::string() : driverPath.substr(at + 2));
    } else {
        first = systemDirectory + "\\drivers\\" + driverPath;
    }
    // A bare "foo.sys" is looked for in the drivers directory, then the system directory, then the
    // Windows directory; the first hit wins.
    const std::string candidates[] = {first, systemDirectory + "\\" + driverPath, windowsDirectory + "\\" + driverPath};

    for (const std::string& candidate : candidates) {
        HANDLE search = FindFirstFileA(candidate.c_str(), &findData);
        if (search == INVALID_HANDLE_VALUE) {
            // Each candidate is tried both ways before the next one. The object's scope ends with
            // this block, so redirection is restored before the function goes on or returns.
            redirectionOff unredirected(*this);
            if (unredirected.active()) search = FindFirstFileA(candidate.c_str(), &findData);
        }
        if (search != INVALID_HANDLE_VALUE) {
            driverPath = candidate;
            return search;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// Both outputs are cleared first, so a failure at any step leaves no text from an earlier file.
// FileVersion is read last and stays empty when the translation or CompanyName is missing.
void scsiPassThrough::getFileVersionInfo(std::string filePath, std::string& companyName, std::string& fileVersion) {
    companyName.clear();
    fileVersion.clear();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(filePath.c_str(), &ignored);
    if (size == 0) return;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(filePath.c_str(), 0, size, block.data())) return;

    const std::string failure = "VerQueryValue returned fail...error was ";
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || value == nullptr
        || length < 2 * sizeof(WORD)) {
        coreLog(3, failure + errorText() + " service was " + filePath);
        return;
    }
    WORD translation[2];
    // Only the first language and code page pair is used; together they name the string block that
    // holds both values.
    std::memcpy(translation, value, sizeof translation);
    const std::string prefix = "\\StringFileInfo\\" + hexText(translation[0], 4) + hexText(translation[1], 4);

    value = nullptr;
    length = 0;
    if (!VerQueryValueA(block.data(), (prefix + "\\CompanyName").c_str(), &value, &length) || value == nullptr) {
        coreLog(3, failure + errorText() + " service was " + filePath);
        return;
    }
    companyName = textUpToZero(static_cast<const char*>(value), length);

    value = nullptr;
    length = 0;
    if (!VerQueryValueA(block.data(), (prefix + "\\FileVersion").c_str(), &value, &length) || value == nullptr) {
        coreLog(3, failure + errorText() + " service was " + filePath);
        return;
    }
    if (length != 0) fileVersion = textUpToZero(static_cast<const char*>(value), length);
}

// kernelModule can be set even when the result is false, because the library loads before the
// function is looked up. The caller must then free it, as the destructor of redirectionOff does.
bool scsiPassThrough::disableFsRedirection(HMODULE& kernelModule) {
    kernelModule = LoadLibraryA("kernel32.dll");
    if (!kernelModule) return false;
    auto disable = kernelFunction<LPFN_Wow64DisableWow64FsRedirection>(kernelModule, "Wow64DisableWow64FsRedirection");
    if (!disable) return false;
    return disable(&wow64RedirectionState) == 1;
}

// Call only after disableFsRedirection succeeded, since it restores the state saved there. The
// module is freed in every case, and the result tells only whether the revert function exists.
bool scsiPassThrough::revertFsRedirection(HMODULE kernelModule) {
    auto revert = kernelFunction<LPFN_Wow64RevertWow64FsRedirection>(kernelModule, "Wow64RevertWow64FsRedirection");
    if (revert) revert(wow64RedirectionState);
    FreeLibrary(kernelModule);
    return revert != nullptr;
}
