// Small machine descriptions with ATA disks for the SMART tests, and readers
// of committed instances and of the calls the simulated machine received.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/win32.h"
#include "tests/support/world.h"

namespace smarttest {

// One disk of the "diskdrive" class on the adapter of its bus type.
struct Disk {
    std::string ata = "{}";     // the unit's ata part
    std::string faults = "[]";  // the unit's faults
    int target = -1;            // -1: its place in the list
    int busType = 3;
};

// Disks in enumeration order; each bus type gets an adapter of its own.
// top: further top-level members (with a leading comma).
inline std::string machine(const std::vector<Disk>& disks, const std::string& top = "") {
    std::vector<int> busTypes;
    for (const Disk& disk : disks) {
        bool known = false;
        for (int type : busTypes) known = known || type == disk.busType;
        if (!known) busTypes.push_back(disk.busType);
    }
    std::string adapters;
    for (std::size_t a = 0; a < busTypes.size(); ++a) {
        std::string units;
        for (std::size_t i = 0; i < disks.size(); ++i) {
            const Disk& disk = disks[i];
            if (disk.busType != busTypes[a]) continue;
            const int target = disk.target < 0 ? static_cast<int>(i) : disk.target;
            if (!units.empty()) units += ",";
            units += R"({"id": "d)" + std::to_string(i) + R"(", "target": )" + std::to_string(target) +
                     R"(, "inquiry": {"vendor": "ATA", "product": "Disk )" + std::to_string(i) +
                     R"(", "revision": "1"}, "ata": )" + disk.ata + R"(, "faults": )" + disk.faults + "}";
        }
        if (!adapters.empty()) adapters += ",";
        adapters += R"({"port": )" + std::to_string(a) + R"(, "busType": )" + std::to_string(busTypes[a]) +
                    R"(, "units": [)" + units + "]}";
    }
    std::string nodes;
    for (std::size_t i = 0; i < disks.size(); ++i) {
        if (!nodes.empty()) nodes += ",";
        nodes += R"({"unit": "d)" + std::to_string(i) + R"("})";
    }
    return R"({"adapters": [)" + adapters + R"(], "setupClasses": {"diskdrive": [)" + nodes + "]}" + top + "}";
}

inline const NQRVHLX20::TCIMValue& property(const varnok::host::InstanceView& instance, const std::string& name) {
    const NQRVHLX20::TCIMValue* value = instance.find(name);
    if (!value) throw std::runtime_error(instance.className() + " has no " + name);
    return *value;
}

inline std::string text(const varnok::host::InstanceView& instance, const std::string& name) {
    return property(instance, name).GetString();
}

inline std::uint64_t number(const varnok::host::InstanceView& instance, const std::string& name) {
    const NQRVHLX20::TCIMValue& value = property(instance, name);
    EXPECT_EQ(value.GetType(), NQRVHLX20::TCIMType(NQRVHLX20::eCIMUInt8)) << name;
    return value.GetUInt64();
}

inline std::vector<std::string> propertyNames(const varnok::host::InstanceView& instance) {
    std::vector<std::string> names;
    for (const auto& entry : instance.properties()) names.push_back(entry.first);
    return names;
}

// A text property of every instance, in commit order.
inline std::vector<std::string> texts(const varnok::host::QueryOutcome& outcome, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& instance : outcome.instances) values.push_back(text(*instance, name));
    return values;
}

inline std::vector<varnok::sim::SimCall> ioctls(const varnok::sim::SimMachine& machine, DWORD code) {
    std::vector<varnok::sim::SimCall> found;
    for (const varnok::sim::SimCall& call : machine.calls())
        if (call.api == "DeviceIoControl" && call.code == code) found.push_back(call);
    return found;
}

inline std::size_t countLines(const varnok::test::World& world, const std::string& line) {
    std::size_t count = 0;
    for (const std::string& logged : world.log())
        if (logged == line) ++count;
    return count;
}

// A 512-byte sector as hex text for a machine description.
inline std::string sectorHex(const std::vector<std::uint8_t>& sector) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t byte : sector) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

}  // namespace smarttest
