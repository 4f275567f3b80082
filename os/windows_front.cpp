#include "os/windows_front.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "wire/bytes.h"

namespace varnok::os {
namespace {

enum class HandleKind { Device, Adapter, DeviceList, FileSearch, ServiceManager, Service, RegistryKey, Module };

// devInst is the number cmGetDeviceId accepts; tape decides which class GUID setupDiEnumDeviceInfo
// reports.
struct DeviceListMember {
    DWORD devInst;
    bool tape;
};

typedef std::vector<DeviceListMember> DeviceListMembers;

enum class ListedClasses { None, Tapes, Disks, All };

// The members of a device list, taken from a reading when the list is first
// walked.
struct ListMembers {
    std::mutex mutex;
    std::shared_ptr<const DeviceListMembers> members;  // null until then; shared by the lists of one reading
};

struct HandleEntry {
    HandleKind kind = HandleKind::Device;
    std::string target;                        // the path, or the class of a list
    std::shared_ptr<const Topology> topology;  // Device: the reading it was opened in
    std::size_t node = 0;                      // Device
    std::uint32_t port = 0;                    // Adapter (and the port of a device's adapter)
    std::shared_ptr<UnitChannel> channel;      // Device
    ListedClasses listed = ListedClasses::None;  // DeviceList
    std::shared_ptr<ListMembers> members;        // DeviceList
    std::shared_ptr<const ServiceManagerFacts> services;  // ServiceManager and Service: what the manager knew
    std::size_t service = 0;                              // Service: its index there
};

// The members of each kind of device list of one reading.
struct DeviceListings {
    // Held by pointer, so that opening another list of the same reading copies no members.
    std::shared_ptr<const DeviceListMembers> tapes, disks, all;
};

// Handle values of the front: positive 32-bit values well above those a
// machine hands out for its own handles (services, keys, file searches).
constexpr std::uint32_t kFirstHandle = 0x10000004u;
// Below the limit of 0x7FFFFFFF that find and close accept, so every value given out passes their
// test. Counting from kFirstHandle in steps of 4 lands exactly on this value.
constexpr std::uint32_t kLastHandle = 0x7FFFFFF0u;

// The value is only a key into the handle table and is not dereferenced here. Going through
// uintptr_t widens it with zeros.
HANDLE toHandle(std::uint32_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }

const char* kindName(HandleKind kind) {
    switch (kind) {
    case HandleKind::Device: return "device";
    case HandleKind::Adapter: return "adapter";
    case HandleKind::DeviceList: return "device information list";
    case HandleKind::FileSearch: return "file search";
    case HandleKind::ServiceManager: return "service control manager";
    case HandleKind::Service: return "service";
    case HandleKind::RegistryKey: return "registry key";
    case HandleKind::Module: return "module";
    }
    return "handle";
}

// The text has 38 characters, 32 digits with 4 dashes and 2 braces, and fits the 40 bytes with its
// terminator. Short fields are filled with zeros: a Data2 of 0x1F prints as 001F.
std::string guidText(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

// A device instance as CM_Get_Device_IDA knows it: its id and the node of
// the reading that last listed it.
struct DeviceInstance {
    std::string id;
    // Shared, so the reading stays in memory while this record refers to a node of it.
    std::shared_ptr<const Topology> topology;
    std::size_t node = 0;
};

}  // namespace

struct WindowsFront::State {
    mutable std::mutex mutex;
    std::map<std::uint32_t, std::shared_ptr<const HandleEntry> > handles;
    std::uint32_t nextHandle = kFirstHandle;
    std::vector<DeviceInstance> instances;  // DevInst - 1
    std::map<std::string, DWORD> devInstOfKey;
    // The device lists of the reading numbered last, made once for it: a
    // collector opens one list per device it looks for.
    std::shared_ptr<const Topology> numbered;
    DeviceListings numberedListings;
    // The kernel module: its handle while it is loaded, and how often it
    // is, as the loader counts references (moduleMutex around both).
    std::mutex moduleMutex;
    std::uint32_t module = 0;
    unsigned moduleLoads = 0;
    // The threads that switched file-system redirection off (under mutex).
    std::map<std::thread::id, bool> redirectionOff;
    // Each thread's last error, under a mutex of its own: a call may fail
    // while it holds the other.
    std::mutex errorMutex;
    std::map<std::thread::id, DWORD> lastError;
    // The memory blocks handed out and their lengths (under mutex).
    std::map<void*, std::size_t> blocks;

    ~State() {
        for (const auto& block : blocks) ::munmap(block.first, block.second);
    }

    bool redirectionIsOff() {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = redirectionOff.find(std::this_thread::get_id());
        return it != redirectionOff.end() && it->second;
    }
    void setRedirectionOff(bool off) {
        std::lock_guard<std::mutex> lock(mutex);
        redirectionOff[std::this_thread::get_id()] = off;
    }

    std::uint32_t open(HandleEntry entry) {
        std::lock_guard<std::mutex> lock(mutex);
        while (handles.count(nextHandle)) advance();
        // The loop above has skipped values still open, which can be met again once the numbering
        // has wrapped around.
        const std::uint32_t value = nextHandle;
        advance();
        handles.emplace(value, std::make_shared<const HandleEntry>(std::move(entry)));
        return value;
    }

    // From 0x7FFFFFF0 the sum 0x7FFFFFF4 is past the last value, so numbering starts again at
    // 0x10000004. The sum stays far from overflowing 32 bits.
    void advance() {
        nextHandle += 4;
        if (nextHandle > kLastHandle) nextHandle = kFirstHandle;
    }

    // The open entry of one of kinds behind handle; null otherwise.
    std::shared_ptr<const HandleEntry> find(const void* handle, std::initializer_list<HandleKind> kinds) const {
        const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
        // Must come before the cast to 32 bits: 0x110000004 would be cut to 0x10000004 and find
        // somebody else's handle. It also turns away INVALID_HANDLE_VALUE, which has all bits set.
        if (value == 0 || value > 0x7FFFFFFFu) return nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        auto it = handles.find(static_cast<std::uint32_t>(value));
        if (it == handles.end()) return nullptr;
        // An open handle of another kind counts as not found, so a device list passed to
        // deviceIoControl ends in ERROR_INVALID_HANDLE.
        for (HandleKind kind : kinds)
            if (it->second->kind == kind) return it->second;
        return nullptr;
    }

    // Returns false and leaves the table as it was when the handle is not open or is of another
    // kind.
    bool close(const void* handle, std::initializer_list<HandleKind> kinds) {
        // Locals are destroyed in reverse order, so this has to be declared before the lock_guard.
        std::shared_ptr<const HandleEntry> last;  // released after the lock, with its channel
        const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
        if (value == 0 || value > 0x7FFFFFFFu) return false;
        std::lock_guard<std::mutex> lock(mutex);
        auto it = handles.find(static_cast<std::uint32_t>(value));
        if (it == handles.end()) return false;
        for (HandleKind kind : kinds)
            if (it->second->kind == kind) {
                // Taken out before the erase, which would otherwise drop what may be the last
                // reference while the mutex is held.
                last = std::move(it->second);
                handles.erase(it);
                return true;
            }
        return false;
    }

    // The device lists of a reading, its nodes numbered by DevInst; a
    // reading listed before keeps its numbers.
    DeviceListings listings(const std::shared_ptr<const Topology>& topology) {
        {
            // The inner scope gives the mutex back before the loop below, where devInstFor locks
            // it for each node.
            std::lock_guard<std::mutex> lock(mutex);
            if (numbered == topology) return numberedListings;
        }
        auto tapes = std::make_shared<DeviceListMembers>();
        auto disks = std::make_shared<DeviceListMembers>();
        auto all = std::make_shared<DeviceListMembers>();
        all->reserve(topology->nodes.size());
        for (std::size_t n = 0; n < topology->nodes.size(); ++n) {
            // Every node that is not a tape drive goes into the disk list.
            const bool tape = topology->nodes[n].setupClass == SetupClass::TapeDrive;
            // Numbered once per node, so a device has the same DevInst in its class list and in
            // the list of all classes.
            const DeviceListMember member{devInstFor(topology, n), tape};
            (tape ? tapes : disks)->push_back(member);
            all->push_back(member);
        }
        // Another thread may have stored a different reading since the first check; the one that
        // finishes last stays. The return value is copied before the lock ends, so each caller
        // gets the lists it built.
        std::lock_guard<std::mutex> lock(mutex);
        numbered = topology;
        numberedListings = DeviceListings{std::move(tapes), std::move(disks), std::move(all)};
        return numberedListings;
    }

    // A list takes its members from a reading when it is first walked. A
    // walk from the first member starts a sweep of the class and reads the
    // machine afresh; a list first asked for a later member goes on with the
    // reading of the walk before it, as the collector opens one list per
    // member it looks for. So a sweep reads the machine once, and its
    // members keep the numbers of that reading, which the device paths
    // opened during the sweep name.
    std::shared_ptr<const DeviceListMembers> membersOf(const HandleEntry& list, Machine& machine, DWORD index) {
        std::lock_guard<std::mutex> lock(list.members->mutex);
        if (list.members->members) return list.members->members;
        if (list.listed == ListedClasses::None) {
            list.members->members = std::make_shared<DeviceListMembers>();
        } else {
            const DeviceListings listings = this->listings(machine.topology(index == 0));
            list.members->members = list.listed == ListedClasses::All     ? listings.all
                                    : list.listed == ListedClasses::Tapes ? listings.tapes
                                                                          : listings.disks;
        }
        return list.members->members;
    }

    // The same device keeps its DevInst from one device list to the next.
    DWORD devInstFor(const std::shared_ptr<const Topology>& topology, std::size_t node) {
        const MachineNode& member = topology->nodes[node];
        std::lock_guard<std::mutex> lock(mutex);
        DeviceInstance instance{member.instanceId, topology, node};
        auto it = devInstOfKey.find(member.key);
        if (it != devInstOfKey.end()) {
            // A known device keeps its number, and the number now leads to its id and node in the
            // newer reading. DevInst counts from 1, hence the - 1.
            instances[it->second - 1] = std::move(instance);
            return it->second;
        }
        instances.push_back(std::move(instance));
        // Taken after the push, so the first device gets 1 and 0 stays free as an invalid number.
        // With three devices known, a new one gets 4 and lies at index 3.
        const DWORD devInst = static_cast<DWORD>(instances.size());
        devInstOfKey.emplace(member.key, devInst);
        return devInst;
    }
};

WindowsFront::WindowsFront(Machine& machine) : m_machine(machine), m_state(std::make_unique<State>()) {}
// Defined here because State is complete only in this file.
WindowsFront::~WindowsFront() = default;

// The kernel module counts once per load.
std::size_t WindowsFront::openHandleCount() const {
    std::lock_guard<std::mutex> modules(m_state->moduleMutex);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->handles.size() + (m_state->moduleLoads > 0 ? m_state->moduleLoads - 1 : 0);
}

std::vector<std::string> WindowsFront::openHandleDescriptions() const {
    std::lock_guard<std::mutex> modules(m_state->moduleMutex);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::vector<std::string> lines;
    for (const auto& [value, entry] : m_state->handles) {
        std::string line = std::to_string(value) + ": " + kindName(entry->kind) + " " + entry->target;
        if (entry->kind == HandleKind::Module) line += " (" + std::to_string(m_state->moduleLoads) + " loads)";
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string WindowsFront::handleTarget(const void* handle) const {
    const std::shared_ptr<const HandleEntry> entry =
        m_state->find(handle, {HandleKind::Device, HandleKind::Adapter, HandleKind::DeviceList, HandleKind::FileSearch,
                               HandleKind::ServiceManager, HandleKind::Service, HandleKind::RegistryKey});
    return entry ? entry->target : std::string();
}

// --- device paths -------------------------------------------------------------

HANDLE WindowsFront::createFile(LPCSTR fileName, DWORD, DWORD, DWORD, DWORD) {
    // The access, sharing, disposition and flag arguments are unnamed and have no effect on the
    // result.
    const std::string path = fileName ? fileName : "";
    const std::optional<DevicePath> device = parseDevicePath(path);
    if (!device) return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    // Asks for the current reading, not a new one, so that device numbers mean what they meant in
    // the list just walked.
    const std::shared_ptr<const Topology> topology = m_machine.topology(false);
    HandleEntry entry;
    entry.target = path;
    if (device->kind == DevicePath::Kind::Adapter) {
        const MachineAdapter* adapter = topology->adapterOfPort(device->number);
        if (!adapter) return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
        // adapterOfPort returns a pointer into this same vector, so the difference is the
        // adapter's index, which is what refusal expects.
        const std::size_t index = static_cast<std::size_t>(adapter - topology->adapters.data());
        // A refusal is a Windows error code and goes to the caller unchanged; 0 lets the step go
        // on.
        if (const DWORD refused = m_machine.refusal(FrontStep::OpenAdapter, index))
            return failWith(refused, INVALID_HANDLE_VALUE);
        entry.kind = HandleKind::Adapter;
        // The port is kept and not the index, because a later reading may hold the same adapter at
        // another place.
        entry.port = adapter->port;
        return toHandle(m_state->open(std::move(entry)));
    }
    // Any kind other than adapter and tape is looked up among the disk drives.
    const SetupClass setupClass =
        device->kind == DevicePath::Kind::Tape ? SetupClass::TapeDrive : SetupClass::DiskDrive;
    const MachineNode* node = topology->node(setupClass, device->number);
    if (!node) return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    entry.node = static_cast<std::size_t>(node - topology->nodes.data());
    if (const DWORD refused = m_machine.refusal(FrontStep::OpenNode, entry.node))
        return failWith(refused, INVALID_HANDLE_VALUE);
    // The machine may fill entry.channel here. The entry is not yet in the table, so a failure
    // leaves no handle behind.
    if (const DWORD error = m_machine.openUnit(*topology, entry.node, entry.channel))
        return failWith(error, INVALID_HANDLE_VALUE);
    entry.kind = HandleKind::Device;
    // Follows node to unit to adapter; the node's unit and the unit's adapter must be valid
    // indices in this reading.
    entry.port = topology->adapters[topology->units[node->unit].adapter].port;
    entry.topology = topology;
    return toHandle(m_state->open(std::move(entry)));
}

// A device list handle is refused here and stays open; it is closed by
// setupDiDestroyDeviceInfoList.
BOOL WindowsFront::closeHandle(HANDLE object) {
    if (!m_state->close(object, {HandleKind::Device, HandleKind::Adapter}))
        return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

// --- storage control calls ----------------------------------------------------

namespace {

// The adapter a handle reaches in the current reading: a device's, or the
// adapter opened.
struct AdapterAt {
    const MachineAdapter* adapter = nullptr;
    // Has a meaning only when adapter is not null.
    std::size_t index = 0;
};

// Leaves adapter null when the reading has no adapter at this port, which happens when one goes
// away while its handle is open.
AdapterAt adapterOf(const Topology& topology, std::uint32_t port) {
    AdapterAt at;
    at.adapter = topology.adapterOfPort(port);
    if (at.adapter) at.index = static_cast<std::size_t>(at.adapter - topology.adapters.data());
    return at;
}

IoResult inquiryData(const Topology& topology, const AdapterAt& at, BYTE* out, DWORD outSize) {
    return copyReply(topology.inquiryReply(at.index), out, outSize);
}

}  // namespace

BOOL WindowsFront::deviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                   LPDWORD returned) {
    // Cleared before any check, so every failure below leaves a count of 0.
    if (returned) *returned = 0;
    // Looked up before returned is tested, so a bad handle is reported as ERROR_INVALID_HANDLE
    // even if returned is null as well. Holding the entry keeps its reading and channel alive
    // until the call ends.
    const std::shared_ptr<const HandleEntry> handle = m_state->find(device, {HandleKind::Device, HandleKind::Adapter});
    if (!handle) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (!returned) return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    const BYTE* input = static_cast<const BYTE*>(in);
    BYTE* output = static_cast<BYTE*>(out);
    const bool onDevice = handle->kind == HandleKind::Device;
    // A device's commands go to its unit of the reading it was opened in;
    // an adapter's to the units of the current reading.
    const std::shared_ptr<const Topology> topology = onDevice ? handle->topology : m_machine.topology(false);
    const AdapterAt adapter = adapterOf(*topology, handle->port);

    // Stands for unknown codes and for every case that breaks without setting a result, such as an
    // address query on an adapter handle.
    IoResult result = ioFailed(ERROR_INVALID_FUNCTION);
    switch (code) {
    case IOCTL_SCSI_GET_ADDRESS:
        if (!onDevice) break;
        if (const DWORD refused = m_machine.refusal(FrontStep::NodeAddress, handle->node)) {
            result = ioFailed(refused);
        } else {
            const MachineUnit& unit = topology->units[topology->nodes[handle->node].unit];
            result = scsiAddressReply(topology->adapters[unit.adapter].port, unit.bus, unit.target, unit.lun, output,
                                      outSize);
        }
        break;
    case IOCTL_SCSI_GET_INQUIRY_DATA:
        // The null test comes first because adapter.index names a real adapter only after it.
        if (!adapter.adapter) result = ioFailed(ERROR_NOT_READY);
        else if (const DWORD refused = m_machine.refusal(FrontStep::AdapterInquiry, adapter.index))
            result = ioFailed(refused);
        else result = inquiryData(*topology, adapter, output, outSize);
        break;
    case IOCTL_STORAGE_QUERY_PROPERTY:
        // A malformed query is reported before the state of the adapter is looked at.
        if (const DWORD refused = checkAdapterPropertyQuery(input, inSize)) result = ioFailed(refused);
        else if (!adapter.adapter) result = ioFailed(ERROR_NOT_READY);
        else if (const DWORD refused = m_machine.refusal(FrontStep::AdapterProperty, adapter.index))
            result = ioFailed(refused);
        else result = adapterDescriptorReply(adapter.adapter->busType, output, outSize);
        break;
    case IOCTL_SCSI_PASS_THROUGH:
    case IOCTL_SCSI_PASS_THROUGH_DIRECT: {
        // The flag picks the request layout: the direct form carries a pointer to the data, the
        // other an offset into the caller's buffer.
        ScsiPassThroughCall call(code == IOCTL_SCSI_PASS_THROUGH_DIRECT, input, inSize, output, outSize);
        // decode has to succeed before request or reply is used.
        if (const DWORD refused = call.decode()) {
            result = ioFailed(refused);
            break;
        }
        const ScsiRequest& request = call.request();
        std::optional<std::size_t> unit;
        if (onDevice) {
            // A device handle is already bound to one unit, so the path, target and LUN in the
            // request do not choose another.
            unit = topology->nodes[handle->node].unit;
        } else if (adapter.adapter) {
            // An adapter handle reaches whichever unit sits at the address in the request. unit
            // stays empty if there is none or the adapter is gone, and the call fails with
            // ERROR_IO_DEVICE.
            unit = topology->unitAt(adapter.index, request.pathId, request.targetId, request.lun);
        }
        if (!unit) {
            result = ioFailed(ERROR_IO_DEVICE);
            break;
        }
        // The channel is only lent for the call; it is null for an adapter handle.
        const ScsiOutcome outcome = m_machine.scsi(UnitTarget{*topology, *unit, handle->channel.get()}, request);
        result = outcome.error ? ioFailed(outcome.error) : call.reply(outcome.answer, outcome.reportedData);
        break;
    }
    case SMART_SEND_DRIVE_COMMAND:
    case SMART_RCV_DRIVE_DATA:
    case IOCTL_IDE_PASS_THROUGH: {
        // On an adapter handle, or for a unit that does not take ATA commands, these codes fail
        // like unknown ones, with ERROR_INVALID_FUNCTION.
        if (!onDevice || !topology->units[topology->nodes[handle->node].unit].takesAta) break;
        AtaCall call(code, input, inSize, output, outSize);
        if (const DWORD refused = call.decode()) {
            result = ioFailed(refused);
            break;
        }
        const UnitTarget target{*topology, topology->nodes[handle->node].unit, handle->channel.get()};
        // The length of the data to read is worked out from the command registers, not from the
        // size of the caller's buffer.
        const AtaOutcome outcome = m_machine.ata(target, call.registers(), ataDataInLength(call.registers()));
        result = outcome.error ? ioFailed(outcome.error) : call.reply(outcome.answer);
        break;
    }
    default:
        break;
    }
    if (!result.ok) return failWith<BOOL>(result.error, FALSE);
    *returned = result.returned;
    return TRUE;
}

// --- setup classes ----------------------------------------------------------------

BOOL WindowsFront::setupDiClassGuidsFromName(PCSTR className, LPGUID guids, DWORD size, PDWORD required) {
    // An unknown class name is a success with *required at 0. For a known one *required is 1 even
    // when the call then fails with ERROR_INSUFFICIENT_BUFFER, so a caller may ask with size 0
    // first, allocate and call again.
    if (!className || !required) return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    const GUID* guid = setupClassGuid(className);
    *required = guid ? 1 : 0;
    if (!guid) return TRUE;
    if (size < 1 || !guids) return failWith<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
    guids[0] = *guid;
    return TRUE;
}

HDEVINFO WindowsFront::setupDiGetClassDevs(const GUID* guid, PCSTR, HWND, DWORD flags) {
    if (const DWORD refused = m_machine.refusal(FrontStep::DeviceList, 0))
        return failWith(refused, INVALID_HANDLE_VALUE);
    const bool all = (flags & DIGCF_ALLCLASSES) != 0;
    if (!guid && !all) return failWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    const bool tapes = all || sameGuid(*guid, kTapeDriveClassGuid);
    const bool disks = all || sameGuid(*guid, kDiskDriveClassGuid);
    HandleEntry entry;
    entry.kind = HandleKind::DeviceList;
    entry.target = all ? "all classes" : tapes ? "tapedrive" : disks ? "diskdrive" : guidText(*guid);
    entry.listed = tapes && disks ? ListedClasses::All
                   : tapes        ? ListedClasses::Tapes
                   : disks        ? ListedClasses::Disks
                                  : ListedClasses::None;
    entry.members = std::make_shared<ListMembers>();
    return toHandle(m_state->open(std::move(entry)));
}

BOOL WindowsFront::setupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
    const std::shared_ptr<const HandleEntry> list = m_state->find(set, {HandleKind::DeviceList});
    if (!list) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) return failWith<BOOL>(kErrorInvalidUserBuffer, FALSE);
    const std::shared_ptr<const DeviceListMembers> members = m_state->membersOf(*list, m_machine, index);
    if (index >= members->size()) return failWith<BOOL>(ERROR_NO_MORE_ITEMS, FALSE);
    const DeviceListMember& member = (*members)[index];
    data->ClassGuid = member.tape ? kTapeDriveClassGuid : kDiskDriveClassGuid;
    data->DevInst = member.devInst;
    data->Reserved = 0;
    return TRUE;
}

BOOL WindowsFront::setupDiDestroyDeviceInfoList(HDEVINFO set) {
    if (!m_state->close(set, {HandleKind::DeviceList})) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

CONFIGRET WindowsFront::cmGetDeviceId(DEVINST devInst, PSTR buffer, ULONG length, ULONG) {
    DeviceInstance instance;
    {
        // The record is copied under the lock because a device list opened on another thread may
        // replace it or move the vector. The machine is then asked without the lock held.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (devInst == 0 || devInst > m_state->instances.size()) return kCrInvalidDevinst;
        instance = m_state->instances[devInst - 1];
    }
    if (!buffer) return kCrInvalidPointer;
    // The refusal's own code is dropped, since a CONFIGRET is not a Windows error code.
    if (m_machine.refusal(FrontStep::NodeDeviceId, instance.node)) return CR_FAILURE;
    return copyDeviceId(instance.id, buffer, length);
}

// --- to the machine ------------------------------------------------------------------

// The keys below HKEY_LOCAL_MACHINE, by their paths. On a machine without a
// registry every key is missing and every key handle is none.
LONG WindowsFront::regOpenKeyEx(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
    if (!m_machine.registryKey(std::string())) return ERROR_FILE_NOT_FOUND;
    std::string base;
    if (key != HKEY_LOCAL_MACHINE) {
        const std::shared_ptr<const HandleEntry> parent = m_state->find(key, {HandleKind::RegistryKey});
        if (!parent) return ERROR_INVALID_HANDLE;
        base = parent->target;
    }
    if (!result) return ERROR_INVALID_PARAMETER;
    const std::string sub = subKey ? subKey : "";
    std::string path = base.empty() ? sub : sub.empty() ? base : base + "\\" + sub;
    if (!m_machine.registryKey(path)) return ERROR_FILE_NOT_FOUND;
    HandleEntry entry;
    entry.kind = HandleKind::RegistryKey;
    entry.target = std::move(path);
    *result = reinterpret_cast<HKEY>(toHandle(m_state->open(std::move(entry))));
    return ERROR_SUCCESS;
}
// A string value, REG_EXPAND_SZ when it holds a variable to expand.
LONG WindowsFront::regQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (!m_machine.registryKey(std::string())) return ERROR_INVALID_HANDLE;
    std::string path;
    if (key != HKEY_LOCAL_MACHINE) {
        const std::shared_ptr<const HandleEntry> opened = m_state->find(key, {HandleKind::RegistryKey});
        if (!opened) return ERROR_INVALID_HANDLE;
        path = opened->target;
    }
    const std::optional<std::string> text = m_machine.registryValue(path, valueName ? valueName : "");
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    if (!text) return ERROR_FILE_NOT_FOUND;
    if (type) *type = text->find('%') != std::string::npos ? REG_EXPAND_SZ : REG_SZ;
    const DWORD needed = static_cast<DWORD>(text->size() + 1);
    if (!data) {
        if (dataSize) *dataSize = needed;
        return ERROR_SUCCESS;
    }
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, text->c_str(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}
LONG WindowsFront::regCloseKey(HKEY key) {
    if (!m_machine.registryKey(std::string())) return ERROR_INVALID_HANDLE;
    if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    if (!m_state->close(key, {HandleKind::RegistryKey})) return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}
namespace {

// What Wow64DisableWow64FsRedirection hands out as the old value, and
// Wow64RevertWow64FsRedirection takes back.
constexpr std::uintptr_t kRedirectionWasOn = 0x1;
constexpr std::uintptr_t kRedirectionWasOff = 0x2;

}  // namespace

// Per thread, on a machine whose kernel module has the redirection calls.
BOOL WindowsFront::wow64DisableRedirection(PVOID* oldValue) {
    const std::optional<KernelModuleFacts> module = m_machine.kernelModule();
    if (!module || !module->redirection) return failWith<BOOL>(ERROR_INVALID_FUNCTION, FALSE);
    if (!oldValue) return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    *oldValue = reinterpret_cast<PVOID>(m_state->redirectionIsOff() ? kRedirectionWasOff : kRedirectionWasOn);
    m_state->setRedirectionOff(true);
    return TRUE;
}
BOOL WindowsFront::wow64RevertRedirection(PVOID oldValue) {
    const std::optional<KernelModuleFacts> module = m_machine.kernelModule();
    if (!module || !module->redirection) return failWith<BOOL>(ERROR_INVALID_FUNCTION, FALSE);
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(oldValue);
    if (value != kRedirectionWasOn && value != kRedirectionWasOff) return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    m_state->setRedirectionOff(value == kRedirectionWasOff);
    return TRUE;
}

namespace {

// A directory into the caller's buffer: its length when it fits, else the
// size it needs.
UINT copyDirectory(const std::optional<std::string>& directory, LPSTR buffer, UINT size) {
    if (!directory) return failWith<UINT>(ERROR_PATH_NOT_FOUND, 0);
    if (!buffer || size <= directory->size()) return static_cast<UINT>(directory->size() + 1);
    std::memcpy(buffer, directory->c_str(), directory->size() + 1);
    return static_cast<UINT>(directory->size());
}

}  // namespace

UINT WindowsFront::getSystemDirectory(LPSTR buffer, UINT size) {
    return copyDirectory(m_machine.systemDirectory(), buffer, size);
}
UINT WindowsFront::getWindowsDirectory(LPSTR buffer, UINT size) {
    return copyDirectory(m_machine.windowsDirectory(), buffer, size);
}

// Each %NAME% the machine defines replaced by its value; any other is left as
// it stands, and its closing '%' may open the next name.
DWORD WindowsFront::expandEnvironmentStrings(LPCSTR source, LPSTR destination, DWORD size) {
    if (!source) return failWith<DWORD>(ERROR_INVALID_PARAMETER, 0);
    const std::string text = source;
    std::string expanded;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('%', at);
        const std::size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        if (close == std::string::npos) {
            expanded += text.substr(at);
            break;
        }
        expanded += text.substr(at, open - at);
        const std::string name = text.substr(open + 1, close - open - 1);
        const std::optional<std::string> value = name.empty() ? std::nullopt : m_machine.environmentVariable(name);
        if (value) {
            expanded += *value;
            at = close + 1;
        } else {
            expanded += text.substr(open, close - open);
            at = close;
        }
    }
    const DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    if (destination && size >= needed) std::memcpy(destination, expanded.c_str(), needed);
    return needed;
}
// The file asked for, found as it stands: an archive of 32 KiB by its own name.
HANDLE WindowsFront::findFirstFile(LPCSTR fileName, LPWIN32_FIND_DATAA data) {
    const std::string path = fileName ? fileName : "";
    if (!data) return failWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    const std::optional<FileFacts> file = m_machine.fileFacts(path, !m_state->redirectionIsOff());
    if (!file) return failWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    constexpr DWORD kFileAttributeArchive = 0x20;
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = kFileAttributeArchive;
    data->nFileSizeLow = 0x8000;
    std::memcpy(data->cFileName, file->name.data(), std::min<std::size_t>(file->name.size(), MAX_PATH - 1));
    HandleEntry entry;
    entry.kind = HandleKind::FileSearch;
    entry.target = path;
    return toHandle(m_state->open(std::move(entry)));
}

BOOL WindowsFront::findClose(HANDLE find) {
    if (!m_state->close(find, {HandleKind::FileSearch})) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

// --- services, packed from the machine's facts of them ------------------------------

namespace {

constexpr DWORD kServiceDemandStart = 3;
constexpr DWORD kServiceErrorNormal = 1;
constexpr DWORD kServiceTypesMask = 0x3F;  // every SERVICE_* type bit

// Bytes one ENUM_SERVICE_STATUSA entry takes: the structure and its two strings.
std::size_t entrySize(const ServiceFacts& service) {
    return sizeof(ENUM_SERVICE_STATUSA) + 2 * (service.name.size() + 1);
}

LPSTR putString(BYTE*& cursor, const std::string& text) {
    LPSTR start = reinterpret_cast<LPSTR>(cursor);
    std::memcpy(cursor, text.c_str(), text.size() + 1);
    cursor += text.size() + 1;
    return start;
}

}  // namespace

namespace {

constexpr DWORD kErrorDatabaseDoesNotExist = 1065;
constexpr DWORD kErrorRpcServerUnavailable = 1722;

// Service names compare as Windows compares them: ASCII letters in either case.
bool sameName(const std::string& a, const char* b) {
    auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; };
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i]))) return false;
    return i == a.size() && b[i] == '\0';
}

SC_HANDLE toServiceHandle(std::uint32_t value) { return reinterpret_cast<SC_HANDLE>(toHandle(value)); }

}  // namespace

// The local manager of the active services' database only.
SC_HANDLE WindowsFront::openSCManager(LPCSTR machine, LPCSTR database, DWORD) {
    if (machine && *machine) return failWith<SC_HANDLE>(kErrorRpcServerUnavailable, nullptr);
    if (database && !sameName("ServicesActive", database)) return failWith<SC_HANDLE>(kErrorDatabaseDoesNotExist, nullptr);
    auto facts = std::make_shared<const ServiceManagerFacts>(m_machine.serviceManager());
    if (facts->openError) return failWith<SC_HANDLE>(*facts->openError, nullptr);
    HandleEntry entry;
    entry.kind = HandleKind::ServiceManager;
    entry.services = std::move(facts);
    return toServiceHandle(m_state->open(std::move(entry)));
}

SC_HANDLE WindowsFront::openService(SC_HANDLE manager, LPCSTR name, DWORD) {
    const std::shared_ptr<const HandleEntry> opened = m_state->find(manager, {HandleKind::ServiceManager});
    if (!opened) return failWith<SC_HANDLE>(ERROR_INVALID_HANDLE, nullptr);
    if (!name) return failWith<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
    const std::vector<ServiceFacts>& services = opened->services->services;
    for (std::size_t i = 0; i < services.size(); ++i) {
        if (!sameName(services[i].name, name)) continue;
        if (services[i].openError) return failWith<SC_HANDLE>(*services[i].openError, nullptr);
        HandleEntry entry;
        entry.kind = HandleKind::Service;
        entry.target = services[i].name;
        entry.services = opened->services;
        entry.service = i;
        return toServiceHandle(m_state->open(std::move(entry)));
    }
    return failWith<SC_HANDLE>(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
}

BOOL WindowsFront::closeServiceHandle(SC_HANDLE handle) {
    if (!m_state->close(handle, {HandleKind::Service, HandleKind::ServiceManager}))
        return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    return TRUE;
}

namespace {

template <typename To, typename From>
To functionCast(From function) {
    // Through void(*)(), which every function pointer type converts to cleanly.
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

// The kernel module alone loads, when the machine has one; one handle,
// counted per load.
HMODULE WindowsFront::loadLibrary(LPCSTR name) {
    const std::string file = name ? name : "";
    if (!m_machine.kernelModule() || (!sameName(file, "kernel32.dll") && !sameName(file, "kernel32")))
        return failWith<HMODULE>(kErrorModNotFound, nullptr);
    std::lock_guard<std::mutex> lock(m_state->moduleMutex);
    if (m_state->moduleLoads == 0) {
        HandleEntry entry;
        entry.kind = HandleKind::Module;
        entry.target = "kernel32.dll";
        m_state->module = m_state->open(std::move(entry));
    }
    ++m_state->moduleLoads;
    return reinterpret_cast<HMODULE>(toHandle(m_state->module));
}

// Its exports the collector asks for: the calls that switch file-system
// redirection, when the machine's module has them.
FARPROC WindowsFront::getProcAddress(HMODULE module, LPCSTR name) {
    if (!m_state->find(module, {HandleKind::Module})) return failWith<FARPROC>(ERROR_INVALID_HANDLE, nullptr);
    const bool byName = reinterpret_cast<std::uintptr_t>(name) > 0xFFFF;
    const std::optional<KernelModuleFacts> facts = m_machine.kernelModule();
    if (byName && facts && facts->redirection) {
        if (std::strcmp(name, "Wow64DisableWow64FsRedirection") == 0)
            return functionCast<FARPROC>(&Wow64DisableWow64FsRedirectionThunk);
        if (std::strcmp(name, "Wow64RevertWow64FsRedirection") == 0)
            return functionCast<FARPROC>(&Wow64RevertWow64FsRedirectionThunk);
    }
    return failWith<FARPROC>(ERROR_PROC_NOT_FOUND, nullptr);
}

BOOL WindowsFront::freeLibrary(HMODULE module) {
    std::lock_guard<std::mutex> lock(m_state->moduleMutex);
    if (!m_state->find(module, {HandleKind::Module}) || m_state->moduleLoads == 0)
        return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (--m_state->moduleLoads == 0) m_state->close(module, {HandleKind::Module});
    return TRUE;
}

BOOL WindowsFront::enumServicesStatus(SC_HANDLE manager, DWORD type, DWORD state, LPENUM_SERVICE_STATUSA services,
                                      DWORD bufSize, LPDWORD bytesNeeded, LPDWORD returned, LPDWORD resume) {
    const std::shared_ptr<const HandleEntry> opened = m_state->find(manager, {HandleKind::ServiceManager});
    if (!opened) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    const ServiceManagerFacts& list = *opened->services;
    if (!bytesNeeded || !returned || (!services && bufSize > 0) || (type & ~kServiceTypesMask) != 0 || type == 0 ||
        state < SERVICE_ACTIVE || state > SERVICE_STATE_ALL)
        return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    *bytesNeeded = 0;
    *returned = 0;
    // Every service a machine tells of is a running kernel driver.
    std::vector<const ServiceFacts*> matching;
    if ((type & SERVICE_DRIVER) != 0 && (state & SERVICE_ACTIVE) != 0)
        for (const ServiceFacts& service : list.services) matching.push_back(&service);
    const std::size_t start = resume ? std::min<std::size_t>(*resume, matching.size()) : 0;

    // As many entries as fit: the structures first, their strings after them.
    std::size_t placed = 0;
    std::size_t used = 0;
    while (start + placed < matching.size() && used + entrySize(*matching[start + placed]) <= bufSize)
        used += entrySize(*matching[start + placed++]);
    std::size_t remaining = 0;
    for (std::size_t i = start + placed; i < matching.size(); ++i) remaining += entrySize(*matching[i]);

    BYTE* base = reinterpret_cast<BYTE*>(services);
    BYTE* strings = base ? base + placed * sizeof(ENUM_SERVICE_STATUSA) : nullptr;
    for (std::size_t i = 0; i < placed; ++i) {
        const ServiceFacts& service = *matching[start + i];
        ENUM_SERVICE_STATUSA entry = {};
        entry.lpServiceName = putString(strings, service.name);
        entry.lpDisplayName = putString(strings, service.name);
        entry.ServiceStatus.dwServiceType = SERVICE_KERNEL_DRIVER;
        entry.ServiceStatus.dwCurrentState = SERVICE_RUNNING;
        std::memcpy(base + i * sizeof(ENUM_SERVICE_STATUSA), &entry, sizeof entry);
    }
    *returned = static_cast<DWORD>(placed);
    *bytesNeeded = static_cast<DWORD>(remaining);
    if (resume) *resume = remaining > 0 ? static_cast<DWORD>(start + placed) : 0;

    if (services && bufSize > 0 && list.listError) return failWith<BOOL>(*list.listError, FALSE);
    if (remaining > 0) return failWith<BOOL>(ERROR_MORE_DATA, FALSE);
    return TRUE;
}

BOOL WindowsFront::queryServiceConfig(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufSize,
                                      LPDWORD bytesNeeded) {
    const std::shared_ptr<const HandleEntry> opened = m_state->find(service, {HandleKind::Service});
    if (!opened) return failWith<BOOL>(ERROR_INVALID_HANDLE, FALSE);
    if (!bytesNeeded) return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    const ServiceFacts& described = opened->services->services[opened->service];
    if (described.configError) return failWith<BOOL>(*described.configError, FALSE);
    // The structure, then its strings: binary path, load order group,
    // dependencies (an empty double-terminated list), start name, display name.
    const std::size_t needed = sizeof(QUERY_SERVICE_CONFIGA) + described.binaryPath.size() + 1 + 1 + 2 + 1 +
                               described.name.size() + 1;
    *bytesNeeded = static_cast<DWORD>(needed);
    if (!config || bufSize < needed) return failWith<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
    BYTE* base = reinterpret_cast<BYTE*>(config);
    BYTE* strings = base + sizeof(QUERY_SERVICE_CONFIGA);
    QUERY_SERVICE_CONFIGA value = {};
    value.dwServiceType = SERVICE_KERNEL_DRIVER;
    value.dwStartType = kServiceDemandStart;
    value.dwErrorControl = kServiceErrorNormal;
    value.lpBinaryPathName = putString(strings, described.binaryPath);
    value.lpLoadOrderGroup = putString(strings, "");
    value.lpDependencies = putString(strings, std::string(1, '\0'));
    value.lpServiceStartName = putString(strings, "");
    value.lpDisplayName = putString(strings, described.name);
    std::memcpy(base, &value, sizeof value);
    return TRUE;
}

// --- version resources, packed from the machine's facts of a file ----------------

namespace {

// The version block handed out by GetFileVersionInfoA:
//   0  "VKVR"
//   4  total size
//   8  number of entries
//   12 entries of 16 bytes: key offset, value offset, value bytes, value
//      length as VerQueryValueA reports it (characters for strings)
// then the keys and values, each starting on a 4-byte boundary.
constexpr char kVersionMagic[4] = {'V', 'K', 'V', 'R'};
constexpr std::size_t kVersionHeader = 12;
constexpr std::size_t kVersionEntry = 16;

// One value of the block: its key in two parts (a folder and a name), its
// bytes, and its length as VerQueryValueA reports it.
struct VersionValue {
    std::string_view folder;
    std::string_view name;
    const void* bytes;
    std::size_t size;
    std::uint32_t reportedLength;
};

constexpr std::uint8_t kTranslation[4] = {0x09, 0x04, 0xB0, 0x04};  // 0409h, code page 04B0h
constexpr std::size_t kMostVersionValues = 3;

std::size_t roundUp4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// Lays the block out into out (when not null, zero-filled by the caller and
// at least as long as the size returned), or only sizes it.
std::size_t layVersionBlock(const FileFacts& file, std::uint8_t* out) {
    VersionValue values[kMostVersionValues];
    std::size_t count = 0;
    values[count++] = {"\\VarFileInfo\\", "Translation", kTranslation, sizeof kTranslation, 4};
    auto text = [&](std::string_view name, const std::optional<std::string>& value) {
        if (!value) return;
        // The string with its terminating NUL, which std::string keeps.
        values[count++] = {"\\StringFileInfo\\040904b0\\", name, value->c_str(), value->size() + 1,
                           static_cast<std::uint32_t>(value->size() + 1)};
    };
    text("CompanyName", file.companyName);
    text("FileVersion", file.fileVersion);

    std::size_t size = kVersionHeader + kVersionEntry * count;
    if (out) {
        std::memcpy(out, kVersionMagic, 4);
        wire::putLittleEndian32(out + 8, static_cast<std::uint32_t>(count));
    }
    for (std::size_t i = 0; i < count; ++i) {
        const VersionValue& value = values[i];
        const std::size_t keyOffset = roundUp4(size);
        const std::size_t keySize = value.folder.size() + value.name.size() + 1;
        const std::size_t valueOffset = roundUp4(keyOffset + keySize);
        size = valueOffset + value.size;
        if (!out) continue;
        std::memcpy(out + keyOffset, value.folder.data(), value.folder.size());
        std::memcpy(out + keyOffset + value.folder.size(), value.name.data(), value.name.size());
        std::memcpy(out + valueOffset, value.bytes, value.size);
        std::uint8_t* entry = out + kVersionHeader + kVersionEntry * i;
        wire::putLittleEndian32(entry + 0, static_cast<std::uint32_t>(keyOffset));
        wire::putLittleEndian32(entry + 4, static_cast<std::uint32_t>(valueOffset));
        wire::putLittleEndian32(entry + 8, static_cast<std::uint32_t>(value.size));
        wire::putLittleEndian32(entry + 12, value.reportedLength);
    }
    size = roundUp4(size);
    if (out) wire::putLittleEndian32(out + 4, static_cast<std::uint32_t>(size));
    return size;
}

// Version keys compare as Windows compares them: ASCII letters in either case.
bool sameKey(const char* a, const std::string& b) {
    auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; };
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i)
        if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i]))) return false;
    return a[i] == '\0' && i == b.size();
}

}  // namespace

DWORD WindowsFront::getFileVersionInfoSize(LPCSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    const std::optional<FileFacts> file = m_machine.fileFacts(fileName ? fileName : "", !m_state->redirectionIsOff());
    if (!file) return failWith<DWORD>(ERROR_FILE_NOT_FOUND, 0);
    if (!file->versionResource) return failWith<DWORD>(kErrorResourceTypeNotFound, 0);
    return static_cast<DWORD>(layVersionBlock(*file, nullptr));
}

BOOL WindowsFront::getFileVersionInfo(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
    const std::optional<FileFacts> file = m_machine.fileFacts(fileName ? fileName : "", !m_state->redirectionIsOff());
    if (!file) return failWith<BOOL>(ERROR_FILE_NOT_FOUND, FALSE);
    if (!file->versionResource) return failWith<BOOL>(kErrorResourceTypeNotFound, FALSE);
    if (!data) return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    const std::size_t size = layVersionBlock(*file, nullptr);
    if (length < size) return failWith<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
    std::memset(data, 0, size);
    layVersionBlock(*file, static_cast<std::uint8_t*>(data));
    return TRUE;
}

BOOL WindowsFront::verQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(block);
    if (!bytes || !subBlock || !buffer || !length || std::memcmp(bytes, kVersionMagic, 4) != 0)
        return failWith<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    const std::string key = subBlock;
    const std::uint32_t count = wire::littleEndian32(bytes + 8);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes + kVersionHeader + kVersionEntry * i;
        const char* name = reinterpret_cast<const char*>(bytes + wire::littleEndian32(entry));
        if (!sameKey(name, key)) continue;
        *buffer = const_cast<std::uint8_t*>(bytes + wire::littleEndian32(entry + 4));
        *length = wire::littleEndian32(entry + 12);
        return TRUE;
    }
    *buffer = nullptr;
    *length = 0;
    return failWith<BOOL>(kErrorResourceTypeNotFound, FALSE);
}

DWORD WindowsFront::getLastError() {
    std::lock_guard<std::mutex> lock(m_state->errorMutex);
    auto it = m_state->lastError.find(std::this_thread::get_id());
    return it == m_state->lastError.end() ? 0 : it->second;
}
void WindowsFront::setLastError(DWORD error) {
    std::lock_guard<std::mutex> lock(m_state->errorMutex);
    m_state->lastError[std::this_thread::get_id()] = error;
}
void WindowsFront::sleep(DWORD milliseconds) { m_machine.sleep(milliseconds); }
// Page-aligned and zeroed, as the pages Windows commits.
LPVOID WindowsFront::virtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    if (const DWORD refused = m_machine.memoryRefusal()) return failWith<LPVOID>(refused, nullptr);
    if (address != nullptr || size == 0 || (type & MEM_COMMIT) == 0 || protect != PAGE_READWRITE)
        return failWith<LPVOID>(ERROR_INVALID_PARAMETER, nullptr);
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return failWith<LPVOID>(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    try {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->blocks.emplace(block, size);
    } catch (...) {
        ::munmap(block, size);
        throw;
    }
    return block;
}

BOOL WindowsFront::virtualFree(LPVOID address, SIZE_T size, DWORD type) {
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

std::size_t WindowsFront::memoryBlockCount() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->blocks.size();
}

// --- what a machine leaves alone ---------------------------------------------------------

struct Topology::Index {
    std::map<std::uint32_t, std::size_t> adapterOfPort;
    std::map<std::pair<int, std::uint32_t>, std::size_t> nodeOf;  // first node of a class and number
    std::vector<std::vector<std::size_t> > unitsOf;
    std::map<std::pair<std::size_t, std::uint32_t>, std::size_t> unitAt;  // last unit at an address
    // The inquiry replies built so far, by adapter.
    mutable std::mutex replyMutex;
    mutable std::vector<std::unique_ptr<const Bytes> > replies;
};

Topology::Topology() = default;
Topology::~Topology() = default;

const Topology::Index& Topology::index() const {
    if (const Index* indexed = m_indexed.load(std::memory_order_acquire)) return *indexed;
    std::lock_guard<std::mutex> lock(m_indexMutex);
    if (!m_index) {
        auto built = std::make_unique<Index>();
        for (std::size_t a = 0; a < adapters.size(); ++a) built->adapterOfPort.emplace(adapters[a].port, a);
        for (std::size_t n = 0; n < nodes.size(); ++n)
            built->nodeOf.emplace(std::make_pair(static_cast<int>(nodes[n].setupClass), nodes[n].number), n);
        built->unitsOf.resize(adapters.size());
        built->replies.resize(adapters.size());
        for (std::size_t u = 0; u < units.size(); ++u) {
            const MachineUnit& unit = units[u];
            if (unit.adapter >= adapters.size()) continue;
            built->unitsOf[unit.adapter].push_back(u);
            const std::uint32_t address = std::uint32_t(unit.bus) << 16 | std::uint32_t(unit.target) << 8 | unit.lun;
            built->unitAt[std::make_pair(unit.adapter, address)] = u;
        }
        m_index = std::move(built);
        m_indexed.store(m_index.get(), std::memory_order_release);
    }
    return *m_index;
}

// The pointer leads into adapters and is valid only while the Topology lives.
const MachineAdapter* Topology::adapterOfPort(std::uint32_t port) const {
    const auto found = index().adapterOfPort.find(port);
    return found == index().adapterOfPort.end() ? nullptr : &adapters[found->second];
}

const MachineNode* Topology::node(SetupClass setupClass, std::uint32_t number) const {
    const auto found = index().nodeOf.find(std::make_pair(static_cast<int>(setupClass), number));
    return found == index().nodeOf.end() ? nullptr : &nodes[found->second];
}

const std::vector<std::size_t>& Topology::unitsOf(std::size_t adapter) const {
    // Gives the function something to refer to for an index out of range; static, so that the
    // reference outlives the call.
    static const std::vector<std::size_t> none;
    return adapter < index().unitsOf.size() ? index().unitsOf[adapter] : none;
}

std::optional<std::size_t> Topology::unitAt(std::size_t adapter, std::uint8_t bus, std::uint8_t target,
                                            std::uint8_t lun) const {
    const std::uint32_t address = std::uint32_t(bus) << 16 | std::uint32_t(target) << 8 | lun;
    const auto found = index().unitAt.find(std::make_pair(adapter, address));
    if (found == index().unitAt.end()) return std::nullopt;
    return found->second;
}

const Bytes& Topology::inquiryReply(std::size_t adapter) const {
    const MachineAdapter& owner = adapters.at(adapter);
    if (owner.inquiryData) return *owner.inquiryData;
    const Index& indexed = index();
    std::lock_guard<std::mutex> lock(indexed.replyMutex);
    std::unique_ptr<const Bytes>& reply = indexed.replies[adapter];
    if (!reply) {
        std::vector<InquiryEntry> entries;
        for (const std::size_t u : unitsOf(adapter)) {
            const MachineUnit& unit = units[u];
            entries.push_back(InquiryEntry{unit.bus, unit.target, unit.lun, unit.claimed, unit.inquiry});
        }
        reply = std::make_unique<const Bytes>(adapterBusInfo(owner.buses, entries));
    }
    return *reply;
}

// The default opens every unit without a channel. The reset makes sure that none is left over from
// the caller.
DWORD Machine::openUnit(const Topology&, std::size_t, std::shared_ptr<UnitChannel>& channel) {
    channel.reset();
    return 0;
}

// The default fails each ATA command with the same error deviceIoControl gives for a code it does
// not know.
AtaOutcome Machine::ata(const UnitTarget&, const AtaRegisters&, std::uint32_t) {
    AtaOutcome outcome;
    outcome.error = ERROR_INVALID_FUNCTION;
    return outcome;
}

// By default no step is refused; 0 is no error.
DWORD Machine::refusal(FrontStep, std::size_t) { return 0; }

std::optional<FileFacts> Machine::fileFacts(const std::string&, bool) { return std::nullopt; }

std::string Machine::deviceNode(const Topology&, std::size_t) { return std::string(); }

std::string unitAddress(const Topology& topology, std::size_t unit) {
    const MachineUnit& u = topology.units[unit];
    return std::to_string(topology.adapters[u.adapter].port) + ":" + std::to_string(u.bus) + ":" +
           std::to_string(u.target) + ":" + std::to_string(u.lun);
}

std::string Machine::unitName(const Topology& topology, std::size_t unit) { return unitAddress(topology, unit); }

}  // namespace varnok::os
