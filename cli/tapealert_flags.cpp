#include "cli/tapealert_flags.h"

#include "wire/tapealert.h"

namespace varnok::cli {
namespace {

constexpr TapeAlertSeverity I = TapeAlertSeverity::Informational;
constexpr TapeAlertSeverity W = TapeAlertSeverity::Warning;
constexpr TapeAlertSeverity C = TapeAlertSeverity::Critical;

// Names and severities follow the SCSI stream commands (SSC) TapeAlert table.
// Flags 28h-2Eh are obsolete there; older autoloader drives still set them
// with the loader meaning of the earlier TapeAlert revisions, kept here.
// 2Fh-31h and 3Dh-40h are reserved. The actions are our own short advice.
const TapeAlertFlag kFlags[] = {
    {0x01, "Read warning", W, "Reading is degraded but no data was lost; if it recurs with other tapes, have the drive serviced."},
    {0x02, "Write warning", W, "Writing is degraded and the tape holds less; if it recurs with other tapes, have the drive serviced."},
    {0x03, "Hard error", W, "The operation stopped on an error the drive could not correct; check the tape and retry."},
    {0x04, "Media", C, "The data on this tape is at risk: copy what you need from it, retire it and restart with another tape."},
    {0x05, "Read failure", C, "The tape is damaged or the drive is faulty: call the drive's support line."},
    {0x06, "Write failure", C, "The tape is from a faulty batch or the drive is faulty: test with a known good tape, then call support if it persists."},
    {0x07, "Media life", W, "The tape has reached the end of its calculated life: copy its data to another tape and retire it."},
    {0x08, "Not data grade", W, "The cartridge is not data grade and what is written to it is at risk: replace it with a data-grade cartridge."},
    {0x09, "Write protect", C, "The cartridge is write-protected: remove the protection or use another tape."},
    {0x0A, "No removal", I, "The drive is in use: wait for the operation to end before ejecting."},
    {0x0B, "Cleaning media", I, "A cleaning cartridge is loaded."},
    {0x0C, "Unsupported format", I, "This drive does not support the loaded cartridge type."},
    {0x0D, "Recoverable mechanical cartridge failure", C, "The tape failed mechanically: discard it and restart with another tape."},
    {0x0E, "Unrecoverable mechanical cartridge failure", C, "The tape failed mechanically and is stuck: do not try to extract it; call the drive's support line."},
    {0x0F, "Memory chip in cartridge failure", W, "The cartridge memory has failed: do not write to this cartridge again."},
    {0x10, "Forced eject", C, "The cartridge was ejected by hand while in use: check the data of the interrupted operation."},
    {0x11, "Read only format", W, "This cartridge type is read-only in this drive and shows as write-protected."},
    {0x12, "Tape directory corrupted on load", W, "The tape directory is damaged and searches are slow; reading the whole tape rebuilds it."},
    {0x13, "Nearing media life", I, "The tape is near the end of its life: use another tape for the next backup and keep this one for restores."},
    {0x14, "Clean now", C, "Clean the drive as soon as the current operation has ended."},
    {0x15, "Clean periodic", W, "The drive is due for routine cleaning: clean it after the current operation."},
    {0x16, "Expired cleaning media", C, "The cleaning cartridge is worn out: discard it and use a new one."},
    {0x17, "Invalid cleaning tape", C, "The cleaning cartridge does not suit this drive: use one that does."},
    {0x18, "Retension requested", W, "The drive asks for the tape to be retensioned."},
    {0x19, "Dual port interface error", W, "A redundant interface port of the drive has failed."},
    {0x1A, "Cooling fan failure", W, "A cooling fan of the drive has failed: have it replaced."},
    {0x1B, "Power supply failure", W, "A redundant power supply of the drive's enclosure has failed: replace it."},
    {0x1C, "Power consumption", W, "The drive draws power outside its specified range."},
    {0x1D, "Drive maintenance", W, "The drive needs preventive maintenance: see its manual or call support."},
    {0x1E, "Hardware A", C, "The drive has a hardware fault: eject the tape, reset the drive and restart the operation."},
    {0x1F, "Hardware B", C, "The drive has a hardware fault: switch it off and on, restart the operation, and call support if it persists."},
    {0x20, "Interface", W, "The drive has a problem with its host interface: check the cables and restart the operation."},
    {0x21, "Eject media", C, "The operation failed: eject the tape, load it again and restart the operation."},
    {0x22, "Microcode update fail", W, "A firmware download failed because the firmware does not fit this drive: get the right firmware."},
    {0x23, "Drive humidity", W, "The humidity inside the drive is outside its specified range."},
    {0x24, "Drive temperature", W, "The temperature inside the drive is outside its specified range: check its cooling."},
    {0x25, "Drive voltage", W, "The drive's supply voltage is outside its specified range."},
    {0x26, "Predictive failure", C, "The drive predicts a hardware failure: call its support line."},
    {0x27, "Diagnostics required", W, "The drive may have a hardware fault: run its extended diagnostics."},
    {0x28, "Loader hardware A", C, "The autoloader cannot talk to the drive: switch the autoloader off and on and restart the operation."},
    {0x29, "Loader stray tape", C, "An earlier fault left a tape in the autoloader: insert an empty magazine to clear it."},
    {0x2A, "Loader hardware B", W, "The autoloader mechanism has a problem."},
    {0x2B, "Loader door", C, "The autoloader door is open: clear it, insert the magazine again and restart."},
    {0x2C, "Loader hardware C", C, "The autoloader has a hardware fault: switch it off and on and restart the operation."},
    {0x2D, "Loader magazine", C, "The autoloader needs its magazine: insert it and restart the operation."},
    {0x2E, "Loader predictive failure", W, "The autoloader predicts a hardware failure: call support."},
    {0x32, "Lost statistics", W, "The drive lost the tape's usage statistics at some time."},
    {0x33, "Tape directory invalid at unload", W, "The directory of the tape just unloaded is damaged and searches are slow; reading the whole tape rebuilds it."},
    {0x34, "Tape system area write failure", C, "The tape just unloaded could not write its system area: copy its data to another tape and retire it."},
    {0x35, "Tape system area read failure", C, "The tape's system area could not be read at load: copy its data to another tape."},
    {0x36, "No start of data", C, "The start of data was not found: check the tape's format, otherwise discard the tape."},
    {0x37, "Loading failure", C, "The tape could not be loaded and threaded: inspect the cartridge and retry; call support if it persists."},
    {0x38, "Unrecoverable unload failure", C, "The tape cannot be unloaded: do not try to extract it; call support."},
    {0x39, "Automation interface failure", C, "The drive has a problem with its automation interface: check the power and cables of the automation system."},
    {0x3A, "Firmware failure", W, "The drive reset itself after a firmware fault: call support if it recurs."},
    {0x3B, "WORM medium - integrity check failed", W, "The drive found an inconsistency on this WORM tape: it may have been tampered with."},
    {0x3C, "WORM medium - overwrite attempted", W, "Data on a WORM tape was about to be overwritten: check that application and cartridge are meant for WORM."},
};

}  // namespace

const TapeAlertFlag* findTapeAlertFlag(unsigned number) {
    for (const TapeAlertFlag& flag : kFlags)
        if (flag.number == number)
            return &flag;
    return nullptr;
}

bool isCleaningRequest(unsigned number) {
    return number == wire::tapealert::kCleanNow || number == wire::tapealert::kCleanPeriodic;
}

const char* severityName(TapeAlertSeverity severity) {
    switch (severity) {
    case TapeAlertSeverity::Critical:
        return "critical";
    case TapeAlertSeverity::Warning:
        return "warning";
    case TapeAlertSeverity::Informational:
        break;
    }
    return "informational";
}

}  // namespace varnok::cli
