// Writes a machine description with many drives, for the benchmarks: N tape
// drives (copies of the sample machine's LTO-4 drive with its log pages) and
// M ATA disks (copies of its first ATA disk, every one of the 30 attribute
// slots used and all five error log structures filled), each with its device
// instance for the host's own providers. With --pages real the tapes return
// instead the log pages of the kinds and sizes real tape drives return
// (realPages below).
//
//   varnok_generate_machine --tapes N --disks M [--pages sample|real] [--sample FILE] [--out FILE]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "wire/device_key.h"

#ifndef VARNOK_SAMPLE_MACHINE
#define VARNOK_SAMPLE_MACHINE "machines/sample.json"
#endif

namespace {

typedef nlohmann::ordered_json Json;

constexpr unsigned kUnitsPerAdapter = 16;  // targets 0..15, lun 0: the reply fits one inquiry buffer
constexpr unsigned kFirstPort = 2;         // the scan walks ports 0..15; the drives start inside it
constexpr unsigned kLastPort = 255;
constexpr std::size_t kAttributeSlots = 30;
constexpr unsigned kErrorStructures = 5;

// Attribute ids that fill the slots the sample disk leaves empty.
const unsigned kExtraAttributeIds[] = {2, 8, 11, 13, 183, 184, 187, 188, 189, 190, 191, 192, 193, 195,
                                       220, 222, 223, 224, 225, 226, 227, 228, 240, 241, 242, 250};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "varnok_generate_machine: " << problem << "\n"
              << "usage: varnok_generate_machine --tapes N --disks M [--pages sample|real] [--sample FILE] "
                 "[--out FILE]\n";
    std::exit(2);
}

const Json& unitById(const Json& sample, const std::string& id) {
    for (const Json& adapter : sample.at("adapters"))
        for (const Json& unit : adapter.at("units"))
            if (unit.at("id") == id)
                return unit;
    usage("the sample machine has no unit \"" + id + "\"");
}

std::string numbered(const char* prefix, unsigned number) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%06u", prefix, number);
    return text;
}

// The disk template: every attribute slot used, all five error structures.
Json fullDisk(Json disk) {
    Json& ata = disk["ata"];
    Json& attributes = ata["attributes"];
    std::size_t extra = 0;
    while (attributes.size() < kAttributeSlots && extra < std::size(kExtraAttributeIds)) {
        attributes.push_back({{"id", kExtraAttributeIds[extra]}, {"flags", "0x0032"}, {"value", 100},
                              {"worst", 99}, {"raw", 1000 + extra}, {"threshold", 10}});
        ++extra;
    }
    Json& structures = ata["errorLog"]["structures"];
    const Json given = structures;
    structures = Json::array();
    for (unsigned slot = 0; slot < kErrorStructures && !given.empty(); ++slot) {
        Json structure = given[slot % given.size()];
        structure["slot"] = slot;
        structures.push_back(structure);
    }
    return disk;
}

std::string hexBytes(std::uint64_t value, unsigned width) {
    std::string text;
    for (unsigned i = width; i-- > 0;) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>((value >> (8 * i)) & 0xFF));
        text += (text.empty() ? "" : " ") + std::string(byte);
    }
    return text;
}

Json parameter(unsigned code, std::uint64_t value, unsigned width, unsigned control = 0x60) {
    char name[8];
    std::snprintf(name, sizeof name, "0x%04x", code);
    return {{"code", name}, {"control", control}, {"hex", hexBytes(value, width)}};
}

// An error counter page (02h write, 03h read) as drives fill it: parameters
// 0000h-0006h, the processed bytes in eight bytes, the counters in four.
Json errorCounterPage(const char* page, std::uint64_t seed) {
    Json parameters = Json::array();
    for (unsigned code = 0; code <= 6; ++code)
        parameters.push_back(code == 5 ? parameter(code, seed * 0x10000000ull, 8) : parameter(code, seed * (code + 1), 4));
    return {{"page", page}, {"parameters", parameters}};
}

// The log pages of a tape drive in the field, by kind and size: the error
// counters (02h, 03h), sequential-access statistics (0Ch: ten eight-byte
// counters, the cleaning flag, four vendor counters), temperature (0Dh: the
// temperature and the reference temperature), TapeAlert (2Eh: all 64 flags,
// 324 bytes) and a long vendor page (3Ch: 120 eight-byte parameters, 1,444
// bytes).
Json realPages() {
    Json pages = Json::array();
    pages.push_back(errorCounterPage("0x02", 3));
    pages.push_back(errorCounterPage("0x03", 5));
    Json sequential = Json::array();
    for (unsigned code = 0; code <= 9; ++code)
        sequential.push_back(parameter(code, 0x1000000ull * (code + 7), 8));
    sequential.push_back(parameter(0x0100, 0, 1, 0x63));
    for (unsigned code = 0x8000; code <= 0x8003; ++code)
        sequential.push_back(parameter(code, code - 0x7FF0, 4));
    pages.push_back({{"page", "0x0c"}, {"parameters", sequential}});
    pages.push_back({{"page", "0x0d"}, {"parameters", {parameter(0, 34, 2, 0x03), parameter(1, 55, 2, 0x03)}}});
    Json flags = Json::array();
    for (unsigned flag = 1; flag <= 64; ++flag)
        flags.push_back(parameter(flag, flag == 20 || flag == 31 ? 1 : 0, 1, 0x03));
    pages.push_back({{"page", "0x2e"}, {"parameters", flags}});
    Json vendor = Json::array();
    for (unsigned code = 0; code < 120; ++code)
        vendor.push_back(parameter(code, 0x0102030405060708ull + code, 8));
    pages.push_back({{"page", "0x3c"}, {"parameters", vendor}});
    return pages;
}

// Adapters of one kind, kUnitsPerAdapter units each, from port onwards.
void addDrives(Json& machine, unsigned& port, unsigned count, const Json& unitTemplate, unsigned busType,
               const char* idPrefix, const char* setupClass) {
    Json adapter;
    for (unsigned i = 0; i < count; ++i) {
        if (i % kUnitsPerAdapter == 0) {
            if (port > kLastPort)
                usage("too many drives: the ports run out");
            adapter = {{"port", port++}, {"busType", busType}, {"units", Json::array()}};
        }
        Json unit = unitTemplate;
        const unsigned target = i % kUnitsPerAdapter;
        unit["id"] = numbered(idPrefix, i);
        unit["bus"] = 0;
        unit["target"] = target;
        unit["lun"] = 0;
        if (unit.contains("ata"))
            unit["ata"]["serial"] = numbered("QRV-G", i);
        adapter["units"].push_back(unit);
        machine["setupClasses"][setupClass].push_back({{"unit", unit["id"]}});
        if (i % kUnitsPerAdapter == kUnitsPerAdapter - 1 || i + 1 == count)
            machine["adapters"].push_back(adapter);

        const unsigned adapterPort = adapter["port"].get<unsigned>();
        if (unit.contains("ata")) {
            const std::string model = unit["ata"].value("model", std::string());
            machine["hostInstances"]["QRVSG_ATADevice"].push_back(
                {{"serialNum", unit["ata"]["serial"]}, {"model", model}, {"Caption", model}});
        } else {
            const Json& inquiry = unit["inquiry"];
            machine["hostInstances"]["QRVSG_SCSIDevice"].push_back(
                {{"deviceId", varnok::wire::deviceKey(adapterPort, target, 0, 0)},
                 {"Caption", inquiry.value("vendor", std::string()) + " " + inquiry.value("product", std::string())}});
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    long tapes = -1, disks = -1;
    std::string samplePath = VARNOK_SAMPLE_MACHINE, outPath, pages = "sample";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            usage("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--tapes") tapes = std::strtol(value.c_str(), nullptr, 10);
        else if (arg == "--disks") disks = std::strtol(value.c_str(), nullptr, 10);
        else if (arg == "--sample") samplePath = value;
        else if (arg == "--pages") pages = value;
        else if (arg == "--out") outPath = value;
        else usage("unknown option " + arg);
    }
    if (tapes < 0 || disks < 0)
        usage("--tapes and --disks are required");
    if (pages != "sample" && pages != "real")
        usage("--pages is sample or real");

    std::ifstream in(samplePath);
    if (!in)
        usage("cannot read " + samplePath);
    const Json sample = Json::parse(in);

    Json machine;
    for (const char* field : {"machineType", "systemDirectory", "windowsDirectory", "environment"})
        if (sample.contains(field))
            machine[field] = sample[field];
    machine["adapters"] = Json::array();
    machine["setupClasses"] = {{"tapedrive", Json::array()}, {"diskdrive", Json::array()}};
    for (const char* field : {"services", "registry", "files"})
        if (sample.contains(field))
            machine[field] = sample[field];
    machine["hostInstances"] = {{"QRVSG_ATADevice", Json::array()}, {"QRVSG_SCSIDevice", Json::array()}};

    unsigned port = kFirstPort;
    Json tape = unitById(sample, "lto4");
    if (pages == "real")
        tape["logPages"] = realPages();
    addDrives(machine, port, static_cast<unsigned>(tapes), tape, 1, "tape", "tapedrive");
    addDrives(machine, port, static_cast<unsigned>(disks), fullDisk(unitById(sample, "disk0")), 3, "disk",
              "diskdrive");

    const std::string text = machine.dump() + "\n";
    if (outPath.empty()) {
        std::cout << text;
    } else {
        std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            usage("cannot write " + outPath);
    }
    return 0;
}
