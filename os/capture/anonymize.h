// Makes a machine description fit to share: the serial numbers of the drives
// (IDENTIFY DEVICE words 10-19, the ATA serial, the host's QRVSG_ATADevice
// serialNum) and their world wide names (IDENTIFY DEVICE words 108-111) are
// replaced by pseudonyms, the same original by the same pseudonym throughout
// the description, so that what pairs the drives still pairs them. Everything
// else stays as it was; the description says that it was anonymized.
#pragma once

#include "os/sim/machine_description.h"

namespace varnok::capture {

void anonymize(sim::MachineDescription& machine);

}  // namespace varnok::capture
