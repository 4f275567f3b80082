#include "os/linux/device_ids.h"

#include <algorithm>
#include <iterator>

#include "os/storage_blocks.h"

namespace varnok::os::linuxdev {
namespace {

constexpr std::uint8_t kDirectAccess = 0x00;
constexpr std::uint8_t kSequentialAccess = 0x01;
constexpr std::uint8_t kAtaBus = 3;
constexpr std::uint8_t kSataBus = 11;
constexpr std::uint8_t kUsbBus = 7;
// IDENTIFY DEVICE data starts 60 bytes into the ATA information page.
constexpr std::size_t kIdentifyInPage = 60;

std::string field(const Bytes& bytes, std::size_t offset, std::size_t width) {
    std::string text;
    for (std::size_t i = offset; i < offset + width && i < bytes.size(); ++i) text += static_cast<char>(bytes[i]);
    return text;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// An IDENTIFY string: two characters per word, the first in the high byte.
std::string identifyString(const Bytes& page, std::size_t word, std::size_t words) {
    std::string text;
    for (std::size_t i = 0; i < 2 * words; ++i) {
        const std::size_t at = kIdentifyInPage + 2 * word + (i ^ 1);
        if (at >= page.size()) return std::string();
        text += static_cast<char>(page[at]);
    }
    return text;
}

// Blanks and characters an id cannot hold as '_', padded to width with '_'.
std::string idPart(const std::string& text, std::size_t width = 0) {
    std::string part;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        part += (u <= 0x20 || u >= 0x7F || c == ',' || c == '\\') ? '_' : c;
    }
    if (part.size() < width) part.resize(width, '_');
    return part;
}


}  // namespace

bool addressable(const ScsiUnit& unit) {
    return unit.host <= 0xFF && unit.channel <= 0xFF && unit.target <= 0xFF && unit.lun <= 0xFF;
}

bool isDisk(const ScsiUnit& unit) { return unit.type == kDirectAccess; }
bool isTape(const ScsiUnit& unit) { return unit.type == kSequentialAccess; }
bool isAtaDisk(const ScsiUnit& unit, std::uint8_t busType) {
    return isDisk(unit) && (busType == kAtaBus || busType == kSataBus);
}

std::string inquiryVendor(const ScsiUnit& unit) { return trimmed(field(unit.inquiry, 8, 8)); }
std::string inquiryProduct(const ScsiUnit& unit) { return trimmed(field(unit.inquiry, 16, 16)); }
std::string inquiryRevision(const ScsiUnit& unit) { return trimmed(field(unit.inquiry, 32, 4)); }

bool memberOf(const ScsiUnit& unit, SetupClass setupClass) {
    if (!addressable(unit)) return false;
    if (setupClass == SetupClass::TapeDrive) return isTape(unit) && (unit.driver == "st" || unit.driver == "osst");
    return isDisk(unit) && unit.driver == "sd";
}

std::vector<ScsiUnit> classMembers(const std::vector<ScsiUnit>& units, SetupClass setupClass) {
    std::vector<ScsiUnit> members;
    std::copy_if(units.begin(), units.end(), std::back_inserter(members),
                 [&](const ScsiUnit& unit) { return memberOf(unit, setupClass); });
    return members;
}

std::string ataModel(const ScsiUnit& unit) {
    const std::string model = trimmed(identifyString(unit.ataInformation, 27, 20));
    return model.empty() ? inquiryProduct(unit) : model;
}

std::string ataFirmware(const ScsiUnit& unit) {
    const std::string firmware = trimmed(identifyString(unit.ataInformation, 23, 4));
    return firmware.empty() ? inquiryRevision(unit) : firmware;
}

std::string unitSerialNumber(const ScsiUnit& unit) {
    const Bytes& page = unit.unitSerial;
    if (page.size() < 4 || page[1] != 0x80) return std::string();
    const std::size_t length = (std::size_t(page[2]) << 8) | page[3];
    std::string serial = field(page, 4, length);
    const std::size_t end = serial.find('\0');
    return end == std::string::npos ? serial : serial.substr(0, end);
}

std::string deviceInstanceId(const ScsiUnit& unit, std::uint8_t busType) {
    const std::string instance = std::to_string(unit.host) + "&" + std::to_string(unit.channel) + "&" +
                                 std::to_string(unit.target) + "&" + std::to_string(unit.lun);
    if (isAtaDisk(unit, busType))
        return "IDE\\DISK" + idPart(ataModel(unit), 40) + idPart(ataFirmware(unit), 8) + "\\" + instance;
    const std::string enumerator = busType == kUsbBus ? "USBSTOR\\" : "SCSI\\";
    return enumerator + os::deviceTypeIdName(unit.type) + "&VEN_" + idPart(inquiryVendor(unit)) + "&PROD_" +
           idPart(inquiryProduct(unit)) + "&REV_" + idPart(inquiryRevision(unit)) + "\\" + instance;
}

}  // namespace varnok::os::linuxdev
