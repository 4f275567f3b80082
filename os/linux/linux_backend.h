// The Linux device backend: answers the collector's Windows calls from the
// running kernel. Setup classes, devices and adapters come from sysfs under
// a root it is given; device nodes are opened under a root it is given; the
// commands go out through an SG_IO function it is given. Only read commands
// are forwarded (see os/linux/sg_commands.h); every other command is refused
// with ERROR_ACCESS_DENIED before it reaches the kernel. Each forwarded and
// each refused command is logged through the log function:
//   level 3  "linux backend: forwarded SCSI 12 00 00 00 24 00 to 1:0:0:0 (sg1)"
//   level 1  "linux backend: refused SCSI 2a ... to 1:0:0:0: not INQUIRY or LOG SENSE"
// There are no driver services, registry keys or files; VirtualAlloc hands
// out page-aligned memory and Sleep sleeps. Safe for calls from several threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "os/backend.h"
#include "os/linux/sg_commands.h"

namespace varnok::os::linuxdev {

struct LinuxOptions {
    std::string sysRoot = "/sys";
    std::string devRoot = "/dev";
    SgIoFunction sgIo = kernelSgIo;
    // Opens a device node for SG_IO: a descriptor, or -1 with errno set.
    std::function<int(const std::string& path)> openNode;  // default: read/write, non-blocking
    std::function<void(int level, const std::string& text)> log;  // default: none
};

// A SCSI generic node of a tape or disk and whether it could be opened.
struct NodeAccess {
    std::string path;  // "/dev/sg1"
    std::string unit;  // "1:0:0:0"
    int error = 0;     // errno of the failed open, 0 when it opened
};

class LinuxBackend : public Backend {
public:
    explicit LinuxBackend(LinuxOptions options = LinuxOptions());
    ~LinuxBackend() override;
    LinuxBackend(const LinuxBackend&) = delete;
    LinuxBackend& operator=(const LinuxBackend&) = delete;

    const LinuxOptions& options() const { return m_options; }
    // Tries each tape and disk node once (opened and closed again).
    std::vector<NodeAccess> probeNodes() const;

    HANDLE createFile(LPCSTR fileName, DWORD access, DWORD share, DWORD disposition, DWORD flags) override;
    BOOL deviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                         LPDWORD returned) override;
    BOOL closeHandle(HANDLE object) override;

    BOOL setupDiClassGuidsFromName(PCSTR className, LPGUID guids, DWORD size, PDWORD required) override;
    HDEVINFO setupDiGetClassDevs(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags) override;
    BOOL setupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) override;
    BOOL setupDiDestroyDeviceInfoList(HDEVINFO set) override;
    CONFIGRET cmGetDeviceId(DEVINST devInst, PSTR buffer, ULONG length, ULONG flags) override;

    void sleep(DWORD milliseconds) override;
    LPVOID virtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) override;
    BOOL virtualFree(LPVOID address, SIZE_T size, DWORD type) override;

private:
    struct State;
    LinuxOptions m_options;
    std::unique_ptr<State> m_state;
};

}  // namespace varnok::os::linuxdev
