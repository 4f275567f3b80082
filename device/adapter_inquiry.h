// adapterInquiry: what the port scan of one sweep knows of one SCSI adapter:
// its inquiry data reply, once "\\.\ScsiN:" has opened and answered
// IOCTL_SCSI_GET_INQUIRY_DATA. The port driver answers that from its own
// table, without a command to any device, so one reading serves every target
// id and lun of the sweep. Only a reading that succeeded is kept: after a
// failed open or query the next target id and lun try the adapter again, so a
// passing fault costs no more than the address it struck. A port that does
// not exist (the open answers that no such device name is there) is not
// asked again in the sweep: it is no fault, and asking costs 512 opens.
// The reply is walked once, when it is read: the scan notes each unclaimed
// tape it reaches, and the other addresses need no look at it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "device/inquiry_reply.h"
#include "os/win_types.h"

class adapterInquiry {
public:
    // An unclaimed tape of the reply, found bus by bus in the order of each
    // bus's chain: its address, the entries the walk passed over before it
    // (the other tapes' included), and where its inquiry data stands.
    struct tape {
        BYTE bus;
        BYTE targetId;
        BYTE lun;
        std::size_t passed;
        std::size_t inquiryOffset;  // within the reply
    };

    // keptForSweep: the sweep keeps what it knows for all its addresses and
    // names in the log a port it passes over; a look at one address keeps
    // nothing and passes over nothing.
    explicit adapterInquiry(unsigned portNumber, bool keptForSweep = true)
        : m_port(portNumber), m_path("\\\\.\\Scsi" + std::to_string(portNumber) + ":"), m_keptForSweep(keptForSweep) {}

    unsigned port() const { return m_port; }
    const std::string& path() const { return m_path; }
    // The reply has been read; no adapter of this port number exists.
    bool wasRead() const { return m_read; }
    bool isAbsent() const { return m_absent; }
    // False when what the sweep knows of the adapter rules out an unclaimed
    // tape at the address: it is absent, or its reply holds none there.
    bool mayHoldTapeAt(unsigned targetId, int lun) const {
        return !m_absent && (!m_read || tapeAt(targetId, lun) != nullptr);
    }
    // True when it rules one out at every address.
    bool holdsNoTape() const { return m_absent || (m_read && m_tapes.empty()); }

    // The open of path() failed with error: when that says the device name
    // does not exist, the adapter is not asked again, and the sweep says so.
    void openFailed(DWORD error);
    // IOCTL_SCSI_GET_INQUIRY_DATA on handle. When it succeeds the reply is
    // kept and its unclaimed tapes noted; false, and nothing kept, when not.
    bool readReply(HANDLE handle);

    // The first unclaimed tape of the reply at the target id and lun; nullptr
    // when there is none, or the reply was not read.
    const tape* tapeAt(unsigned targetId, int lun) const;
    // Its standard inquiry data (kStandardInquiryLength bytes).
    const BYTE* inquiryOf(const tape& found) const { return m_reply + found.inquiryOffset; }

private:
    void noteTapes();

    unsigned m_port;
    std::string m_path;
    bool m_read = false;    // m_reply holds the adapter's answer
    bool m_keptForSweep;
    bool m_absent = false;  // no adapter of this port number exists
    std::vector<tape> m_tapes;
    BYTE m_reply[varnok::device::kInquiryReplySize] = {};
    DWORD m_length = 0;
};
