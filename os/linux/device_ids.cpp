/*
 * Turns what sysfs shows of a SCSI unit into the names, class membership and device instance ids
 * Windows would give it. Small text helpers cut fields out of raw inquiry, IDENTIFY and serial
 * number data, and deviceInstanceId() joins the cleaned parts. Every function works only from its
 * arguments, with no shared state, and short or absent data gives shorter or empty text, not an
 * error.
 */
#include "os/linux/device_ids.h"

#include <algorithm>

#include "os/storage_blocks.h"
#include "wire/ata.h"
#include "wire/bytes.h"
#include "wire/scsi.h"

namespace varnok::os::linuxdev {
namespace {

namespace scsi = wire::scsi;
namespace identify = wire::ata::identify;
// IDENTIFY DEVICE data starts 60 bytes into the ATA information page.
constexpr std::size_t kIdentifyInPage = 60;

// The field is clipped where the data ends: 8 bytes asked for at offset 8 of a 12-byte block give
// 4 characters, and an offset past the end gives none.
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
std::string identifyString(const Bytes& page, std::size_t offset, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        // i ^ 1 swaps the two bytes of each word: indexes 0, 1, 2, 3 read bytes 1, 0, 3, 2, so
        // stored "BADC" comes out as "ABCD". length must be even, or the last step would read one
        // byte past the field. A page that ends inside the field gives an empty string, which
        // sends ataModel() and ataFirmware() to the inquiry data.
        const std::size_t at = kIdentifyInPage + offset + (i ^ 1);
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
    // Only short text is changed: "AB 1" at width 8 becomes "AB_1____", while text longer than
    // width is not cut.
    if (part.size() < width) part.resize(width, '_');
    return part;
}


}  // namespace

bool addressable(const ScsiUnit& unit) {
    return unit.host <= 0xFF && unit.channel <= 0xFF && unit.target <= 0xFF && unit.lun <= 0xFF;
}

bool isDisk(const ScsiUnit& unit) { return unit.type == scsi::kDirectAccess; }
bool isTape(const ScsiUnit& unit) { return unit.type == scsi::kSequentialAccess; }
bool isAtaDisk(const ScsiUnit& unit, std::uint8_t busType) {
    return isDisk(unit) && (busType == BusTypeAta || busType == BusTypeSata);
}

std::string inquiryVendor(const ScsiUnit& unit) {
    return trimmed(field(unit.inquiry, scsi::kVendor, scsi::kVendorLength));
}
std::string inquiryProduct(const ScsiUnit& unit) {
    return trimmed(field(unit.inquiry, scsi::kProduct, scsi::kProductLength));
}
std::string inquiryRevision(const ScsiUnit& unit) {
    return trimmed(field(unit.inquiry, scsi::kRevision, scsi::kRevisionLength));
}

bool memberOf(const ScsiUnit& unit, SetupClass setupClass) {
    if (!addressable(unit)) return false;
    // The driver counts as well as the type, so a tape with no driver bound is not a member
    // although isTape() holds for it.
    if (setupClass == SetupClass::TapeDrive) return isTape(unit) && (unit.driver == "st" || unit.driver == "osst");
    return isDisk(unit) && unit.driver == "sd";
}

std::vector<ScsiUnit> classMembers(const std::vector<ScsiUnit>& units, SetupClass setupClass) {
    std::vector<ScsiUnit> members;
    for (const ScsiUnit& unit : units)
        if (memberOf(unit, setupClass)) members.push_back(unit);
    return members;
}

std::string ataModel(const ScsiUnit& unit) {
    const std::string model = trimmed(identifyString(unit.ataInformation, identify::kModel, identify::kModelLength));
    return model.empty() ? inquiryProduct(unit) : model;
}

std::string ataFirmware(const ScsiUnit& unit) {
    const std::string firmware =
        trimmed(identifyString(unit.ataInformation, identify::kFirmware, identify::kFirmwareLength));
    return firmware.empty() ? inquiryRevision(unit) : firmware;
}

std::string unitSerialNumber(const ScsiUnit& unit) {
    const Bytes& page = unit.unitSerial;
    // The length test comes first, so that the page code and the two length bytes can be read.
    if (page.size() < scsi::kVpdHeaderLength || page[1] != scsi::kUnitSerialNumberPage) return std::string();
    // The page states its own serial length: bytes 00 14 ask for 20 characters, and field() gives
    // fewer if the page ends sooner. The text is then cut at its first zero byte, but blanks stay.
    std::string serial = field(page, scsi::kVpdHeaderLength, wire::bigEndian16(&page[2]));
    const std::size_t end = serial.find('\0');
    return end == std::string::npos ? serial : serial.substr(0, end);
}

std::string deviceInstanceId(const ScsiUnit& unit, std::uint8_t busType) {
    // Host 2, channel 0, target 5, lun 1 gives "2&0&5&1", which keeps two units of the same model
    // apart.
    const std::string instance = std::to_string(unit.host) + "&" + std::to_string(unit.channel) + "&" +
                                 std::to_string(unit.target) + "&" + std::to_string(unit.lun);
    if (isAtaDisk(unit, busType))
        return "IDE\\DISK" + idPart(ataModel(unit), 40) + idPart(ataFirmware(unit), 8) + "\\" + instance;
    // A SCSI unit with vendor "ACME", product "Tape 5" and revision "1.0" ends in
    // "&VEN_ACME&PROD_Tape_5&REV_1.0\2&0&5&1". These parts are not padded, unlike the model and
    // firmware of an ATA disk.
    const std::string enumerator = busType == BusTypeUsb ? "USBSTOR\\" : "SCSI\\";
    return enumerator + os::deviceTypeIdName(unit.type) + "&VEN_" + idPart(inquiryVendor(unit)) + "&PROD_" +
           idPart(inquiryProduct(unit)) + "&REV_" + idPart(inquiryRevision(unit)) + "\\" + instance;
}

}  // namespace varnok::os::linuxdev
