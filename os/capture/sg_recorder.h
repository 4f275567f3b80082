// The recording layer of a capture on the Linux backend: it sits in the
// backend's two hooks to the kernel (opening a SCSI generic node, and SG_IO
// on it) and keeps every command a unit was sent with every answer it gave.
// Each command reaches the unit once: when it comes again (another query, the
// other pass-through form) the unit's answer is given again from the
// recording. Only an answer after which the collector itself asks again (a
// unit attention, "becoming ready", a time-out, a busy unit) lets the next
// identical command through, at most six times in all, so that a unit that
// recovers is seen recovering. Nothing is sent that the backend was not asked
// to send.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os/linux/linux_backend.h"
#include "os/linux/sg_commands.h"

namespace varnok::capture {

// One SCSI command as the backend sent it to a unit, and each answer the unit
// gave it, in order.
struct ScsiExchange {
    std::string unit;  // "h:c:t:l"
    os::ScsiRequest request;
    std::vector<os::ScsiOutcome> answers;
};

// One ATA command (inside ATA PASS-THROUGH (16)) and each answer.
struct AtaExchange {
    std::string unit;
    os::AtaRegisters registers;
    std::vector<os::AtaOutcome> answers;
};

// Every open of one SCSI generic node: how many succeeded, and the Windows
// error of each that failed.
struct NodeOpens {
    std::string unit;
    unsigned opened = 0;
    std::vector<DWORD> failures;
};

struct Recording {
    std::vector<ScsiExchange> scsi;  // in the order first sent
    std::vector<AtaExchange> ata;
    std::vector<NodeOpens> opens;
};

// The answers after which the collector asks again: the unit may answer
// otherwise the next time.
bool worthAskingAgain(const os::ScsiOutcome& outcome);
bool worthAskingAgain(const os::AtaOutcome& outcome);

// Sends of one command at most: the first and the collector's five retries.
constexpr unsigned kMostSends = 6;

class SgRecorder {
public:
    // The units of the machine under sysRoot, by their nodes under devRoot.
    SgRecorder(const std::string& sysRoot, const std::string& devRoot);

    // Puts the recorder between the backend and the functions options holds.
    void attach(os::linuxdev::LinuxOptions& options);

    Recording recording() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace varnok::capture
