// The parsed machine description: plain values, checked and with every
// default filled in, from which the simulated machine answers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/fault_layer.h"
#include "os/sim/sim_machine.h"
#include "wire/ata.h"

namespace varnok::sim {

typedef std::vector<std::uint8_t> Bytes;

// One injected fault of a unit (os/fault_layer.h).
using os::UnitFault;

// One log page as the device returns it, header included.
struct LogPage {
    std::uint8_t code = 0;  // bits 5-0 of byte 0
    Bytes bytes;
};

struct AtaAttribute {
    std::uint8_t id = 0;  // 0: empty slot
    std::uint16_t flags = 0;
    std::uint8_t value = 0;
    std::uint8_t worst = 0;
    std::array<std::uint8_t, 6> raw{};  // little-endian
    std::uint8_t threshold = 0;
};

// The error registers of one error log data structure.
struct AtaErrorRegisters {
    std::uint8_t errorReg = 0;
    std::uint8_t sectorCount = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
    std::uint8_t device = 0;
    std::uint8_t status = 0;
    std::uint8_t state = 0;
    std::uint16_t lifeHours = 0;
};

// One command data structure before an error.
struct AtaCommandRegisters {
    std::uint8_t deviceControl = 0;
    std::uint8_t features = 0;
    std::uint8_t sectorCount = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
    std::uint8_t device = 0;
    std::uint8_t command = 0;
    std::uint32_t timestampMs = 0;
};

struct AtaErrorStructure {
    std::uint8_t slot = 0;  // 0..4 in the summary error log
    AtaErrorRegisters error;
    std::array<AtaCommandRegisters, 5> commands{};  // c = 0..4; absent ones zero
};

struct AtaErrorLog {
    std::uint8_t index = 0;   // error log index (byte 1)
    std::uint16_t count = 0;  // device error count
    std::vector<AtaErrorStructure> structures;
};

// The ATA side of a unit: IDENTIFY strings, SMART status, attributes and logs.
struct AtaDescription {
    std::string serial;    // at most 20 characters, unpadded as written
    std::string model;     // at most 40
    std::string firmware;  // at most 8
    std::optional<Bytes> identifyHex;  // 512 bytes
    std::uint8_t statusLow = wire::ata::kSmartCylinderLow;  // RETURN STATUS cylinder low
    std::uint8_t statusHigh = wire::ata::kSmartCylinderHigh;  // and high
    std::vector<AtaAttribute> attributes;  // slot order, at most 30
    std::uint8_t offlineCollectionStatus = 0;
    std::uint8_t selftestExecutionStatus = 0;
    std::optional<Bytes> smartDataHex;   // 512 bytes
    std::optional<Bytes> thresholdsHex;  // 512 bytes
    AtaErrorLog errorLog;
    std::optional<Bytes> errorLogHex;    // 512 bytes
};

// One logical unit on an adapter.
struct UnitDescription {
    std::string id;
    std::size_t adapter = 0;  // index into MachineDescription::adapters
    std::uint8_t bus = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    bool claimed = true;
    Bytes inquiry;  // standard INQUIRY data as returned
    std::vector<LogPage> logPages;
    std::optional<AtaDescription> ata;
    std::string serial;  // the unit serial number (VPD page 80h); empty: no such page
    std::vector<UnitFault> faults;
};

// A call of an adapter that fails with error: every call, or with times only
// the first N calls (os/fault_layer.h).
using AdapterFault = os::CallFault;

struct AdapterDescription {
    std::uint8_t port = 0;
    std::uint8_t busType = 1;
    std::uint8_t buses = 1;
    std::vector<UnitDescription> units;
    std::optional<Bytes> inquiryDataHex;
    std::optional<AdapterFault> openError;
    std::optional<AdapterFault> inquiryDataError;
    std::optional<AdapterFault> queryPropertyError;
};

// Where a unit lives: adapters[adapter].units[unit].
struct UnitRef {
    std::size_t adapter = 0;
    std::size_t unit = 0;
};

// One present device of a setup class.
struct NodeDescription {
    std::string unitId;
    UnitRef unit;
    std::optional<std::string> instanceId;
    std::uint32_t deviceNumber = 0;
    std::optional<std::uint32_t> openError;
    std::optional<std::uint32_t> getAddressError;
    std::optional<std::uint32_t> deviceIdError;
};

struct ServiceDescription {
    std::string name;
    std::string binaryPath;
    std::optional<std::uint32_t> openError;
    std::optional<std::uint32_t> configError;
};

struct FileDescription {
    std::string path;
    std::optional<std::string> fileVersion;
    std::optional<std::string> companyName;
    bool versionResource = true;
    bool onlyWithoutRedirection = false;
};

struct MachineFaults {
    std::optional<std::uint32_t> scmOpenError;
    std::optional<std::uint32_t> enumServicesError;
    std::optional<std::uint32_t> getClassDevsError;
    bool wow64 = true;
    bool virtualAllocFails = false;
};

// What a capture of a live machine says about itself.
struct CaptureMark {
    bool anonymized = false;         // serial numbers and unique ids replaced by pseudonyms
    std::vector<std::string> notes;  // what the capture could not keep as the devices gave it
};

struct MachineDescription {
    std::string machineType = "0";
    std::string systemDirectory = "C:\\Windows\\system32";
    std::string windowsDirectory = "C:\\Windows";
    std::vector<std::pair<std::string, std::string> > environment;  // in the order written
    std::vector<AdapterDescription> adapters;
    std::vector<NodeDescription> tapeDrives;  // setup class "tapedrive"
    std::vector<NodeDescription> diskDrives;  // setup class "diskdrive"
    std::vector<ServiceDescription> services;
    // key path -> (value name -> string), in the order written
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string> > > > registry;
    std::vector<FileDescription> files;
    MachineFaults faults;
    std::map<std::string, std::vector<HostInstance> > hostInstances;
    std::optional<CaptureMark> capture;

    const UnitDescription& unit(const UnitRef& ref) const { return adapters[ref.adapter].units[ref.unit]; }
};

// Told of each stretch of a description's text that its reader is done
// with (a megabyte or more, units and adapters read): whoever holds the text
// may give that memory back. Those bytes are never read again.
typedef std::function<void(const char* from, const char* to)> TextRelease;

// Parses and checks a machine description; throws MachineError naming the place.
MachineDescription parseMachineDescription(const std::string& jsonText, const TextRelease& release = {});

}  // namespace varnok::sim
