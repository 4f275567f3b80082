// A capture turned into a machine description: the machine's topology at its
// first reading becomes adapters, units and setup classes as the front showed
// them to the collector (ports, bus types, buses, claimed states, inquiry
// data, device instance ids), and the recorded commands become what the units
// answer: log pages and ATA sectors as the devices returned them, and the
// failures on the way as faults (with "times" where the unit recovered).
// Replayed by the simulated machine, the collector sees what it saw.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "os/capture/capture_layer.h"
#include "os/sim/machine_description.h"

namespace varnok::capture {

// The description to write (writeMachineDescription): the setup class nodes
// name their units by id only. What the description cannot hold as the
// devices gave it is said in capture.notes.
sim::MachineDescription describeCapture(const Recording& recording,
                                        std::map<std::string, std::vector<sim::HostInstance> > hostInstances);

}  // namespace varnok::capture
