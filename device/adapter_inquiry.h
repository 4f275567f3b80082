// adapterInquiry: what the port scan of one sweep knows of one SCSI adapter:
// its inquiry data reply, once "\\.\ScsiN:" has opened and answered
// IOCTL_SCSI_GET_INQUIRY_DATA. The port driver answers that from its own
// table, without a command to any device, so one reading serves every target
// id and lun of the sweep. Only a reading that succeeded is kept: after a
// failed open or query the next target id and lun try the adapter again, so a
// passing fault costs no more than the address it struck. A port that does
// not exist (the open answers that no such device name is there) is not
// asked again in the sweep: it is no fault, and asking costs 512 opens.
// With the reply, the scan notes the target ids and luns it holds an
// unclaimed tape at; the other addresses need no look at it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "device/inquiry_reply.h"
#include "os/win_types.h"

class adapterInquiry {
public:
    explicit adapterInquiry(unsigned portNumber)
        : m_port(portNumber), m_path("\\\\.\\Scsi" + std::to_string(portNumber) + ":") {}

    unsigned port() const { return m_port; }
    const std::string& path() const { return m_path; }
    // False when what the sweep knows of the adapter rules out an unclaimed
    // tape at the address: it is absent, or its reply holds none there.
    bool mayHoldTapeAt(unsigned targetId, int lun) const {
        return !m_absent && (!m_read || holdsTapeAt(targetId, lun));
    }
    // True when it rules one out at every address.
    bool holdsNoTape() const { return m_absent || (m_read && m_tapeAddresses.empty()); }

private:
    friend class scsiDevice;

    // Notes m_tapeAddresses from the reply; whether one is at an address.
    void noteTapeAddresses();
    bool holdsTapeAt(unsigned targetId, int lun) const;

    unsigned m_port;
    std::string m_path;
    bool m_read = false;    // m_reply holds the adapter's answer
    bool m_absent = false;  // no adapter of this port number exists
    // Target id and lun of each unclaimed tape the reply's walk reaches.
    std::vector<std::pair<BYTE, BYTE> > m_tapeAddresses;
    BYTE m_reply[varnok::device::kInquiryReplySize] = {};
    DWORD m_length = 0;
};
