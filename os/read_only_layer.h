// The read-only rule, a layer any machine can stand behind: INQUIRY, LOG
// SENSE with PPC and SP clear, IDENTIFY DEVICE and the SMART reads go on to
// the machine inside; every other command (and any data going to a device)
// is refused with ERROR_ACCESS_DENIED before it reaches it, and told to the
// log function at level 1:
//   "refused SCSI 2a 00 ... to 1:0:0:0: not INQUIRY or LOG SENSE"
#pragma once

#include <functional>
#include <string>

#include "os/machine_layer.h"

namespace varnok::os {

// Empty when the command may go to a device, else the reason it may not.
std::string scsiRefusal(const ScsiRequest& request);
// IDENTIFY DEVICE and the SMART reads: READ DATA, READ ATTRIBUTE THRESHOLDS,
// RETURN STATUS, READ LOG.
std::string ataRefusal(const AtaRegisters& registers);

// For logs: "SCSI 4d 00 40 00 00 00 00 ff ff 00" and
// "ATA b0 features d0 count 01 lba 00 4f c2 device a0".
std::string describe(const ScsiRequest& request);
std::string describe(const AtaRegisters& registers);

class ReadOnlyLayer : public MachineLayer {
public:
    typedef std::function<void(int level, const std::string& text)> Log;
    // log may be empty: refusals are then told to nobody.
    ReadOnlyLayer(Machine& inner, Log log) : MachineLayer(inner), m_log(std::move(log)) {}

    ScsiOutcome scsi(const UnitTarget& unit, const ScsiRequest& request) override;
    AtaOutcome ata(const UnitTarget& unit, const AtaRegisters& registers, std::uint32_t dataLength) override;

private:
    Log m_log;
};

}  // namespace varnok::os
