// The storage of the simulated machine: the description's adapters, units
// and setup-class nodes as a topology, their commands answered by the units
// and disks, and the device and setup-class calls of a SimMachine, which the
// front answers and the call record layer records.
#include <new>
#include <optional>
#include <utility>

#include "os/fault_layer.h"
#include "os/sim/ata_drive.h"
#include "os/sim/described_machine.h"
#include "os/sim/machine_state.h"
#include "os/sim/scsi_unit.h"
#include "os/sim/sim_machine.h"
#include "os/windows_front.h"
#include "wire/scsi.h"

namespace varnok::sim {

// --- the described machine's storage --------------------------------------------

DescribedMachine::DescribedMachine(MachineState& state) : m_state(&state) {
    const MachineDescription& machine = state.machine;
    auto topology = std::make_shared<os::Topology>();
    std::vector<std::vector<std::size_t> > unitIndex(machine.adapters.size());
    for (std::size_t a = 0; a < machine.adapters.size(); ++a) {
        const AdapterDescription& adapter = machine.adapters[a];
        topology->adapters.push_back(os::MachineAdapter{adapter.port, adapter.busType, adapter.buses,
                                                        adapter.inquiryDataHex});
        for (const UnitDescription& unit : adapter.units) {
            os::MachineUnit entry;
            entry.adapter = a;
            entry.bus = unit.bus;
            entry.target = unit.target;
            entry.lun = unit.lun;
            entry.claimed = unit.claimed;
            entry.inquiry = unit.inquiry;
            if (!unit.inquiry.empty()) entry.deviceType = unit.inquiry[0] & wire::scsi::kPeripheralTypeMask;
            if (unit.ata) {
                entry.takesAta = true;
                entry.ataDisk = true;
                entry.serialNumber = unit.ata->serial;
                entry.model = unit.ata->model;
            } else {
                entry.serialNumber = unit.serial;
            }
            unitIndex[a].push_back(topology->units.size());
            topology->units.push_back(std::move(entry));
            m_units.push_back(&unit);
        }
    }
    for (const auto& [nodes, setupClass] : {std::pair{&machine.tapeDrives, os::SetupClass::TapeDrive},
                                            std::pair{&machine.diskDrives, os::SetupClass::DiskDrive}})
        for (const NodeDescription& node : *nodes) {
            os::MachineNode entry;
            entry.setupClass = setupClass;
            entry.number = node.deviceNumber;
            entry.unit = unitIndex[node.unit.adapter][node.unit.unit];
            entry.instanceId = deviceInstanceId(machine, node);
            entry.key = std::to_string(topology->nodes.size());
            topology->nodes.push_back(std::move(entry));
        }
    m_topology = std::move(topology);
}

// Collects the described faults for the layer that wraps this machine. SimLayers asks for it while
// it is being built, right after the machine. Units are named by port, bus, target and logical
// unit, not by their index in the topology.
os::FaultPlan DescribedMachine::faultPlan() const {
    const MachineDescription& machine = m_state->machine;
    os::FaultPlan plan;
    plan.deviceList = machine.faults.getClassDevsError;
    // Adapters are all listed, with or without errors, while a unit enters the plan only if it has
    // faults.
    for (const AdapterDescription& adapter : machine.adapters) {
        plan.adapters.push_back(
            os::FaultPlan::Adapter{adapter.port, adapter.openError, adapter.inquiryDataError, adapter.queryPropertyError});
        for (const UnitDescription& unit : adapter.units)
            if (!unit.faults.empty())
                plan.units.push_back(os::FaultPlan::Unit{adapter.port, unit.bus, unit.target, unit.lun, unit.faults});
    }
    for (const auto& [nodes, setupClass] : {std::pair{&machine.tapeDrives, os::SetupClass::TapeDrive},
                                            std::pair{&machine.diskDrives, os::SetupClass::DiskDrive}})
        for (const NodeDescription& node : *nodes)
            plan.nodes.push_back(os::FaultPlan::Node{setupClass, node.deviceNumber, node.openError,
                                                     node.getAddressError, node.deviceIdError});
    return plan;
}

// Hands out the same shared topology on each call and ignores the argument, because the topology
// is not rebuilt after construction.
std::shared_ptr<const os::Topology> DescribedMachine::topology(bool) { return m_topology; }

// Fills in just the answer, by running the command block against the described unit. The unit's
// index must come from this machine's topology, as it is not checked. Described faults are left to
// the layer around it.
os::ScsiOutcome DescribedMachine::scsi(const os::UnitTarget& unit, const os::ScsiRequest& request) {
    os::ScsiOutcome outcome;
    outcome.answer = executeScsi(*m_units[unit.unit], request.cdb, request.cdbLength);
    return outcome;
}

os::AtaOutcome DescribedMachine::ata(const os::UnitTarget& unit, const os::AtaRegisters& registers, std::uint32_t) {
    os::AtaOutcome outcome;
    const UnitDescription& described = *m_units[unit.unit];
    if (!described.ata) outcome.error = ERROR_INVALID_FUNCTION;  // the front sends none to such a unit
    else outcome.answer = executeAta(*described.ata, registers);
    return outcome;
}

// --- the call record around the front ----------------------------------------------------

namespace {

// The last error a failed call of the front left for this thread.
template <typename Result>
Result recorded(CallRecord& record, os::WindowsFront& front, Result result, bool failed) {
    // The front has already set the last error, so it is read here, before another call can
    // replace it, and stored without being set again.
    if (failed) record.failQuietly(front.getLastError());
    else record.succeed();
    return result;
}

// The record of a call that gives a handle or a list back. Such calls are
// made from destructors: they do their work whether or not memory is left
// to record them, and never throw.
void startReleaseRecord(std::optional<CallRecord>& record, MachineState& state, const os::WindowsFront& front,
                        const char* api, const void* handle) noexcept {
    try {
        record.emplace(state, api, front.handleTarget(handle));
    } catch (const std::bad_alloc&) {
        state.recordIncomplete = true;
    }
}

}  // namespace

BOOL CallRecordLayer::setupDiClassGuidsFromName(PCSTR className, LPGUID guids, DWORD size, PDWORD required) {
    CallRecord record(m_state, "SetupDiClassGuidsFromNameA", className ? className : "");
    const BOOL done = m_front.setupDiClassGuidsFromName(className, guids, size, required);
    return recorded(record, m_front, done, !done);
}

HDEVINFO CallRecordLayer::setupDiGetClassDevs(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags) {
    CallRecord record(m_state, "SetupDiGetClassDevsA");
    record.call.code = flags;
    const HDEVINFO list = m_front.setupDiGetClassDevs(guid, enumerator, parent, flags);
    record.call.target = m_front.handleTarget(list);
    return recorded(record, m_front, list, list == INVALID_HANDLE_VALUE);
}

BOOL CallRecordLayer::setupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
    CallRecord record(m_state, "SetupDiEnumDeviceInfo", m_front.handleTarget(set));
    record.call.code = index;
    const BOOL done = m_front.setupDiEnumDeviceInfo(set, index, data);
    return recorded(record, m_front, done, !done);
}

BOOL CallRecordLayer::setupDiDestroyDeviceInfoList(HDEVINFO set) {
    std::optional<CallRecord> record;
    startReleaseRecord(record, m_state, m_front, "SetupDiDestroyDeviceInfoList", set);
    const BOOL done = m_front.setupDiDestroyDeviceInfoList(set);
    if (record) recorded(*record, m_front, done, !done);
    return done;
}

CONFIGRET CallRecordLayer::cmGetDeviceId(DEVINST devInst, PSTR buffer, ULONG length, ULONG flags) {
    CallRecord record(m_state, "CM_Get_Device_IDA");
    record.call.code = devInst;
    record.call.outLength = length;
    const CONFIGRET result = m_front.cmGetDeviceId(devInst, buffer, length, flags);
    if (result != CR_SUCCESS) record.failQuietly(result);
    else record.succeed();
    return result;
}

HANDLE CallRecordLayer::createFile(LPCSTR fileName, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    CallRecord record(m_state, "CreateFileA", fileName ? fileName : "");
    const HANDLE handle = m_front.createFile(fileName, access, share, disposition, flags);
    return recorded(record, m_front, handle, handle == INVALID_HANDLE_VALUE);
}

BOOL CallRecordLayer::deviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                 LPDWORD returned) {
    CallRecord record(m_state, "DeviceIoControl", m_front.handleTarget(device));
    record.call.code = code;
    record.call.inLength = inSize;
    record.call.outLength = outSize;
    const BYTE* input = static_cast<const BYTE*>(in);
    if (input && inSize > 0) record.call.input.assign(input, input + inSize);
    const BOOL done = m_front.deviceIoControl(device, code, in, inSize, out, outSize, returned);
    return recorded(record, m_front, done, !done);
}

BOOL CallRecordLayer::closeHandle(HANDLE object) {
    std::optional<CallRecord> record;
    startReleaseRecord(record, m_state, m_front, "CloseHandle", object);
    const BOOL done = m_front.closeHandle(object);
    if (record) recorded(*record, m_front, done, !done);
    return done;
}

SC_HANDLE CallRecordLayer::openSCManager(LPCSTR machine, LPCSTR database, DWORD access) {
    CallRecord record(m_state, "OpenSCManagerA");
    const SC_HANDLE manager = m_front.openSCManager(machine, database, access);
    return recorded(record, m_front, manager, manager == nullptr);
}

SC_HANDLE CallRecordLayer::openService(SC_HANDLE manager, LPCSTR name, DWORD access) {
    CallRecord record(m_state, "OpenServiceA", name ? name : "");
    const SC_HANDLE service = m_front.openService(manager, name, access);
    return recorded(record, m_front, service, service == nullptr);
}

BOOL CallRecordLayer::closeServiceHandle(SC_HANDLE handle) {
    std::optional<CallRecord> record;
    startReleaseRecord(record, m_state, m_front, "CloseServiceHandle", handle);
    const BOOL done = m_front.closeServiceHandle(handle);
    if (record) recorded(*record, m_front, done, !done);
    return done;
}

BOOL CallRecordLayer::enumServicesStatus(SC_HANDLE manager, DWORD type, DWORD state, LPENUM_SERVICE_STATUSA services,
                                         DWORD bufSize, LPDWORD bytesNeeded, LPDWORD returned, LPDWORD resume) {
    CallRecord record(m_state, "EnumServicesStatusA");
    record.call.code = type;
    record.call.outLength = bufSize;
    const BOOL done = m_front.enumServicesStatus(manager, type, state, services, bufSize, bytesNeeded, returned, resume);
    return recorded(record, m_front, done, !done);
}

BOOL CallRecordLayer::queryServiceConfig(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufSize,
                                         LPDWORD bytesNeeded) {
    CallRecord record(m_state, "QueryServiceConfigA", m_front.handleTarget(service));
    record.call.outLength = bufSize;
    const BOOL done = m_front.queryServiceConfig(service, config, bufSize, bytesNeeded);
    return recorded(record, m_front, done, !done);
}

namespace {

// The simulated machine sets the last error of a failed registry call too.
void failed(CallRecord& record, os::WindowsFront& front, DWORD error) {
    record.failQuietly(error);
    front.setLastError(error);
}

}  // namespace

LONG CallRecordLayer::regOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    const std::string base = key != HKEY_LOCAL_MACHINE ? m_front.handleTarget(key) : std::string();
    const std::string sub = subKey ? subKey : "";
    CallRecord record(m_state, "RegOpenKeyExA", base.empty() ? sub : sub.empty() ? base : base + "\\" + sub);
    const LONG status = m_front.regOpenKeyEx(key, subKey, options, desired, result);
    if (status == ERROR_SUCCESS) record.succeed();
    else failed(record, m_front, static_cast<DWORD>(status));
    return status;
}

LONG CallRecordLayer::regQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    const std::string path = key != HKEY_LOCAL_MACHINE ? m_front.handleTarget(key) : std::string();
    const std::string name = valueName ? valueName : "";
    CallRecord record(m_state, "RegQueryValueExA", path + (name.empty() ? "" : "\\" + name));
    record.call.outLength = dataSize ? *dataSize : 0;
    const LONG status = m_front.regQueryValueEx(key, valueName, type, data, dataSize);
    if (status == ERROR_SUCCESS) record.succeed();
    else failed(record, m_front, static_cast<DWORD>(status));
    return status;
}

LONG CallRecordLayer::regCloseKey(HKEY key) {
    // Keys are closed from destructors: the key is closed whether or not
    // memory is left to record it.
    std::optional<CallRecord> record;
    startReleaseRecord(record, m_state, m_front, "RegCloseKey", key != HKEY_LOCAL_MACHINE ? key : nullptr);
    const LONG status = m_front.regCloseKey(key);
    if (status != ERROR_SUCCESS) m_front.setLastError(static_cast<DWORD>(status));
    if (record) {
        if (status == ERROR_SUCCESS) record->succeed();
        else record->failQuietly(static_cast<DWORD>(status));
    }
    return status;
}

HMODULE CallRecordLayer::loadLibrary(LPCSTR name) {
    CallRecord record(m_state, "LoadLibraryA", name ? name : "");
    const HMODULE module = m_front.loadLibrary(name);
    return recorded(record, m_front, module, module == nullptr);
}

FARPROC CallRecordLayer::getProcAddress(HMODULE module, LPCSTR name) {
    const bool byName = reinterpret_cast<std::uintptr_t>(name) > 0xFFFF;
    CallRecord record(m_state, "GetProcAddress", byName ? name : "");
    const FARPROC function = m_front.getProcAddress(module, name);
    return recorded(record, m_front, function, function == nullptr);
}

BOOL CallRecordLayer::freeLibrary(HMODULE module) {
    CallRecord record(m_state, "FreeLibrary", "kernel32.dll");
    const BOOL done = m_front.freeLibrary(module);
    return recorded(record, m_front, done, !done);
}

BOOL CallRecordLayer::wow64DisableRedirection(PVOID* oldValue) {
    CallRecord record(m_state, "Wow64DisableWow64FsRedirection");
    const BOOL done = m_front.wow64DisableRedirection(oldValue);
    return recorded(record, m_front, done, !done);
}

BOOL CallRecordLayer::wow64RevertRedirection(PVOID oldValue) {
    CallRecord record(m_state, "Wow64RevertWow64FsRedirection");
    const BOOL done = m_front.wow64RevertRedirection(oldValue);
    return recorded(record, m_front, done, !done);
}

LPVOID CallRecordLayer::virtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    CallRecord record(m_state, "VirtualAlloc");
    record.call.outLength = static_cast<std::uint32_t>(size);
    const LPVOID block = m_front.virtualAlloc(address, size, type, protect);
    return recorded(record, m_front, block, block == nullptr);
}

BOOL CallRecordLayer::virtualFree(LPVOID address, SIZE_T size, DWORD type) {
    CallRecord record(m_state, "VirtualFree");
    const BOOL done = m_front.virtualFree(address, size, type);
    return recorded(record, m_front, done, !done);
}

UINT CallRecordLayer::getSystemDirectory(LPSTR buffer, UINT size) {
    CallRecord record(m_state, "GetSystemDirectoryA", m_state.machine.systemDirectory);
    record.call.outLength = size;
    record.succeed();
    return m_front.getSystemDirectory(buffer, size);
}

UINT CallRecordLayer::getWindowsDirectory(LPSTR buffer, UINT size) {
    CallRecord record(m_state, "GetWindowsDirectoryA", m_state.machine.windowsDirectory);
    record.call.outLength = size;
    record.succeed();
    return m_front.getWindowsDirectory(buffer, size);
}

DWORD CallRecordLayer::expandEnvironmentStrings(LPCSTR source, LPSTR destination, DWORD size) {
    CallRecord record(m_state, "ExpandEnvironmentStringsA", source ? source : "");
    record.call.outLength = size;
    const DWORD needed = m_front.expandEnvironmentStrings(source, destination, size);
    return recorded(record, m_front, needed, needed == 0);
}

HANDLE CallRecordLayer::findFirstFile(LPCSTR fileName, LPWIN32_FIND_DATAA data) {
    CallRecord record(m_state, "FindFirstFileA", fileName ? fileName : "");
    const HANDLE find = m_front.findFirstFile(fileName, data);
    return recorded(record, m_front, find, find == INVALID_HANDLE_VALUE);
}

BOOL CallRecordLayer::findClose(HANDLE find) {
    std::optional<CallRecord> record;
    startReleaseRecord(record, m_state, m_front, "FindClose", find);
    const BOOL done = m_front.findClose(find);
    if (record) recorded(*record, m_front, done, !done);
    return done;
}

DWORD CallRecordLayer::getFileVersionInfoSize(LPCSTR fileName, LPDWORD handle) {
    CallRecord record(m_state, "GetFileVersionInfoSizeA", fileName ? fileName : "");
    const DWORD size = m_front.getFileVersionInfoSize(fileName, handle);
    return recorded(record, m_front, size, size == 0);
}

BOOL CallRecordLayer::getFileVersionInfo(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data) {
    CallRecord record(m_state, "GetFileVersionInfoA", fileName ? fileName : "");
    record.call.outLength = length;
    const BOOL done = m_front.getFileVersionInfo(fileName, handle, length, data);
    return recorded(record, m_front, done, !done);
}

BOOL CallRecordLayer::verQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
    CallRecord record(m_state, "VerQueryValueA", subBlock ? subBlock : "");
    const BOOL done = m_front.verQueryValue(block, subBlock, buffer, length);
    return recorded(record, m_front, done, !done);
}

// The virtual clock: Sleep returns at once and the clock moves on.
void CallRecordLayer::sleep(DWORD milliseconds) {
    const CallLock lock(m_state);
    CallRecord record(m_state, "Sleep");
    record.call.code = milliseconds;
    m_state.clockMs += milliseconds;
    record.succeed();
}

}  // namespace varnok::sim
