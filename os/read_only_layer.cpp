#include "os/read_only_layer.h"

#include <cstdio>

#include "wire/ata.h"
#include "wire/scsi.h"

namespace varnok::os {
namespace {

namespace scsi = wire::scsi;
namespace ata = wire::ata;

std::string hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char part[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(part, sizeof part, "%s%02x", i ? " " : "", bytes[i]);
        text += part;
    }
    return text;
}

std::string hexByte(std::uint8_t value) { return hex(&value, 1); }

}  // namespace

std::string scsiRefusal(const ScsiRequest& request) {
    if (request.dataIn == SCSI_IOCTL_DATA_OUT && request.dataLength > 0) return "data out to the device";
    if (request.cdb[0] == scsi::kInquiry)
        return request.cdbLength == scsi::kInquiryCdbLength ? std::string() : "INQUIRY of a length other than 6";
    if (request.cdb[0] == scsi::kLogSense) {
        if (request.cdbLength != scsi::kLogSenseCdbLength) return "LOG SENSE of a length other than 10";
        if (request.cdb[1] & (scsi::kLogSenseSp | scsi::kLogSensePpc))
            return "LOG SENSE with PPC or SP set";
        return std::string();
    }
    return "not INQUIRY or LOG SENSE";
}

std::string ataRefusal(const AtaRegisters& r) {
    if (r.command == ata::kIdentifyDevice) return std::string();
    if (r.command != ata::kSmart) return "not IDENTIFY DEVICE or SMART";
    if (r.cylinderLow != ata::kSmartCylinderLow || r.cylinderHigh != ata::kSmartCylinderHigh)
        return "SMART without its signature";
    switch (r.features) {
    case ata::kSmartReadData:
    case ata::kSmartReadThresholds:
    case ata::kSmartReturnStatus:
        return std::string();
    case ata::kSmartReadLog:
        return r.sectorCount > 0 ? std::string() : "SMART READ LOG of no sector";
    default:
        return "SMART function other than a read";
    }
}

std::string describe(const ScsiRequest& request) { return "SCSI " + hex(request.cdb, request.cdbLength); }

std::string describe(const AtaRegisters& r) {
    return "ATA " + hexByte(r.command) + " features " + hexByte(r.features) + " count " + hexByte(r.sectorCount) +
           " lba " + hexByte(r.sectorNumber) + " " + hexByte(r.cylinderLow) + " " + hexByte(r.cylinderHigh) +
           " device " + hexByte(r.driveHead);
}

ScsiOutcome ReadOnlyLayer::scsi(const UnitTarget& unit, const ScsiRequest& request) {
    const std::string refusal = scsiRefusal(request);
    if (refusal.empty()) return MachineLayer::scsi(unit, request);
    if (m_log) m_log(1, "refused " + describe(request) + " to " + unitName(unit.topology, unit.unit) + ": " + refusal);
    ScsiOutcome outcome;
    outcome.error = ERROR_ACCESS_DENIED;
    return outcome;
}

AtaOutcome ReadOnlyLayer::ata(const UnitTarget& unit, const AtaRegisters& registers, std::uint32_t dataLength) {
    const std::string refusal = ataRefusal(registers);
    if (refusal.empty()) return MachineLayer::ata(unit, registers, dataLength);
    if (m_log)
        m_log(1, "refused " + describe(registers) + " to " + unitName(unit.topology, unit.unit) + ": " + refusal);
    AtaOutcome outcome;
    outcome.error = ERROR_ACCESS_DENIED;
    return outcome;
}

}  // namespace varnok::os
