#include "os/linux/linux_backend.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "os/linux/device_ids.h"
#include "os/linux/rooted_files.h"
#include "os/linux/sysfs.h"
#include "wire/scsi.h"

namespace varnok::os::linuxdev {
namespace {

// An open device node, closed with its last user.
class NodeFile : public UnitChannel {
public:
    // Takes ownership of fd, which must be open. Copying is deleted because two owners would close
    // the same descriptor twice, and the second close could hit an unrelated file that had been
    // given the number.
    explicit NodeFile(int fd) : m_fd(fd) {}
    ~NodeFile() override { ::close(m_fd); }
    NodeFile(const NodeFile&) = delete;
    NodeFile& operator=(const NodeFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// A notice that logs each distinct text once, at level 1.
Notice onceEach(const std::function<void(int, const std::string&)>& log) {
    struct Told {
        std::mutex mutex;
        std::set<std::string> texts;
    };
    // Held by shared_ptr because std::function copies what it holds and a mutex cannot be copied.
    // All copies of one notice thus share one set of texts.
    auto told = std::make_shared<Told>();
    return [told, log](const std::string& text) {
        {
            // The lock ends before log is called, so a slow log does not hold up other threads,
            // and one that leads back to this notice does not deadlock.
            std::lock_guard<std::mutex> lock(told->mutex);
            if (!told->texts.insert(text).second) return;
        }
        if (log) log(1, "linux backend: " + text);
    };
}

// One reading of sysfs: the topology, and beside each of its units the
// device sysfs showed.
struct SysfsTopology : Topology {
    // Must grow in step with units: deviceOf() and openUnit() use a unit's index here.
    std::vector<ScsiUnit> devices;  // by unit index
};

std::shared_ptr<const SysfsTopology> readTopology(const std::string& sysRoot, const Notice& notice) {
    auto topology = std::make_shared<SysfsTopology>();
    std::map<unsigned, std::size_t> adapterOfHost;
    for (const ScsiHost& host : readScsiHosts(sysRoot, notice)) {
        // A port is one byte, so a host numbered above 255 cannot be shown. Its units are dropped
        // below by addressable().
        if (host.number > 0xFF) continue;
        adapterOfHost.emplace(host.number, topology->adapters.size());
        MachineAdapter adapter;
        adapter.port = static_cast<std::uint8_t>(host.number);
        adapter.busType = host.busType;
        topology->adapters.push_back(adapter);
    }
    for (const ScsiUnit& device : readScsiUnits(sysRoot, notice)) {
        if (!addressable(device)) continue;
        auto known = adapterOfHost.find(device.host);
        if (known == adapterOfHost.end()) {
            // A unit whose host sysfs does not list: an adapter of unknown bus.
            known = adapterOfHost.emplace(device.host, topology->adapters.size()).first;
            MachineAdapter adapter;
            adapter.port = static_cast<std::uint8_t>(device.host);
            topology->adapters.push_back(adapter);
        }
        // Taken only after the push_back above, which may move the adapters and would leave an
        // earlier reference dangling.
        MachineAdapter& adapter = topology->adapters[known->second];
        // The bus count is the highest channel seen plus one: units on channels 0 and 2 give 3,
        // though channel 1 is empty. Channel 255 gives 256, which the cap after this loop brings
        // down to 255.
        adapter.buses = std::max(adapter.buses, device.channel + 1);
        MachineUnit unit;
        unit.adapter = known->second;
        unit.bus = static_cast<std::uint8_t>(device.channel);
        unit.target = static_cast<std::uint8_t>(device.target);
        unit.lun = static_cast<std::uint8_t>(device.lun);
        unit.claimed = device.claimed();
        // What the port driver keeps of each unit's inquiry data.
        unit.inquiry.assign(device.inquiry.begin(),
                            device.inquiry.begin() +
                                std::min(device.inquiry.size(), wire::scsi::kStandardInquiryLength));
        unit.takesAta = true;  // the kernel's ATA translation answers, or refuses
        unit.deviceType = device.type;
        unit.ataDisk = isAtaDisk(device, adapter.busType);
        unit.serialNumber = unitSerialNumber(device);
        unit.vendor = inquiryVendor(device);
        unit.model = unit.ataDisk ? ataModel(device) : inquiryProduct(device);
        topology->units.push_back(std::move(unit));
        topology->devices.push_back(device);
    }
    for (MachineAdapter& adapter : topology->adapters) adapter.buses = std::min(adapter.buses, 255u);
    // Each class is numbered from 0 in unit order: disk, tape, tape, disk gives tapes 0 and 1 and
    // disks 0 and 1. Numbers are worked out anew at each reading, so they can shift when a unit
    // comes or goes. A unit that belongs to neither class stays in units without a node.
    for (const SetupClass setupClass : {SetupClass::TapeDrive, SetupClass::DiskDrive}) {
        std::uint32_t number = 0;
        for (std::size_t u = 0; u < topology->units.size(); ++u) {
            const ScsiUnit& device = topology->devices[u];
            if (!memberOf(device, setupClass)) continue;
            MachineNode node;
            node.setupClass = setupClass;
            node.number = number++;
            node.unit = u;
            node.instanceId = deviceInstanceId(device, topology->adapters[topology->units[u].adapter].busType);
            node.key = device.address();
            topology->nodes.push_back(std::move(node));
        }
    }
    return topology;
}

const ScsiUnit& deviceOf(const UnitTarget& unit) {
    // Every topology this machine hands out is a reading of sysfs.
    return static_cast<const SysfsTopology&>(unit.topology).devices[unit.unit];
}

}  // namespace

std::function<int(const std::string& path)> scsiGenericOpener(
    const std::string& devRoot, const std::function<void(int level, const std::string& text)>& log) {
    const RootedTree dev(devRoot, onceEach(log));
    // The lambda holds its own copy of the tree, so the opener can outlive this call.
    return [dev](const std::string& path) { return dev.openScsiGeneric(path); };
}

struct LinuxMachine::State {
    std::mutex mutex;
    Notice notice;  // what was passed over in the sysfs tree, each told once
    std::shared_ptr<const SysfsTopology> topology;
};

// Hooks the caller has set are kept, which is how another layer can put itself in front of the
// kernel. The notice must exist before the first reading, which reports through it, and that
// reading ensures that topology(false) has a snapshot to return.
LinuxMachine::LinuxMachine(LinuxOptions options) : m_options(std::move(options)), m_state(std::make_unique<State>()) {
    if (!m_options.sgIo) m_options.sgIo = kernelSgIo;
    m_state->notice = onceEach(m_options.log);
    if (!m_options.openNode) m_options.openNode = scsiGenericOpener(m_options.devRoot, m_options.log);
    m_state->topology = readTopology(m_options.sysRoot, m_state->notice);
}

const Notice& LinuxMachine::notice() const { return m_state->notice; }

LinuxMachine::~LinuxMachine() = default;

std::shared_ptr<const Topology> LinuxMachine::topology(bool fresh) {
    if (fresh) {
        // sysfs is read before the lock is taken, so callers content with the current snapshot
        // need not wait. Those who hold an older snapshot keep it alive through their pointer, and
        // their indexes stay valid in it. If two fresh readings overlap, the last to be stored
        // becomes the current one.
        std::shared_ptr<const SysfsTopology> reading = readTopology(m_options.sysRoot, m_state->notice);
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->topology = reading;
        return reading;
    }
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->topology;
}

// topology must come from this machine, because it is cast to the sysfs form. channel is set only
// on success and closes the node when its last user lets go.
DWORD LinuxMachine::openUnit(const Topology& topology, std::size_t node, std::shared_ptr<UnitChannel>& channel) {
    const ScsiUnit& device = static_cast<const SysfsTopology&>(topology).devices[topology.nodes[node].unit];
    if (device.sgNode.empty()) return ERROR_FILE_NOT_FOUND;
    const int fd = m_options.openNode(m_options.devRoot + "/" + device.sgNode);
    // errno is read straight after the open, before another call can change it, so an openNode
    // hook has to leave it set when it fails.
    if (fd < 0) return windowsError(errno);
    channel = std::make_shared<NodeFile>(fd);
    return 0;
}

namespace {

void logCommand(const LinuxOptions& options, int level, const std::string& text) {
    if (options.log) options.log(level, "linux backend: " + text);
}

}  // namespace

// The command sent to the unit's node (through an adapter: a node opened for
// this command).
ScsiOutcome LinuxMachine::scsi(const UnitTarget& unit, const ScsiRequest& request) {
    ScsiOutcome outcome;
    // No more than the adapter says it moves at once.
    if (request.dataLength > kMaximumTransferLength) {
        outcome.error = ERROR_INVALID_PARAMETER;
        return outcome;
    }
    const ScsiUnit& device = deviceOf(unit);
    const std::string target = describe(request) + " to " + device.address();
    std::shared_ptr<NodeFile> opened;
    const NodeFile* node = static_cast<const NodeFile*>(unit.channel);
    if (!node) {
        if (device.sgNode.empty()) {
            outcome.error = ERROR_NOT_READY;
            return outcome;
        }
        const int fd = m_options.openNode(m_options.devRoot + "/" + device.sgNode);
        if (fd < 0) {
            outcome.error = windowsError(errno);
            return outcome;
        }
        opened = std::make_shared<NodeFile>(fd);
        node = opened.get();
    }
    logCommand(m_options, 3, "forwarded " + target + " (" + device.sgNode + ")");
    return sendScsi(m_options.sgIo, node->fd(), request);
}

// ATA PASS-THROUGH (16) sent on the device's node.
AtaOutcome LinuxMachine::ata(const UnitTarget& unit, const AtaRegisters& registers, std::uint32_t dataLength) {
    AtaOutcome outcome;
    const ScsiUnit& device = deviceOf(unit);
    const NodeFile* node = static_cast<const NodeFile*>(unit.channel);
    if (!node) {
        outcome.error = ERROR_INVALID_FUNCTION;
        return outcome;
    }
    const std::string target = describe(registers) + " to " + device.address();
    logCommand(m_options, 3, "forwarded " + target + " (" + device.sgNode + ")");
    return sendAta(m_options.sgIo, node->fd(), registers, dataLength);
}

// --- memory and time -------------------------------------------------------------------

void LinuxMachine::sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

DWORD LinuxMachine::memoryRefusal() { return 0; }

// --- the backend ------------------------------------------------------------------------

std::string LinuxMachine::unitName(const Topology& topology, std::size_t unit) {
    return static_cast<const SysfsTopology&>(topology).devices[unit].address();
}

namespace {

// The first entry of directory whose name is prefix and a number.
std::string numberedEntry(const std::string& directory, const std::string& prefix) {
    std::error_code error;
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.find_first_not_of("0123456789", prefix.size()) == std::string::npos && (found.empty() || name < found))
            found = name;
    }
    return found;
}

// The first entry of a directory by name; empty for none.
std::string firstEntry(const std::string& directory) {
    std::error_code error;
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (found.empty() || name < found) found = name;
    }
    return found;
}

}  // namespace

std::string LinuxMachine::deviceNode(const Topology& topology, std::size_t unit) {
    const ScsiUnit& device = static_cast<const SysfsTopology&>(topology).devices[unit];
    if (!(isDisk(device) || isTape(device))) return std::string();
    const std::string directory = m_options.sysRoot + "/bus/scsi/devices/" + device.address();
    std::string node;
    if (isTape(device) && device.driver == "st") node = numberedEntry(directory + "/scsi_tape", "nst");
    if (isDisk(device) && device.driver == "sd") node = firstEntry(directory + "/block");
    if (node.empty()) node = device.sgNode;
    return node.empty() ? std::string() : m_options.devRoot + "/" + node;
}

detail::LinuxMachineHolder::LinuxMachineHolder(LinuxOptions options)
    : kernel(std::move(options)), readOnly(kernel, [this](int level, const std::string& text) {
          logCommand(kernel.options(), level, text);
      }) {}

LinuxBackend::LinuxBackend(LinuxOptions options)
    : detail::LinuxMachineHolder(std::move(options)), WindowsFront(readOnly) {}

LinuxBackend::~LinuxBackend() = default;

std::vector<NodeAccess> LinuxBackend::probeNodes() const {
    const LinuxOptions& options = kernel.options();
    std::vector<NodeAccess> nodes;
    // sysfs is read anew here, not taken from the current topology. Each node is opened and closed
    // again, with no command sent to it.
    for (const ScsiUnit& unit : readScsiUnits(options.sysRoot, kernel.notice())) {
        // The tapes (with a driver or without) and the disks the collector reads.
        const bool tape = isTape(unit) && addressable(unit);
        // A tape counts even with no driver bound, which memberOf() would reject; a disk must be
        // bound to sd.
        if (!tape && !memberOf(unit, SetupClass::DiskDrive)) continue;
        NodeAccess access;
        access.unit = unit.address();
        // A unit without a generic node is still listed, with ENOENT and no path, so that the
        // caller learns of it.
        if (unit.sgNode.empty()) {
            access.error = ENOENT;
        } else {
            access.path = options.devRoot + "/" + unit.sgNode;
            const int fd = options.openNode(access.path);
            // An openNode hook may fail and leave errno at 0. EIO then takes its place, so that
            // the failure is not read as success.
            if (fd < 0) access.error = errno ? errno : EIO;
            else ::close(fd);
        }
        nodes.push_back(access);
    }
    return nodes;
}

std::vector<BlockDevice> LinuxBackend::blockDevices() const {
    return readBlockDevices(kernel.options().sysRoot, kernel.notice());
}

bool LinuxBackend::scsiGenericLoaded() const {
    return linuxdev::scsiGenericLoaded(kernel.options().sysRoot, kernel.notice());
}

namespace {

class LinuxLiveMachine : public LiveMachine {
public:
    explicit LinuxLiveMachine(LinuxOptions options) : m_backend(std::move(options)) {}

    WindowsFront& front() override { return m_backend; }
    Machine& readOnlyMachine() override { return m_backend.readOnlyMachine(); }
    std::vector<NodeAccess> probeNodes() const override { return m_backend.probeNodes(); }
    std::vector<BlockDevice> blockDevices() const override { return m_backend.blockDevices(); }
    bool scsiGenericLoaded() const override { return m_backend.scsiGenericLoaded(); }

private:
    LinuxBackend m_backend;
};

}  // namespace

std::unique_ptr<LiveMachine> makeLiveMachine(LinuxOptions options) {
    return std::make_unique<LinuxLiveMachine>(std::move(options));
}

}  // namespace varnok::os::linuxdev

namespace varnok::os {

std::unique_ptr<LiveMachine> makeLiveMachine(const LiveOptions& options) {
    linuxdev::LinuxOptions kernel;
    static_cast<LiveOptions&>(kernel) = options;
    return linuxdev::makeLiveMachine(std::move(kernel));
}

}  // namespace varnok::os
