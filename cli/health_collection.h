// One collection of every drive for health and metrics. When a query ends
// with an exception at a drive (an over-long log page, say), the collection
// runs again with that drive hidden from the machine (os/hiding_layer.h), so
// that one bad drive hides no other's data, until no query ends at a drive
// not yet left out. The collector itself is not changed: a query of its
// classes still ends where it ends. The drives left out are in the survey,
// each with the query that ended at it, and the survey keeps every failure,
// each naming its drive.
#pragma once

#include <functional>
#include <vector>

#include "cli/drive_survey.h"
#include "cli/session.h"
#include "host/host.h"

namespace varnok::cli {

struct Collection {
    Survey survey;
    std::vector<host::LogLine> log;  // the core log of every run, in order
    unsigned runs = 0;               // how many times the drives were surveyed
};

// retention: which core-log lines each run keeps (host::Host::setLogRetention);
// the lines of level 3 are kept whatever it says (they tell which drive a
// query ended at). Throws InputError as Session does.
Collection collectDrives(const SessionOptions& options, const std::function<bool(int)>& retention);

}  // namespace varnok::cli
