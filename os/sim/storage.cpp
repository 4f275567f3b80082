// The storage side of the simulated machine: setup classes and their device
// nodes, device and adapter handles, and the storage control calls answered
// as the Windows port and class drivers answer them.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "os/sim/ata_drive.h"
#include "os/sim/machine_state.h"
#include "os/sim/scsi_unit.h"
#include "os/sim/sim_machine.h"
#include "os/storage_blocks.h"
#include "wire/scsi.h"

namespace varnok::sim {

namespace {

const GUID& kTapeDriveClass = os::kTapeDriveClassGuid;
const GUID& kDiskDriveClass = os::kDiskDriveClassGuid;

std::string guidText(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

}  // namespace

// --- Setup API --------------------------------------------------------------

BOOL SimMachine::setupDiClassGuidsFromName(PCSTR className, LPGUID guids, DWORD size, PDWORD required) {
    const CallLock lock(*m_state);
    CallRecord record(*m_state, "SetupDiClassGuidsFromNameA", className ? className : "");
    if (!className || !required) {
        record.fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const GUID* guid = os::setupClassGuid(className);
    *required = guid ? 1 : 0;
    if (guid) {
        if (size < 1 || !guids) {
            record.fail(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        guids[0] = *guid;
    }
    record.succeed();
    return TRUE;
}

HDEVINFO SimMachine::setupDiGetClassDevs(const GUID* guid, PCSTR, HWND, DWORD flags) {
    const CallLock lock(*m_state);
    CallRecord record(*m_state, "SetupDiGetClassDevsA", guid ? guidText(*guid) : std::string());
    record.call.code = flags;
    if (m_state->machine.faults.getClassDevsError) {
        record.fail(*m_state->machine.faults.getClassDevsError);
        return INVALID_HANDLE_VALUE;
    }
    HandleEntry entry;
    entry.kind = HandleKind::DeviceList;
    if (flags & DIGCF_ALLCLASSES) {
        entry.target = "all classes";
        entry.members = m_state->allNodes;
    } else if (!guid) {
        record.fail(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    } else {
        entry.target = guidText(*guid);
        const std::vector<NodeDescription>* nodes = nullptr;
        if (os::sameGuid(*guid, kTapeDriveClass)) nodes = &m_state->machine.tapeDrives, entry.target = "tapedrive";
        if (os::sameGuid(*guid, kDiskDriveClass)) nodes = &m_state->machine.diskDrives, entry.target = "diskdrive";
        if (nodes)
            for (const NodeDescription& node : *nodes) entry.members.push_back(&node);
    }
    record.call.target = entry.target;
    record.succeed();
    return toHandle(m_state->openHandle(std::move(entry)));
}

BOOL SimMachine::setupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
    const CallLock lock(*m_state);
    HandleEntry* entry = m_state->lookup(set, {HandleKind::DeviceList});
    CallRecord record(*m_state, "SetupDiEnumDeviceInfo", entry ? entry->target : std::string());
    record.call.code = index;
    if (!entry) {
        record.fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        record.fail(os::kErrorInvalidUserBuffer);
        return FALSE;
    }
    if (index >= entry->members.size()) {
        record.fail(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    const NodeDescription* node = entry->members[index];
    const bool tape = node >= m_state->machine.tapeDrives.data() &&
                      node < m_state->machine.tapeDrives.data() + m_state->machine.tapeDrives.size();
    data->ClassGuid = tape ? kTapeDriveClass : kDiskDriveClass;
    const auto position = std::find(m_state->allNodes.begin(), m_state->allNodes.end(), node);
    data->DevInst = static_cast<DWORD>(position - m_state->allNodes.begin()) + 1;
    data->Reserved = 0;
    record.succeed();
    return TRUE;
}

BOOL SimMachine::setupDiDestroyDeviceInfoList(HDEVINFO set) {
    const CallLock lock(*m_state);
    HandleEntry* entry = m_state->lookup(set, {HandleKind::DeviceList});
    CallRecord record(*m_state, "SetupDiDestroyDeviceInfoList", entry ? entry->target : std::string());
    if (!m_state->closeHandle(set, HandleKind::DeviceList)) {
        record.fail(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    record.succeed();
    return TRUE;
}

CONFIGRET SimMachine::cmGetDeviceId(DEVINST devInst, PSTR buffer, ULONG length, ULONG) {
    const CallLock lock(*m_state);
    CallRecord record(*m_state, "CM_Get_Device_IDA");
    record.call.code = devInst;
    record.call.outLength = length;
    if (devInst == 0 || devInst > m_state->allNodes.size()) {
        record.failQuietly(os::kCrInvalidDevinst);
        return os::kCrInvalidDevinst;
    }
    const NodeDescription& node = *m_state->allNodes[devInst - 1];
    record.call.target = node.unitId;
    if (!buffer) {
        record.failQuietly(os::kCrInvalidPointer);
        return os::kCrInvalidPointer;
    }
    if (node.deviceIdError) {
        record.failQuietly(CR_FAILURE);
        return CR_FAILURE;
    }
    const CONFIGRET result = os::copyDeviceId(deviceInstanceId(m_state->machine, node), buffer, length);
    if (result != CR_SUCCESS) {
        record.failQuietly(result);
        return result;
    }
    record.succeed();
    return CR_SUCCESS;
}

// --- device paths -----------------------------------------------------------

HANDLE SimMachine::createFile(LPCSTR fileName, DWORD, DWORD, DWORD, DWORD) {
    const CallLock lock(*m_state);
    const std::string path = fileName ? fileName : "";
    CallRecord record(*m_state, "CreateFileA", path);
    HandleEntry entry;
    entry.target = path;
    std::optional<std::uint32_t> openError;
    const std::optional<AdapterFault>* adapterOpenError = nullptr;
    bool found = false;
    auto findNode = [&](const std::vector<NodeDescription>& nodes, std::uint32_t number) {
        for (const NodeDescription& node : nodes)
            if (node.deviceNumber == number) {
                entry.kind = HandleKind::Device;
                entry.node = &node;
                entry.adapter = node.unit.adapter;
                openError = node.openError;
                found = true;
                return;
            }
    };
    const std::optional<os::DevicePath> device = os::parseDevicePath(path);
    if (device && device->kind == os::DevicePath::Kind::Disk) {
        findNode(m_state->machine.diskDrives, device->number);
    } else if (device && device->kind == os::DevicePath::Kind::Tape) {
        findNode(m_state->machine.tapeDrives, device->number);
    } else if (device) {
        for (std::size_t a = 0; a < m_state->machine.adapters.size(); ++a)
            if (m_state->machine.adapters[a].port == device->number) {
                entry.kind = HandleKind::Adapter;
                entry.adapter = a;
                adapterOpenError = &m_state->machine.adapters[a].openError;
                found = true;
            }
    }
    if (!found) {
        record.fail(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (adapterOpenError) openError = m_state->strike(*adapterOpenError);
    if (openError) {
        record.fail(*openError);
        return INVALID_HANDLE_VALUE;
    }
    record.succeed();
    return toHandle(m_state->openHandle(std::move(entry)));
}

// --- storage control calls --------------------------------------------------

namespace {

using os::IoResult;

IoResult failed(DWORD error) { return os::ioFailed(error); }

IoResult getAddress(const HandleEntry& handle, const MachineDescription& machine, BYTE* out, DWORD outSize) {
    if (handle.kind != HandleKind::Device) return failed(ERROR_INVALID_FUNCTION);
    if (handle.node->getAddressError) return failed(*handle.node->getAddressError);
    const UnitDescription& unit = machine.unit(handle.node->unit);
    return os::scsiAddressReply(machine.adapters[unit.adapter].port, unit.bus, unit.target, unit.lun, out, outSize);
}

IoResult getInquiryData(MachineState& state, const AdapterDescription& adapter, BYTE* out, DWORD outSize) {
    if (const std::optional<DWORD> error = state.strike(adapter.inquiryDataError)) return failed(*error);
    return os::copyReply(inquiryDataReply(adapter), out, outSize);
}

IoResult queryProperty(MachineState& state, const AdapterDescription& adapter, const BYTE* in, DWORD inSize,
                       BYTE* out, DWORD outSize) {
    if (const DWORD refused = os::checkAdapterPropertyQuery(in, inSize)) return failed(refused);
    if (const std::optional<DWORD> error = state.strike(adapter.queryPropertyError)) return failed(*error);
    return os::adapterDescriptorReply(adapter.busType, out, outSize);
}

// SCSI pass-through, both forms: the request checked as the port driver
// checks it, routed to its unit, answered by the unit or by a fault.
IoResult passThrough(MachineState& state, const HandleEntry& handle, bool direct, const BYTE* in, DWORD inSize,
                     BYTE* out, DWORD outSize) {
    os::ScsiPassThroughCall call(direct, in, inSize, out, outSize);
    if (const DWORD refused = call.decode()) return failed(refused);
    const os::ScsiRequest& request = call.request();

    const MachineDescription& machine = state.machine;
    const UnitDescription* unit = nullptr;
    if (handle.kind == HandleKind::Device) {
        unit = &machine.unit(handle.node->unit);
    } else {
        for (const UnitDescription& candidate : machine.adapters[handle.adapter].units)
            if (candidate.bus == request.pathId && candidate.target == request.targetId &&
                candidate.lun == request.lun)
                unit = &candidate;
        if (!unit) return failed(ERROR_IO_DEVICE);
    }

    const std::uint8_t* cdb = request.cdb;
    const char* form = direct ? "passThroughDirect" : "passThrough";
    const char* operation = cdb[0] == wire::scsi::kInquiry ? "inquiry" : cdb[0] == wire::scsi::kLogSense ? "logSense" : form;
    ScsiAnswer answer;
    std::optional<std::uint32_t> reported;
    const UnitFault* fault =
        state.faultsOf(*unit).strike({form, operation}, wire::scsi::logSensePage(cdb, request.cdbLength));
    if (fault && fault->error) return failed(*fault->error);
    if (fault && fault->status) {
        answer.status = *fault->status;
        if (answer.status == wire::scsi::kCheckCondition)
            answer.sense = wire::scsi::fixedSense(fault->sense[0], fault->sense[1], fault->sense[2]);
    } else {
        answer = executeScsi(*unit, cdb, request.cdbLength);
        if (fault) reported = fault->transferred;
    }
    return call.reply(answer, reported);
}

}  // namespace

BOOL SimMachine::deviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                 LPDWORD returned) {
    const CallLock lock(*m_state);
    HandleEntry* handle = m_state->lookup(device, {HandleKind::Device, HandleKind::Adapter});
    CallRecord record(*m_state, "DeviceIoControl", handle ? handle->target : std::string());
    record.call.code = code;
    record.call.inLength = inSize;
    record.call.outLength = outSize;
    const BYTE* input = static_cast<const BYTE*>(in);
    BYTE* output = static_cast<BYTE*>(out);
    if (input && inSize > 0) record.call.input.assign(input, input + inSize);
    if (returned) *returned = 0;

    IoResult result;
    if (!handle) {
        result = failed(ERROR_INVALID_HANDLE);
    } else if (!returned) {
        result = failed(ERROR_INVALID_PARAMETER);
    } else {
        const MachineDescription& machine = m_state->machine;
        const AdapterDescription& adapter = machine.adapters[handle->adapter];
        switch (code) {
        case IOCTL_SCSI_GET_ADDRESS:
            result = getAddress(*handle, machine, output, outSize);
            break;
        case IOCTL_SCSI_GET_INQUIRY_DATA:
            result = getInquiryData(*m_state, adapter, output, outSize);
            break;
        case IOCTL_STORAGE_QUERY_PROPERTY:
            result = queryProperty(*m_state, adapter, input, inSize, output, outSize);
            break;
        case IOCTL_SCSI_PASS_THROUGH:
        case IOCTL_SCSI_PASS_THROUGH_DIRECT: {
            result = passThrough(*m_state, *handle, code == IOCTL_SCSI_PASS_THROUGH_DIRECT, input, inSize, output,
                                 outSize);
            break;
        }
        case SMART_SEND_DRIVE_COMMAND:
        case SMART_RCV_DRIVE_DATA:
        case IOCTL_IDE_PASS_THROUGH: {
            const UnitDescription* unit =
                handle->kind == HandleKind::Device ? &machine.unit(handle->node->unit) : nullptr;
            if (!unit || !unit->ata) {
                result = failed(ERROR_INVALID_FUNCTION);
                break;
            }
            result =
                ataDeviceIoControl(*unit, code, input, inSize, output, outSize, m_state->faultsOf(handle->node->unit));
            break;
        }
        default:
            result = failed(ERROR_INVALID_FUNCTION);
            break;
        }
    }
    if (!result.ok) {
        record.fail(result.error);
        return FALSE;
    }
    *returned = result.returned;
    record.succeed();
    return TRUE;
}

}  // namespace varnok::sim
