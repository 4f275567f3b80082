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

std::string errorText() { return std::to_string(GetLastError()); }

// File-system redirection switched off for the lifetime of the object, when
// that succeeds; kernel32 is released again in every case.
class redirectionOff {
public:
    explicit redirectionOff(scsiPassThrough& owner) : m_owner(owner), m_off(owner.disableFsRedirection(m_module)) {}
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
    HMODULE m_module = nullptr;
    bool m_off;
};

std::string directory(UINT(WINAPI* query)(LPSTR, UINT)) {
    char buffer[kDirectorySize] = {};
    const UINT length = query(buffer, kDirectorySize);
    return length > 0 && length < kDirectorySize ? std::string(buffer, length) : std::string();
}

// A function of kernel32 by name, as its own type.
template <typename Function>
Function kernelFunction(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

bool scsiPassThrough::isPassThroughBlocked() {
    const std::string machineType = NQRVHLX20::TOSSpecific::GetMachineType();

    serviceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) {
        coreLog(3, "OpenSCManager returned NULL...error was " + errorText());
        return true;
    }

    DWORD bytesNeeded = 0;
    DWORD serviceCount = 0;
    DWORD resume = 0;
    EnumServicesStatusA(manager.get(), SERVICE_DRIVER, SERVICE_STATE_ALL, nullptr, 0, &bytesNeeded, &serviceCount,
                        &resume);
    const DWORD bufferSize = bytesNeeded;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[bufferSize == 0 ? 1 : bufferSize]);
    if (!buffer) {
        coreLog(3, "enumServiceStatus buffer was null (memory?)...error was " + errorText());
        return true;
    }
    std::memset(buffer.get(), 0, bufferSize == 0 ? 1 : bufferSize);
    auto* services = reinterpret_cast<ENUM_SERVICE_STATUSA*>(buffer.get());
    serviceCount = 0;
    resume = 0;
    if (!EnumServicesStatusA(manager.get(), SERVICE_DRIVER, SERVICE_STATE_ALL, services, bufferSize, &bytesNeeded,
                             &serviceCount, &resume))
        coreLog(3, "EnumServicesStatus returned fail for drivers...error was " + errorText());
    // No more entries than the buffer holds.
    if (serviceCount > bufferSize / sizeof(ENUM_SERVICE_STATUSA))
        serviceCount = static_cast<DWORD>(bufferSize / sizeof(ENUM_SERVICE_STATUSA));

    std::unique_ptr<BYTE[]> configBuffer(new BYTE[kServiceConfigSize]);
    for (DWORD i = 0; i < serviceCount; ++i) {
        std::string companyName;
        std::string fileVersion;
        const std::string serviceName = services[i].lpServiceName ? services[i].lpServiceName : "";

        serviceHandle service(OpenServiceA(manager.get(), serviceName.c_str(), SERVICE_QUERY_CONFIG));
        if (!service) {
            coreLog(3, "OpenService returned NULL...error was " + errorText());
            continue;
        }
        std::memset(configBuffer.get(), 0, kServiceConfigSize);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(configBuffer.get());
        DWORD configNeeded = 0;
        if (!QueryServiceConfigA(service.get(), config, kServiceConfigSize, &configNeeded)) {
            coreLog(3, "QueryServiceConfig returned fail for drivers...error was " + errorText());
            continue;
        }

        std::string driverPath =
            getDriverFileName(config->lpBinaryPathName ? config->lpBinaryPathName : "", serviceName);
        const std::string keyPath = kServicesKey + driverPath.substr(0, driverPath.rfind('.'));
        registryKey key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.receive()) != ERROR_SUCCESS) {
            coreLog(3, "RegOpenKey returned fail...error was " + errorText() + " " + keyPath);
        } else {
            char imagePath[kRegistryValueSize] = {};
            DWORD type = 0;
            DWORD size = sizeof imagePath;
            if (RegQueryValueExA(key.get(), "ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(imagePath), &size)
                != ERROR_SUCCESS) {
                coreLog(3, "RegQueryValueEx returned fail for ImagePath...error was " + errorText());
            } else {
                const std::string value = textUpToZero(imagePath, size < sizeof imagePath ? size : sizeof imagePath);
                if (value.find('%') != std::string::npos) {
                    char expanded[kRegistryValueSize] = {};
                    ExpandEnvironmentStringsA(value.c_str(), expanded, sizeof expanded);
                    driverPath = textUpToZero(expanded, sizeof expanded);
                } else {
                    driverPath = value;
                }
            }
        }

        WIN32_FIND_DATAA findData;
        std::memset(&findData, 0, sizeof findData);
        fileSearch found(findDriverFile(driverPath, findData));
        if (found.valid()) {
            getFileVersionInfo(driverPath, companyName, fileVersion);
            if (fileVersion.empty()) {
                redirectionOff unredirected(*this);
                if (unredirected.active()) getFileVersionInfo(driverPath, companyName, fileVersion);
            }
        }

        // Byte-wise comparison of the version text.
        if (machineType == kBlockingMachineType && serviceName == kBlockingService
            && fileVersion.compare(kLastGoodVersion) > 0)
            return true;
    }
    return false;
}

std::string scsiPassThrough::getDriverFileName(std::string configuredPath, std::string serviceName) {
    if (configuredPath.find("\\??\\") != std::string::npos) return configuredPath.substr(4);
    configuredPath = lowerCase(configuredPath);
    if (configuredPath.empty()) return serviceName + ".sys";
    const std::size_t slash = configuredPath.rfind('\\');
    return slash == std::string::npos ? configuredPath : configuredPath.substr(slash + 1);
}

HANDLE scsiPassThrough::findDriverFile(std::string& driverPath, WIN32_FIND_DATAA& findData) {
    const std::string systemDirectory = directory(GetSystemDirectoryA);
    const std::string windowsDirectory = directory(GetWindowsDirectoryA);

    std::string first;
    if (driverPath.find(':') != std::string::npos) {
        first = driverPath;
    } else if (startsWith(driverPath, "\\system32") || startsWith(driverPath, "system32")
               || startsWith(driverPath, "\\System32") || startsWith(driverPath, "System32")
               || startsWith(driverPath, "\\SystemRoot\\")) {
        const std::size_t at = driverPath.find("32");
        first = systemDirectory + (at == std::string::npos ? std::string() : driverPath.substr(at + 2));
    } else {
        first = systemDirectory + "\\drivers\\" + driverPath;
    }
    const std::string candidates[] = {first, systemDirectory + "\\" + driverPath, windowsDirectory + "\\" + driverPath};

    for (const std::string& candidate : candidates) {
        HANDLE search = FindFirstFileA(candidate.c_str(), &findData);
        if (search == INVALID_HANDLE_VALUE) {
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

bool scsiPassThrough::disableFsRedirection(HMODULE& kernelModule) {
    kernelModule = LoadLibraryA("kernel32.dll");
    if (!kernelModule) return false;
    auto disable = kernelFunction<LPFN_Wow64DisableWow64FsRedirection>(kernelModule, "Wow64DisableWow64FsRedirection");
    if (!disable) return false;
    return disable(&wow64RedirectionState) == 1;
}

bool scsiPassThrough::revertFsRedirection(HMODULE kernelModule) {
    auto revert = kernelFunction<LPFN_Wow64RevertWow64FsRedirection>(kernelModule, "Wow64RevertWow64FsRedirection");
    if (revert) revert(wow64RedirectionState);
    FreeLibrary(kernelModule);
    return revert != nullptr;
}
