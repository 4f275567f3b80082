#include "os/sim/scsi_unit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace varnok::sim {

namespace {

constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kLogSense = 0x4D;
constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint8_t kInvalidOperationCode = 0x20;
constexpr std::uint8_t kInvalidFieldInCdb = 0x24;

ScsiAnswer checkCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    ScsiAnswer answer;
    answer.status = kScsiCheckCondition;
    answer.sense = fixedSense(key, asc, ascq);
    return answer;
}

Bytes cut(const Bytes& bytes, std::size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(length, bytes.size())));
}

// Trailing blanks dropped, blanks and characters that an id cannot hold as '_'.
std::string idField(const Bytes& inquiry, std::size_t offset, std::size_t width) {
    std::string text;
    for (std::size_t i = offset; i < offset + width; ++i) text += i < inquiry.size() ? static_cast<char>(inquiry[i]) : ' ';
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    for (char& c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == ',') c = '_';
        else c = static_cast<char>(std::toupper(u));
    }
    return text;
}

std::string padded(const std::string& text, std::size_t width) {
    std::string field;
    for (char c : text) field += (c == ' ') ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    field.resize(std::max(width, field.size()), '_');
    return field;
}

// The parent part of an instance id, stable per adapter port.
std::string parentId(std::uint8_t port) {
    std::uint32_t hash = 2166136261u;
    const std::string key = "Scsi" + std::to_string(port);
    for (char c : key) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(hash));
    return text;
}


}  // namespace

Bytes fixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    Bytes sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key & 0x0F;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

int logSensePage(const std::uint8_t* cdb, unsigned cdbLength) {
    if (cdbLength < 1 || cdb[0] != kLogSense) return -1;
    return cdbLength > 2 ? (cdb[2] & 0x3F) : 0;
}

ScsiAnswer executeScsi(const UnitDescription& unit, const std::uint8_t* cdbBytes, unsigned cdbLength) {
    std::uint8_t cdb[16] = {};
    std::copy(cdbBytes, cdbBytes + std::min(cdbLength, 16u), cdb);
    ScsiAnswer answer;
    if (cdb[0] == kInquiry) {
        if (cdb[1] & 0x01) return checkCondition(kIllegalRequest, kInvalidFieldInCdb, 0);  // no VPD pages
        const std::size_t allocation = (std::size_t(cdb[3]) << 8) | cdb[4];
        answer.data = cut(unit.inquiry, allocation);
        return answer;
    }
    if (cdb[0] == kLogSense) {
        if ((cdb[2] >> 6) != 0x01) return checkCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        const std::uint8_t code = cdb[2] & 0x3F;
        const std::size_t allocation = (std::size_t(cdb[7]) << 8) | cdb[8];
        for (const LogPage& page : unit.logPages)
            if (page.code == code) {
                answer.data = cut(page.bytes, allocation);
                return answer;
            }
        if (code != 0x00) return checkCondition(kIllegalRequest, kInvalidFieldInCdb, 0);
        // Supported pages, built as devices build it: 00h and the listed codes.
        Bytes supported = {0x00, 0x00, 0x00, 0x00, 0x00};
        for (const LogPage& page : unit.logPages) supported.push_back(page.code);
        const std::size_t length = supported.size() - 4;
        supported[2] = static_cast<std::uint8_t>(length >> 8);
        supported[3] = static_cast<std::uint8_t>(length & 0xFF);
        answer.data = cut(supported, allocation);
        return answer;
    }
    return checkCondition(kIllegalRequest, kInvalidOperationCode, 0);
}

Bytes inquiryDataReply(const AdapterDescription& adapter) {
    if (adapter.inquiryDataHex) return *adapter.inquiryDataHex;
    std::vector<os::InquiryEntry> entries;
    for (const UnitDescription& unit : adapter.units)
        entries.push_back(os::InquiryEntry{unit.bus, unit.target, unit.lun, unit.claimed, unit.inquiry});
    return os::adapterBusInfo(adapter.buses, entries);
}

std::string deviceInstanceId(const MachineDescription& machine, const NodeDescription& node) {
    if (node.instanceId) return *node.instanceId;
    const AdapterDescription& adapter = machine.adapters[node.unit.adapter];
    const UnitDescription& unit = machine.unit(node.unit);
    const std::string parent = "5&" + parentId(adapter.port) + "&0&";
    if (unit.ata && adapter.busType == 3) {
        return "IDE\\DISK" + padded(unit.ata->model, 40) + padded(unit.ata->firmware, 8) + "\\" + parent +
               std::to_string(unit.bus) + "." + std::to_string(unit.target) + "." + std::to_string(unit.lun);
    }
    const std::uint8_t type = unit.inquiry.empty() ? 0 : (unit.inquiry[0] & 0x1F);
    char address[8];
    std::snprintf(address, sizeof address, "%02X%02X%02X", unit.bus, unit.target, unit.lun);
    return std::string("SCSI\\") + os::deviceTypeIdName(type) + "&VEN_" + idField(unit.inquiry, 8, 8) + "&PROD_" +
           idField(unit.inquiry, 16, 16) + "\\" + parent + address;
}

}  // namespace varnok::sim
