// `varnok capture --live`: the machine it runs on, written as a machine
// description that `--machine` replays. Every served class is queried once
// through the recording layer (os/capture/), so the devices are sent exactly
// the commands a query sends, each once; what they answered, the topology of
// sysfs and the host's own device instances make the description.
#pragma once

#include <ostream>
#include <string>

#include "cli/log_output.h"
#include "cli/session.h"

namespace varnok::cli {

struct CaptureOptions {
    std::string output;  // empty: stdout
    bool anonymize = false;
    LogChoice logChoice = LogChoice::Errors;
    std::string logFile;
};

// Exit status 0 when the description was written, 1 when --output could not
// be written; without --live, or with an --output that is neither a regular
// file (or a link to one) nor a path with nothing there yet, InputError.
int runCapture(SessionOptions session, const CaptureOptions& options, std::ostream& out, std::ostream& err);

}  // namespace varnok::cli
