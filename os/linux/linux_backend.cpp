#include "os/linux/linux_backend.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "os/linux/device_ids.h"
#include "os/linux/sysfs.h"
#include "os/storage_blocks.h"

namespace varnok::os::linuxdev {
namespace {

constexpr std::size_t kAdapterInquiryLength = 36;  // what the port driver keeps of each unit's inquiry data

// An open device node, closed with its last user.
class NodeFile {
public:
    explicit NodeFile(int fd) : m_fd(fd) {}
    ~NodeFile() { ::close(m_fd); }
    NodeFile(const NodeFile&) = delete;
    NodeFile& operator=(const NodeFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

enum class HandleKind { Device, Adapter, DeviceList };

struct DeviceListMember {
    DWORD devInst;
    bool tape;
};

struct HandleEntry {
    HandleKind kind = HandleKind::Device;
    unsigned host = 0;                       // Device, Adapter
    ScsiUnit unit;                           // Device
    std::shared_ptr<NodeFile> node;          // Device
    std::vector<DeviceListMember> members;   // DeviceList
};

int openReadWrite(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }

HANDLE toHandle(std::uint32_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }

// What sysfs showed when it was last read: the devices and the hosts.
struct Topology {
    std::vector<ScsiUnit> units;
    std::vector<ScsiHost> hosts;

    const ScsiHost* host(unsigned number) const {
        for (const ScsiHost& h : hosts)
            if (h.number == number) return &h;
        return nullptr;
    }
    std::vector<ScsiUnit> unitsOf(unsigned number) const {
        std::vector<ScsiUnit> found;
        for (const ScsiUnit& unit : units)
            if (unit.host == number) found.push_back(unit);
        return found;
    }
};

std::shared_ptr<const Topology> readTopology(const std::string& sysRoot) {
    auto topology = std::make_shared<Topology>();
    topology->units = readScsiUnits(sysRoot);
    topology->hosts = readScsiHosts(sysRoot);
    return topology;
}

}  // namespace

struct LinuxBackend::State {
    std::mutex mutex;
    std::map<std::uint32_t, HandleEntry> handles;
    std::uint32_t nextHandle = 4;
    // Device instances seen in an enumeration: DevInst - 1 -> its id.
    std::vector<std::string> instanceIds;
    std::map<std::string, DWORD> devInstOfAddress;
    std::map<void*, std::size_t> blocks;
    std::shared_ptr<const Topology> topology;

    std::shared_ptr<const Topology> current() {
        std::lock_guard<std::mutex> lock(mutex);
        return topology;
    }
    void replace(std::shared_ptr<const Topology> fresh) {
        std::lock_guard<std::mutex> lock(mutex);
        topology = std::move(fresh);
    }

    std::uint32_t open(HandleEntry entry) {
        std::lock_guard<std::mutex> lock(mutex);
        const std::uint32_t value = nextHandle;
        nextHandle += 4;
        if (nextHandle > 0x7FFFFFF0u) nextHandle = 4;  // handles stay positive 32-bit values
        handles.emplace(value, std::move(entry));
        return value;
    }

    std::optional<HandleEntry> find(const void* handle, std::initializer_list<HandleKind> kinds) {
        const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
        if (value == 0 || value > 0x7FFFFFFFu) return std::nullopt;
        std::lock_guard<std::mutex> lock(mutex);
        auto it = handles.find(static_cast<std::uint32_t>(value));
        if (it == handles.end()) return std::nullopt;
        for (HandleKind kind : kinds)
            if (it->second.kind == kind) return it->second;
        return std::nullopt;
    }

    bool close(const void* handle, std::initializer_list<HandleKind> kinds) {
        if (!find(handle, kinds)) return false;
        std::lock_guard<std::mutex> lock(mutex);
        return handles.erase(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle))) > 0;
    }

    DWORD devInstFor(const ScsiUnit& unit, std::uint8_t busType) {
        std::lock_guard<std::mutex> lock(mutex);
        const std::string id = deviceInstanceId(unit, busType);
        auto it = devInstOfAddress.find(unit.address());
        if (it != devInstOfAddress.end()) {
            instanceIds[it->second - 1] = id;
            return it->second;
        }
        instanceIds.push_back(id);
        const DWORD devInst = static_cast<DWORD>(instanceIds.size());
        devInstOfAddress.emplace(unit.address(), devInst);
        return devInst;
    }
};

LinuxBackend::LinuxBackend(LinuxOptions options) : m_options(std::move(options)), m_state(std::make_unique<State>()) {
    if (!m_options.sgIo) m_options.sgIo = kernelSgIo;
    if (!m_options.openNode) m_options.openNode = openReadWrite;
    m_state->replace(readTopology(m_options.sysRoot));
}

LinuxBackend::~LinuxBackend() {
    for (const auto& block : m_state->blocks) ::munmap(block.first, block.second);
}

std::vector<NodeAccess> LinuxBackend::probeNodes() const {
    std::vector<NodeAccess> nodes;
    for (const ScsiUnit& unit : readScsiUnits(m_options.sysRoot)) {
        // The tapes (with a driver or without) and the disks the collector reads.
        const bool tape = unit.type == 0x01 && addressable(unit);
        if (!tape && !memberOf(unit, SetupClass::DiskDrive)) continue;
        NodeAccess access;
        access.unit = unit.address();
        if (unit.sgNode.empty()) {
            access.error = ENOENT;
        } else {
            access.path = m_options.devRoot + "/" + unit.sgNode;
            const int fd = m_options.openNode(access.path);
            if (fd < 0) access.error = errno ? errno : EIO;
            else ::close(fd);
        }
        nodes.push_back(access);
    }
    return nodes;
}

// --- device paths -----------------------------------------------------------------

HANDLE LinuxBackend::createFile(LPCSTR fileName, DWORD, DWORD, DWORD, DWORD) {
    const std::optional<DevicePath> path = parseDevicePath(fileName ? fileName : "");
    if (!path) return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    HandleEntry entry;
    if (path->kind == DevicePath::Kind::Adapter) {
        if (path->number > 0xFF || !m_state->current()->host(path->number))
            return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
        entry.kind = HandleKind::Adapter;
        entry.host = path->number;
        return toHandle(m_state->open(std::move(entry)));
    }
    const std::uint32_t index = path->number;
    const SetupClass setupClass = path->kind == DevicePath::Kind::Tape ? SetupClass::TapeDrive : SetupClass::DiskDrive;
    const std::vector<ScsiUnit> members = classMembers(m_state->current()->units, setupClass);
    if (index >= members.size() || members[index].sgNode.empty())
        return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    const int fd = m_options.openNode(m_options.devRoot + "/" + members[index].sgNode);
    if (fd < 0) return failWith(windowsError(errno), INVALID_HANDLE_VALUE);
    entry.kind = HandleKind::Device;
    entry.unit = members[index];
    entry.host = entry.unit.host;
    entry.node = std::make_shared<NodeFile>(fd);
    return toHandle(m_state->open(std::move(entry)));
}

BOOL LinuxBackend::closeHandle(HANDLE object) {
    if (!m_state->close(object, {HandleKind::Device, HandleKind::Adapter}))
        return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

// --- storage control calls -----------------------------------------------------

namespace {

IoResult inquiryData(const Topology& topology, unsigned host, BYTE* out, DWORD outSize) {
    std::vector<InquiryEntry> entries;
    unsigned buses = 1;
    for (const ScsiUnit& unit : topology.unitsOf(host)) {
        if (!addressable(unit)) continue;
        buses = std::max(buses, unit.channel + 1);
        InquiryEntry entry;
        entry.pathId = static_cast<std::uint8_t>(unit.channel);
        entry.targetId = static_cast<std::uint8_t>(unit.target);
        entry.lun = static_cast<std::uint8_t>(unit.lun);
        entry.claimed = unit.claimed();
        entry.inquiry.assign(unit.inquiry.begin(),
                             unit.inquiry.begin() + std::min(unit.inquiry.size(), kAdapterInquiryLength));
        entries.push_back(std::move(entry));
    }
    return copyReply(adapterBusInfo(std::min(buses, 255u), entries), out, outSize);
}

void logCommand(const LinuxOptions& options, int level, const std::string& text) {
    if (options.log) options.log(level, "linux backend: " + text);
}

// SCSI pass-through, both forms: the block decoded, the read-only rule
// applied, the command sent to the unit's node (through an adapter: the node
// of the unit the request addresses), the answer written back.
IoResult scsiPassThrough(const LinuxOptions& options, const HandleEntry& handle, const Topology& topology,
                         bool direct, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize) {
    ScsiPassThroughCall call(direct, in, inSize, out, outSize);
    if (const DWORD refused = call.decode()) return ioFailed(refused);
    const ScsiRequest& request = call.request();
    // No more than the adapter says it moves at once.
    if (request.dataLength > kMaximumTransferLength) return ioFailed(ERROR_INVALID_PARAMETER);
    ScsiUnit unit = handle.unit;
    if (handle.kind == HandleKind::Adapter) {
        const std::vector<ScsiUnit> units = topology.unitsOf(handle.host);
        auto it = std::find_if(units.begin(), units.end(), [&](const ScsiUnit& u) {
            return u.channel == request.pathId && u.target == request.targetId && u.lun == request.lun;
        });
        if (it == units.end()) return ioFailed(ERROR_IO_DEVICE);
        unit = *it;
    }
    const std::string target = describe(request) + " to " + unit.address();
    const std::string refusal = scsiRefusal(request);
    if (!refusal.empty()) {
        logCommand(options, 1, "refused " + target + ": " + refusal);
        return ioFailed(ERROR_ACCESS_DENIED);
    }
    std::shared_ptr<NodeFile> node = handle.node;
    if (!node) {
        if (unit.sgNode.empty()) return ioFailed(ERROR_NOT_READY);
        const int fd = options.openNode(options.devRoot + "/" + unit.sgNode);
        if (fd < 0) return ioFailed(windowsError(errno));
        node = std::make_shared<NodeFile>(fd);
    }
    logCommand(options, 3, "forwarded " + target + " (" + unit.sgNode + ")");
    const ScsiOutcome outcome = sendScsi(options.sgIo, node->fd(), request);
    return outcome.error ? ioFailed(outcome.error) : call.reply(outcome.answer);
}

// SMART drive commands and IDE pass-through on a device handle: the block
// decoded, the read-only rule applied, ATA PASS-THROUGH (16) sent.
IoResult ataCommand(const LinuxOptions& options, const HandleEntry& handle, DWORD code, const BYTE* in, DWORD inSize,
                    BYTE* out, DWORD outSize) {
    if (handle.kind != HandleKind::Device) return ioFailed(ERROR_INVALID_FUNCTION);
    AtaCall call(code, in, inSize, out, outSize);
    if (const DWORD refused = call.decode()) return ioFailed(refused);
    const std::string target = describe(call.registers()) + " to " + handle.unit.address();
    const std::string refusal = ataRefusal(call.registers());
    if (!refusal.empty()) {
        logCommand(options, 1, "refused " + target + ": " + refusal);
        return ioFailed(ERROR_ACCESS_DENIED);
    }
    logCommand(options, 3, "forwarded " + target + " (" + handle.unit.sgNode + ")");
    const AtaOutcome outcome =
        sendAta(options.sgIo, handle.node->fd(), call.registers(), ataDataInLength(call.registers()));
    return outcome.error ? ioFailed(outcome.error) : call.reply(outcome.answer);
}

}  // namespace

BOOL LinuxBackend::deviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                   LPDWORD returned) {
    if (returned) *returned = 0;
    const std::optional<HandleEntry> handle = m_state->find(device, {HandleKind::Device, HandleKind::Adapter});
    if (!handle) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (!returned) return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    const BYTE* input = static_cast<const BYTE*>(in);
    BYTE* output = static_cast<BYTE*>(out);
    const std::shared_ptr<const Topology> topology = m_state->current();
    const ScsiUnit& unit = handle->unit;

    IoResult result = ioFailed(ERROR_INVALID_FUNCTION);
    switch (code) {
    case IOCTL_SCSI_GET_ADDRESS:
        if (handle->kind == HandleKind::Device)
            result = scsiAddressReply(static_cast<std::uint8_t>(unit.host), static_cast<std::uint8_t>(unit.channel),
                                      static_cast<std::uint8_t>(unit.target), static_cast<std::uint8_t>(unit.lun),
                                      output, outSize);
        break;
    case IOCTL_SCSI_GET_INQUIRY_DATA:
        result = inquiryData(*topology, handle->host, output, outSize);
        break;
    case IOCTL_STORAGE_QUERY_PROPERTY:
        if (const DWORD refused = checkAdapterPropertyQuery(input, inSize)) result = ioFailed(refused);
        else if (const ScsiHost* host = topology->host(handle->host))
            result = adapterDescriptorReply(host->busType, output, outSize);
        else result = ioFailed(ERROR_NOT_READY);
        break;
    case IOCTL_SCSI_PASS_THROUGH:
    case IOCTL_SCSI_PASS_THROUGH_DIRECT:
        result = scsiPassThrough(m_options, *handle, *topology, code == IOCTL_SCSI_PASS_THROUGH_DIRECT, input, inSize,
                                 output, outSize);
        break;
    case SMART_SEND_DRIVE_COMMAND:
    case SMART_RCV_DRIVE_DATA:
    case IOCTL_IDE_PASS_THROUGH:
        result = ataCommand(m_options, *handle, code, input, inSize, output, outSize);
        break;
    default:
        break;
    }
    if (!result.ok) return failWith<BOOL>(result.error, FALSE);
    *returned = result.returned;
    return TRUE;
}

// --- setup classes ------------------------------------------------------------------

BOOL LinuxBackend::setupDiClassGuidsFromName(PCSTR className, LPGUID guids, DWORD size, PDWORD required) {
    if (!className || !required) return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    const GUID* guid = setupClassGuid(className);
    *required = guid ? 1 : 0;
    if (!guid) return TRUE;
    if (size < 1 || !guids) return failWith<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
    guids[0] = *guid;
    return TRUE;
}

HDEVINFO LinuxBackend::setupDiGetClassDevs(const GUID* guid, PCSTR, HWND, DWORD flags) {
    const bool all = (flags & DIGCF_ALLCLASSES) != 0;
    if (!guid && !all) return failWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    const bool tapes = all || sameGuid(*guid, kTapeDriveClassGuid);
    const bool disks = all || sameGuid(*guid, kDiskDriveClassGuid);
    HandleEntry entry;
    entry.kind = HandleKind::DeviceList;
    // Each device list reads sysfs afresh; the device paths opened during
    // the walk that follows number the members of this reading.
    const std::shared_ptr<const Topology> topology = readTopology(m_options.sysRoot);
    m_state->replace(topology);
    for (const auto& [wanted, setupClass] :
         {std::pair{tapes, SetupClass::TapeDrive}, std::pair{disks, SetupClass::DiskDrive}}) {
        if (!wanted) continue;
        for (const ScsiUnit& unit : classMembers(topology->units, setupClass)) {
            const ScsiHost* host = topology->host(unit.host);
            entry.members.push_back(DeviceListMember{m_state->devInstFor(unit, host ? host->busType : 1),
                                                     setupClass == SetupClass::TapeDrive});
        }
    }
    return toHandle(m_state->open(std::move(entry)));
}

BOOL LinuxBackend::setupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
    const std::optional<HandleEntry> list = m_state->find(set, {HandleKind::DeviceList});
    if (!list) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) return failWith<BOOL>(kErrorInvalidUserBuffer, FALSE);
    if (index >= list->members.size()) return failWith<BOOL>(ERROR_NO_MORE_ITEMS, FALSE);
    const DeviceListMember& member = list->members[index];
    data->ClassGuid = member.tape ? kTapeDriveClassGuid : kDiskDriveClassGuid;
    data->DevInst = member.devInst;
    data->Reserved = 0;
    return TRUE;
}

BOOL LinuxBackend::setupDiDestroyDeviceInfoList(HDEVINFO set) {
    if (!m_state->close(set, {HandleKind::DeviceList})) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

CONFIGRET LinuxBackend::cmGetDeviceId(DEVINST devInst, PSTR buffer, ULONG length, ULONG) {
    std::string id;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (devInst == 0 || devInst > m_state->instanceIds.size()) return kCrInvalidDevinst;
        id = m_state->instanceIds[devInst - 1];
    }
    if (!buffer) return kCrInvalidPointer;
    return copyDeviceId(id, buffer, length);
}

// --- memory and time -------------------------------------------------------------------

void LinuxBackend::sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

LPVOID LinuxBackend::virtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    if (address != nullptr || size == 0 || (type & MEM_COMMIT) == 0 || protect != PAGE_READWRITE)
        return failWith<LPVOID>(ERROR_INVALID_PARAMETER, nullptr);
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return failWith<LPVOID>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->blocks.emplace(block, size);
    return block;
}

BOOL LinuxBackend::virtualFree(LPVOID address, SIZE_T size, DWORD type) {
    if (type != MEM_RELEASE || size != 0) return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    std::size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        auto it = m_state->blocks.find(address);
        if (it == m_state->blocks.end()) return failWith<BOOL>(kErrorInvalidAddress, FALSE);
        length = it->second;
        m_state->blocks.erase(it);
    }
    ::munmap(address, length);
    return TRUE;
}

}  // namespace varnok::os::linuxdev
