// A capture turned into a machine description: the SCSI hosts and units of
// one reading of sysfs become adapters and units as the Linux backend shows
// them to the collector (ports, bus types, buses, claimed states, inquiry
// data, setup classes with their device instance ids), and the recorded
// commands become what the units answer: log pages and ATA sectors as the
// devices returned them, and the failures on the way as faults (with
// "times" where the unit recovered). Replayed by the simulated machine, the
// collector sees what it saw on the live machine.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "os/capture/sg_recorder.h"
#include "os/linux/sysfs.h"
#include "os/sim/machine_description.h"

namespace varnok::capture {

struct LiveTopology {
    std::vector<os::linuxdev::ScsiUnit> units;
    std::vector<os::linuxdev::ScsiHost> hosts;
};

LiveTopology readLiveTopology(const std::string& sysRoot);

// The description to write (writeMachineDescription): the setup class nodes
// name their units by id only. What the description cannot hold as the
// devices gave it is said in capture.notes.
sim::MachineDescription describeCapture(const LiveTopology& topology, const Recording& recording,
                                        std::map<std::string, std::vector<sim::HostInstance> > hostInstances);

}  // namespace varnok::capture
