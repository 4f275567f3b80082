// Makes a machine description fit to share. The serial numbers of the drives
// (IDENTIFY DEVICE words 10-19 and the media serial number of words 176-205,
// the ATA serial, every serial number property of the host's instances) and
// their world wide names (IDENTIFY DEVICE words 108-111) are replaced by
// pseudonyms: the same serial by the same pseudonym however it is padded
// (blanks or NULs) and wherever it stands, so that what pairs the drives still
// pairs them. A serial or world wide name found elsewhere in the bytes of the
// description (as text, or swapped two bytes a word as IDENTIFY holds it) is
// replaced as well. Bytes that may hold one that is not known (the vendor
// specific bytes of INQUIRY, IDENTIFY and the SMART sectors, the parameters
// of log pages other than those of counters and flags, and their vendor
// specific parameters) are zeroed, each with a note in the description's
// capture notes. Everything else stays as it was; the description says that
// it was anonymized.
#pragma once

#include "os/sim/machine_description.h"

namespace varnok::capture {

void anonymize(sim::MachineDescription& machine);

}  // namespace varnok::capture
