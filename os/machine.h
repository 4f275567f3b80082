// A machine behind the Windows front: what storage it has (its topology) and
// how its devices answer SCSI and ATA commands, plus the services, registry,
// files, memory and time calls, which have defaults for a machine that has
// none of them (backend.h). A machine knows nothing of handles, device paths,
// control codes or request blocks: the front (windows_front.h) turns the
// Windows calls into these questions. The simulated machine, the Linux
// kernel's devices and a replay of captured answers are machines; fault
// injection is a layer around one (fault_layer.h).
//
// Safe for calls from several threads at once: the front makes them so.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/backend.h"
#include "os/storage_blocks.h"
#include "wire/scsi.h"

namespace varnok::os {

// An adapter: the port driver instance behind \\.\ScsiN:.
struct MachineAdapter {
    std::uint8_t port = 0;               // N
    std::uint8_t busType = BusTypeScsi;  // STORAGE_BUS_TYPE of its descriptor
    unsigned buses = 1;                  // buses of its inquiry data
    // Its IOCTL_SCSI_GET_INQUIRY_DATA reply as it stands, when the machine
    // has one (a capture, a description that gives the bytes); otherwise the
    // front builds it from the units.
    std::optional<Bytes> inquiryData;
};

enum class SetupClass { TapeDrive, DiskDrive };

// A logical unit of an adapter.
struct MachineUnit {
    std::size_t adapter = 0;  // index into Topology::adapters
    std::uint8_t bus = 0;     // path id
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    bool claimed = false;  // a class driver owns it
    Bytes inquiry;         // as its adapter lists it
    bool takesAta = false;  // the SMART and IDE pass-through calls reach it
    // Identity, for the host's own device instances and for people: the
    // peripheral device type, and either an ATA disk with its serial number
    // and model, or a SCSI device with its vendor and product (trailing
    // blanks cut) and its unit serial number (VPD page 80h; empty without one).
    std::uint8_t deviceType = 0x1F;
    bool ataDisk = false;
    std::string serialNumber;
    std::string vendor;
    std::string model;
};

// A member of a setup class: a unit as \\.\TapeN or \\.\PhysicalDriveN.
struct MachineNode {
    SetupClass setupClass = SetupClass::TapeDrive;
    std::uint32_t number = 0;  // N
    std::size_t unit = 0;      // index into Topology::units
    std::string instanceId;    // its device instance id
    std::string key;           // what stays the same for this device from one reading to the next
};

// The storage of a machine at one reading. A machine fills it in once and
// hands it out as const; the lookups index it on first use.
struct Topology {
    Topology();
    virtual ~Topology();
    Topology(const Topology&) = delete;
    Topology& operator=(const Topology&) = delete;

    std::vector<MachineAdapter> adapters;
    std::vector<MachineUnit> units;
    std::vector<MachineNode> nodes;  // tapes, then disks, each in enumeration order

    // The adapter of a port, the node of a class and number, the units of an
    // adapter in order, and the last unit of an adapter at an address; null
    // (empty) when there is none.
    const MachineAdapter* adapterOfPort(std::uint32_t port) const;
    const MachineNode* node(SetupClass setupClass, std::uint32_t number) const;
    const std::vector<std::size_t>& unitsOf(std::size_t adapter) const;
    std::optional<std::size_t> unitAt(std::size_t adapter, std::uint8_t bus, std::uint8_t target,
                                      std::uint8_t lun) const;
    // An adapter's IOCTL_SCSI_GET_INQUIRY_DATA reply: its own bytes when the
    // machine has them, else built from its units, once per reading.
    const Bytes& inquiryReply(std::size_t adapter) const;

private:
    struct Index;
    const Index& index() const;
    // Built on first use under the lock, not by std::call_once (see
    // PropertyData::qualifierObjects in host/class_store.cpp).
    mutable std::mutex m_indexMutex;
    mutable std::atomic<const Index*> m_indexed{nullptr};
    mutable std::unique_ptr<Index> m_index;
};

// A unit opened for commands through a device path; what the machine keeps
// open for it (a device node, say) goes with the last reference.
class UnitChannel {
public:
    virtual ~UnitChannel() = default;
};

// "port:bus:target:lun" of a unit of a reading: the same device in every
// reading of the same machine.
std::string unitAddress(const Topology& topology, std::size_t unit);

// How a command ended: a Windows error (the control call fails with it) or
// the answer.
struct ScsiOutcome {
    DWORD error = 0;
    ScsiAnswer answer;
    // The data length the port driver reports instead of what was moved,
    // when it over- or under-reports (an injected fault).
    std::optional<std::uint32_t> reportedData;

    wire::scsi::Answer classified() const {
        return wire::scsi::classify(error == 0, answer.status, answer.sense.data(), answer.sense.size());
    }
};

struct AtaOutcome {
    DWORD error = 0;
    AtaAnswer answer;
};

// Where a unit's commands go: the reading it belongs to, its index there and,
// through a device path, the channel its open made.
struct UnitTarget {
    const Topology& topology;
    std::size_t unit;
    UnitChannel* channel;  // null for commands through an adapter
};

// The Windows calls a machine may have fail before anything else happens
// (fault injection): the front asks before it acts.
enum class FrontStep {
    DeviceList,       // SetupDiGetClassDevs (index unused)
    OpenNode,         // CreateFileA of a device path (index: the node)
    OpenAdapter,      // CreateFileA of \\.\ScsiN: (index: the adapter)
    NodeAddress,      // IOCTL_SCSI_GET_ADDRESS (index: the node)
    NodeDeviceId,     // CM_Get_Device_IDA (index: the node)
    AdapterInquiry,   // IOCTL_SCSI_GET_INQUIRY_DATA (index: the adapter)
    AdapterProperty,  // IOCTL_STORAGE_QUERY_PROPERTY (index: the adapter)
};

// A driver service as a machine tells of it: a running kernel driver, with
// the errors opening it and reading its configuration fail with, when they
// do (described faults).
struct ServiceFacts {
    std::string name;
    std::string binaryPath;
    std::optional<DWORD> openError;
    std::optional<DWORD> configError;
};

// The service control manager of a machine: the error opening it fails
// with, the error listing the services fails with once it was given a buffer
// to fill, when they do; and its services in order.
struct ServiceManagerFacts {
    std::optional<DWORD> openError;
    std::optional<DWORD> listError;
    std::vector<ServiceFacts> services;
};

// What a machine tells of one of its files for its version resource.
struct FileFacts {
    std::string name;             // its own name, the last part of its path as the machine spells it
    bool versionResource = true;  // the file has one
    std::optional<std::string> companyName;
    std::optional<std::string> fileVersion;
};

// The kernel module of a machine (kernel32.dll), when it has one: whether it
// exports the calls that switch file-system redirection (64-bit Windows),
// which the front then keeps per thread.
struct KernelModuleFacts {
    bool redirection = true;
};

class Machine : public Clock {
public:
    ~Machine() override = default;

    // The storage as it is now; fresh: read it anew (the front asks so when
    // a sweep of a setup class starts), else the last reading may do. Never
    // null.
    virtual std::shared_ptr<const Topology> topology(bool fresh) = 0;

    // Opens a node's unit for commands: 0 and the channel (may be null), or
    // the error CreateFileA fails with.
    virtual DWORD openUnit(const Topology& topology, std::size_t node, std::shared_ptr<UnitChannel>& channel);

    // One SCSI command and one ATA command (dataLength: the data-in bytes it
    // moves, ataDataInLength). A machine without such a device answers
    // ERROR_INVALID_FUNCTION.
    virtual ScsiOutcome scsi(const UnitTarget& unit, const ScsiRequest& request) = 0;
    virtual AtaOutcome ata(const UnitTarget& unit, const AtaRegisters& registers, std::uint32_t dataLength);

    // 0, or the error the call of this step fails with.
    virtual DWORD refusal(FrontStep step, std::size_t index);

    // The service control manager and its driver services; by default a
    // manager without services.
    virtual ServiceManagerFacts serviceManager();
    // Whether the registry key at path below HKEY_LOCAL_MACHINE is there
    // ("" is HKEY_LOCAL_MACHINE itself: a machine without a registry has
    // none), and the text of a value of a key (its name and the key's path
    // in any case); none when the key has no value of that name.
    virtual bool registryKey(const std::string& path);
    virtual std::optional<std::string> registryValue(const std::string& keyPath, const std::string& name);

    // The system and Windows directories and the value of an environment
    // variable (its name in any case); none on a machine without them.
    virtual std::optional<std::string> systemDirectory();
    virtual std::optional<std::string> windowsDirectory();
    virtual std::optional<std::string> environmentVariable(const std::string& name);

    // The file at path as a thread sees it whose file-system redirection is
    // on (redirected) or off; none when there is no such file, as on a
    // machine without files.
    virtual std::optional<FileFacts> fileFacts(const std::string& path, bool redirected);

    // The kernel module; none on a machine without one (no module loads).
    virtual std::optional<KernelModuleFacts> kernelModule();
    // 0 when the front may hand out memory blocks (VirtualAlloc), else the
    // error each request fails with; by default a machine has none to give.
    virtual DWORD memoryRefusal();

    // A unit as logs name it; by default its unitAddress.
    virtual std::string unitName(const Topology& topology, std::size_t unit);
    // The device node people know a tape or disk unit by ("/dev/nst0",
    // "/dev/sdb"); empty when the machine has none (a simulated one).
    virtual std::string deviceNode(const Topology& topology, std::size_t unit);
};

}  // namespace varnok::os
