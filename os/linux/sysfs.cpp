#include "os/linux/sysfs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <tuple>

namespace varnok::os::linuxdev {
namespace {

std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readText(const std::string& path) {
    const Bytes bytes = readBytes(path);
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The last part of a symbolic link's target: the driver's name for "driver".
std::string linkName(const std::string& path) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) return std::string();
    const std::string text(target, static_cast<std::size_t>(length));
    return text.substr(text.find_last_of('/') + 1);
}

// "2:0:5:0" -> its four numbers.
bool parseAddress(const std::string& name, ScsiUnit& unit) {
    unsigned values[4];
    char tail;
    if (std::sscanf(name.c_str(), "%u:%u:%u:%u%c", &values[0], &values[1], &values[2], &values[3], &tail) != 4)
        return false;
    unit.host = values[0];
    unit.channel = values[1];
    unit.target = values[2];
    unit.lun = values[3];
    return true;
}

// Standard inquiry bytes from the separate attributes, for kernels without
// the inquiry attribute.
// Writes text, cut to width, over the blanks of an inquiry field.
void putField(Bytes& inquiry, std::size_t offset, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width && i < text.size(); ++i) inquiry[offset + i] = static_cast<std::uint8_t>(text[i]);
}

Bytes inquiryFromFields(std::uint8_t type, const std::string& vendor, const std::string& model, const std::string& rev) {
    Bytes inquiry(36, ' ');
    inquiry[0] = type;
    inquiry[1] = 0;
    inquiry[2] = 0x05;
    inquiry[3] = 0x02;
    inquiry[4] = 31;
    inquiry[5] = inquiry[6] = inquiry[7] = 0;
    putField(inquiry, 8, vendor, 8);
    putField(inquiry, 16, model, 16);
    putField(inquiry, 32, rev, 4);
    return inquiry;
}

ScsiUnit readUnit(const std::string& sysRoot, const std::string& directory, ScsiUnit unit) {
    const std::string type = readText(directory + "/type");
    unit.type = type.empty() ? 0x1F : static_cast<std::uint8_t>(std::strtoul(type.c_str(), nullptr, 10) & 0x1F);
    unit.driver = linkName(directory + "/driver");
    const std::vector<std::string> generic = entries(directory + "/scsi_generic");
    if (!generic.empty()) unit.sgNode = generic.front();
    unit.inquiry = readBytes(directory + "/inquiry");
    if (unit.inquiry.empty())
        unit.inquiry = inquiryFromFields(unit.type, readText(directory + "/vendor"), readText(directory + "/model"),
                                         readText(directory + "/rev"));
    unit.unitSerial = readBytes(directory + "/vpd_pg80");
    unit.ataInformation = readBytes(directory + "/vpd_pg89");
    unit.hostDriver = readText(sysRoot + "/class/scsi_host/host" + std::to_string(unit.host) + "/proc_name");
    return unit;
}

// How a host's adapter shows to Windows. Transport classes first: a SAS,
// iSCSI or Fibre Channel host is that whatever its driver; then the driver.
struct BusRule {
    enum Kind { Transport, Driver, DriverPrefix } kind;
    const char* name;
    std::uint8_t busType;
};

const BusRule kBusRules[] = {
    {BusRule::Transport, "sas_host", 10},     // SAS
    {BusRule::Transport, "iscsi_host", 9},    // iSCSI
    {BusRule::Transport, "fc_host", 6},       // Fibre Channel
    {BusRule::Driver, "ata_piix", 3},         // parallel ATA
    {BusRule::Driver, "ata_generic", 3},
    {BusRule::DriverPrefix, "pata_", 3},
    {BusRule::Driver, "ahci", 11},            // SATA
    {BusRule::DriverPrefix, "sata_", 11},
    {BusRule::Driver, "usb-storage", 7},      // USB
    {BusRule::Driver, "uas", 7},
};
constexpr std::uint8_t kOtherBusType = 1;  // SCSI: virtio and every other host

const char* const kTransportClasses[] = {"sas_host", "iscsi_host", "fc_host"};
const char* const kUpperDrivers[] = {"st", "sd", "sr", "osst", "ch"};

}  // namespace

std::string ScsiUnit::address() const {
    return std::to_string(host) + ":" + std::to_string(channel) + ":" + std::to_string(target) + ":" +
           std::to_string(lun);
}

bool ScsiUnit::claimed() const {
    return std::find(std::begin(kUpperDrivers), std::end(kUpperDrivers), driver) != std::end(kUpperDrivers);
}

std::vector<ScsiUnit> readScsiUnits(const std::string& sysRoot) {
    const std::string devices = sysRoot + "/bus/scsi/devices";
    std::vector<ScsiUnit> units;
    for (const std::string& name : entries(devices)) {
        ScsiUnit unit;
        if (!parseAddress(name, unit)) continue;
        units.push_back(readUnit(sysRoot, devices + "/" + name, unit));
    }
    std::sort(units.begin(), units.end(), [](const ScsiUnit& a, const ScsiUnit& b) {
        return std::tie(a.host, a.channel, a.target, a.lun) < std::tie(b.host, b.channel, b.target, b.lun);
    });
    return units;
}

std::vector<ScsiHost> readScsiHosts(const std::string& sysRoot) {
    std::vector<ScsiHost> hosts;
    for (const std::string& name : entries(sysRoot + "/class/scsi_host")) {
        unsigned number = 0;
        char tail;
        if (std::sscanf(name.c_str(), "host%u%c", &number, &tail) != 1) continue;
        ScsiHost host;
        host.number = number;
        host.driver = readText(sysRoot + "/class/scsi_host/" + name + "/proc_name");
        host.busType = hostBusType(sysRoot, number);
        hosts.push_back(host);
    }
    std::sort(hosts.begin(), hosts.end(), [](const ScsiHost& a, const ScsiHost& b) { return a.number < b.number; });
    return hosts;
}

std::uint8_t busTypeOf(const std::vector<std::string>& transportClasses, const std::string& hostDriver) {
    for (const BusRule& rule : kBusRules) {
        const std::string name = rule.name;
        const bool applies =
            rule.kind == BusRule::Transport
                ? std::find(transportClasses.begin(), transportClasses.end(), name) != transportClasses.end()
            : rule.kind == BusRule::Driver ? hostDriver == name
                                           : hostDriver.compare(0, name.size(), name) == 0;
        if (applies) return rule.busType;
    }
    return kOtherBusType;
}

std::uint8_t hostBusType(const std::string& sysRoot, unsigned host) {
    const std::string hostName = "host" + std::to_string(host);
    std::vector<std::string> transports;
    for (const char* transport : kTransportClasses)
        if (exists(sysRoot + "/class/" + transport + "/" + hostName)) transports.emplace_back(transport);
    return busTypeOf(transports, readText(sysRoot + "/class/scsi_host/" + hostName + "/proc_name"));
}

}  // namespace varnok::os::linuxdev
