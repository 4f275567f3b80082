#include "os/linux/sysfs.h"

#include "os/linux/rooted_files.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>

namespace varnok::os::linuxdev {
namespace {

// What the kernel's attributes can hold: a text attribute a line of a few
// words, the inquiry data 5 bytes and the additional length (at most 255),
// a VPD page 4 bytes and a page length of at most 65535.
constexpr std::size_t kTextAttributeCap = 256;
constexpr std::size_t kInquiryCap = 5 + 255;
constexpr std::size_t kVpdPageCap = 4 + 65535;

Bytes readBytes(const RootedTree& tree, const std::string& path, std::size_t cap) {
    return tree.read(path, cap).value_or(Bytes());
}

std::string readText(const RootedTree& tree, const std::string& path) {
    const Bytes bytes = readBytes(tree, path, kTextAttributeCap);
    std::string text(bytes.begin(), bytes.end());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// A number as the kernel prints it: decimal digits, no sign, no blank, no
// leading zero, and at most max.
std::optional<unsigned> kernelNumber(const std::string& text, unsigned max) {
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

// Each part of an address goes into a one-byte field of the Windows
// structures (port, path, target, lun).
constexpr unsigned kAddressPartMax = 0xFF;

// "2:0:5:0" -> its four numbers.
bool parseAddress(const std::string& name, ScsiUnit& unit) {
    unsigned values[4];
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t end = part < 3 ? name.find(':', start) : name.size();
        if (end == std::string::npos) return false;
        const std::optional<unsigned> value = kernelNumber(name.substr(start, end - start), kAddressPartMax);
        if (!value) return false;
        values[part] = *value;
        start = end + 1;
    }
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

ScsiUnit readUnit(const RootedTree& tree, const std::string& directory, ScsiUnit unit) {
    // The kernel's peripheral types are 0 to 1Fh; anything else is no known type.
    unit.type = static_cast<std::uint8_t>(kernelNumber(readText(tree, directory + "/type"), 0x1F).value_or(0x1F));
    unit.driver = tree.linkName(directory + "/driver").value_or(std::string());
    const std::vector<std::string> generic = tree.names(directory + "/scsi_generic");
    if (!generic.empty()) unit.sgNode = generic.front();
    unit.inquiry = readBytes(tree, directory + "/inquiry", kInquiryCap);
    if (unit.inquiry.empty())
        unit.inquiry = inquiryFromFields(unit.type, readText(tree, directory + "/vendor"),
                                         readText(tree, directory + "/model"), readText(tree, directory + "/rev"));
    unit.unitSerial = readBytes(tree, directory + "/vpd_pg80", kVpdPageCap);
    unit.ataInformation = readBytes(tree, directory + "/vpd_pg89", kVpdPageCap);
    unit.hostDriver = readText(tree, tree.root() + "/class/scsi_host/host" + std::to_string(unit.host) + "/proc_name");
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

namespace {

std::uint8_t treeBusType(const RootedTree& tree, unsigned host, const std::string& hostDriver) {
    const std::string hostName = "host" + std::to_string(host);
    std::vector<std::string> transports;
    for (const char* transport : kTransportClasses)
        if (tree.isDirectory(tree.root() + "/class/" + transport + "/" + hostName)) transports.emplace_back(transport);
    return busTypeOf(transports, hostDriver);
}

std::string hostDriverOf(const RootedTree& tree, unsigned host) {
    return readText(tree, tree.root() + "/class/scsi_host/host" + std::to_string(host) + "/proc_name");
}

}  // namespace

std::string ScsiUnit::address() const {
    return std::to_string(host) + ":" + std::to_string(channel) + ":" + std::to_string(target) + ":" +
           std::to_string(lun);
}

bool ScsiUnit::claimed() const {
    return std::find(std::begin(kUpperDrivers), std::end(kUpperDrivers), driver) != std::end(kUpperDrivers);
}

std::vector<ScsiUnit> readScsiUnits(const std::string& sysRoot, const Notice& notice) {
    const RootedTree tree(sysRoot, notice);
    const std::string devices = sysRoot + "/bus/scsi/devices";
    std::vector<ScsiUnit> units;
    for (const std::string& name : tree.names(devices)) {
        // The bus lists its hosts and targets beside the devices.
        if (name.compare(0, 4, "host") == 0 || name.compare(0, 6, "target") == 0) continue;
        ScsiUnit unit;
        if (!parseAddress(name, unit)) {
            tree.tell(devices + "/" + name +
                      " is not a SCSI address of four numbers from 0 to 255; taken as no device");
            continue;
        }
        if (!tree.isDirectory(devices + "/" + name)) continue;
        units.push_back(readUnit(tree, devices + "/" + name, unit));
    }
    std::sort(units.begin(), units.end(), [](const ScsiUnit& a, const ScsiUnit& b) {
        return std::tie(a.host, a.channel, a.target, a.lun) < std::tie(b.host, b.channel, b.target, b.lun);
    });
    return units;
}

std::vector<ScsiHost> readScsiHosts(const std::string& sysRoot, const Notice& notice) {
    const RootedTree tree(sysRoot, notice);
    const std::string scsiHosts = sysRoot + "/class/scsi_host";
    std::vector<ScsiHost> hosts;
    for (const std::string& name : tree.names(scsiHosts)) {
        const std::optional<unsigned> number =
            name.compare(0, 4, "host") == 0 ? kernelNumber(name.substr(4), kAddressPartMax) : std::nullopt;
        if (!number) {
            tree.tell(scsiHosts + "/" + name + " is not a SCSI host numbered from 0 to 255; taken as no host");
            continue;
        }
        if (!tree.isDirectory(scsiHosts + "/" + name)) continue;
        ScsiHost host;
        host.number = *number;
        host.driver = hostDriverOf(tree, *number);
        host.busType = treeBusType(tree, *number, host.driver);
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
    const RootedTree tree(sysRoot, Notice());
    return treeBusType(tree, host, hostDriverOf(tree, host));
}

}  // namespace varnok::os::linuxdev
