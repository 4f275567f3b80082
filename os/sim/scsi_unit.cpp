#include "os/sim/scsi_unit.h"

#include <algorithm>
#include <cctype>

#include "wire/bytes.h"
#include "wire/log_page.h"
#include "wire/scsi.h"

namespace varnok::sim {

namespace {

namespace scsi = wire::scsi;

ScsiAnswer illegalRequest(std::uint8_t asc) {
    ScsiAnswer answer;
    answer.status = scsi::kCheckCondition;
    answer.sense = scsi::fixedSense(scsi::kIllegalRequest, asc, 0);
    return answer;
}

Bytes cut(const Bytes& bytes, std::size_t length) {
    // The smaller length wins: 36 stored bytes with an allocation of 5 give 5, and an allocation
    // of 255 gives 36.
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(length, bytes.size())));
}

// Trailing blanks dropped, blanks and characters that an id cannot hold as '_'.
std::string idField(const Bytes& inquiry, std::size_t offset, std::size_t width) {
    std::string text;
    // Positions past the end of short inquiry data read as blanks, which the trimming below then
    // removes.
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
    // Text longer than width is kept whole, since the maximum only ever lengthens: "ab c" at width
    // 8 becomes "AB_C____".
    field.resize(std::max(width, field.size()), '_');
    return field;
}

const char kUpperHex[] = "0123456789ABCDEF";

// Two upper-case hex digits of a byte appended.
void appendHexByte(std::string& text, std::uint8_t value) {
    text += kUpperHex[value >> 4];
    text += kUpperHex[value & 0xF];
}

// The parent part of an instance id, stable per adapter port.
std::string parentId(std::uint8_t port) {
    std::uint32_t hash = 2166136261u;
    const std::string key = "Scsi" + std::to_string(port);
    // FNV-1a over the key, relying on unsigned 32-bit wraparound.
    for (char c : key) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    // Upper-case hex without leading zeros.
    std::string text;
    // Once text holds a digit, later zeros are kept; shift 0 always writes one, so a zero hash
    // still gives "0".
    for (int shift = 28; shift >= 0; shift -= 4)
        if (const unsigned digit = (hash >> shift) & 0xF; digit != 0 || !text.empty() || shift == 0)
            text += kUpperHex[digit];
    return text;
}


}  // namespace

ScsiAnswer executeScsi(const UnitDescription& unit, const std::uint8_t* cdbBytes, unsigned cdbLength) {
    std::uint8_t cdb[16] = {};
    std::copy(cdbBytes, cdbBytes + std::min(cdbLength, 16u), cdb);
    ScsiAnswer answer;
    if (cdb[0] == scsi::kInquiry) {
        const std::size_t allocation = wire::bigEndian16(cdb + scsi::kInquiryAllocationLength);
        if (cdb[1] & scsi::kInquiryEvpd) {
            // The supported VPD pages and the unit serial number page, when
            // the unit has a serial number.
            const std::uint8_t page = cdb[scsi::kInquiryPageCode];
            if (unit.serial.empty() || (page != scsi::kSupportedVpdPages && page != scsi::kUnitSerialNumberPage))
                return illegalRequest(scsi::kInvalidFieldInCdb);
            const Bytes body = page == scsi::kSupportedVpdPages
                                   ? Bytes{scsi::kSupportedVpdPages, scsi::kUnitSerialNumberPage}
                                   : Bytes(unit.serial.begin(), unit.serial.end());
            Bytes reply = {static_cast<std::uint8_t>(unit.inquiry.empty() ? 0 : unit.inquiry[0]), page, 0,
                           static_cast<std::uint8_t>(body.size())};
            reply.insert(reply.end(), body.begin(), body.end());
            answer.data = cut(reply, allocation);
            return answer;
        }
        answer.data = cut(unit.inquiry, allocation);
        return answer;
    }
    if (cdb[0] == scsi::kLogSense) {
        if ((cdb[scsi::kLogSensePageControl] >> 6) != scsi::kPageControlCumulative)
            return illegalRequest(scsi::kInvalidFieldInCdb);
        const std::uint8_t code = cdb[scsi::kLogSensePageControl] & wire::log::kPageCodeMask;
        const std::size_t allocation = wire::bigEndian16(cdb + scsi::kLogSenseAllocationLength);
        for (const LogPage& page : unit.logPages)
            if (page.code == code) {
                answer.data = cut(page.bytes, allocation);
                return answer;
            }
        if (code != wire::log::kSupportedPages) return illegalRequest(scsi::kInvalidFieldInCdb);
        // Supported pages, built as devices build it: 00h and the listed codes.
        Bytes codes = {wire::log::kSupportedPages};
        for (const LogPage& page : unit.logPages) codes.push_back(page.code);
        answer.data = cut(wire::log::page(wire::log::kSupportedPages, codes), allocation);
        return answer;
    }
    return illegalRequest(scsi::kInvalidOperationCode);
}

std::string deviceInstanceId(const MachineDescription& machine, const NodeDescription& node) {
    if (node.instanceId) return *node.instanceId;
    const AdapterDescription& adapter = machine.adapters[node.unit.adapter];
    const UnitDescription& unit = machine.unit(node.unit);
    const std::string parent = "5&" + parentId(adapter.port) + "&0&";
    // An ATA unit behind an adapter of another bus type takes the SCSI form below.
    if (unit.ata && adapter.busType == BusTypeAta) {
        return "IDE\\DISK" + padded(unit.ata->model, 40) + padded(unit.ata->firmware, 8) + "\\" + parent +
               std::to_string(unit.bus) + "." + std::to_string(unit.target) + "." + std::to_string(unit.lun);
    }
    const std::uint8_t type = unit.inquiry.empty() ? 0 : (unit.inquiry[0] & scsi::kPeripheralTypeMask);
    // Two hex digits each: bus 0, target 10, lun 1 gives "000A01".
    std::string address;
    appendHexByte(address, unit.bus);
    appendHexByte(address, unit.target);
    appendHexByte(address, unit.lun);
    return std::string("SCSI\\") + os::deviceTypeIdName(type) + "&VEN_" +
           idField(unit.inquiry, scsi::kVendor, scsi::kVendorLength) + "&PROD_" +
           idField(unit.inquiry, scsi::kProduct, scsi::kProductLength) + "\\" + parent + address;
}

}  // namespace varnok::sim
