// adapterInquiry: what the port scan of one sweep knows of one SCSI adapter:
// whether "\\.\ScsiN:" opens, and its inquiry data reply. The port driver
// answers IOCTL_SCSI_GET_INQUIRY_DATA from its own table, without a command
// to any device, so one reading serves every target id and lun of the sweep.
#pragma once

#include <string>

#include "device/inquiry_reply.h"
#include "os/win_types.h"

class adapterInquiry {
public:
    explicit adapterInquiry(unsigned portNumber)
        : m_port(portNumber), m_path("\\\\.\\Scsi" + std::to_string(portNumber) + ":") {}

    unsigned port() const { return m_port; }
    const std::string& path() const { return m_path; }

private:
    friend class scsiDevice;
    enum readState { kNotRead, kOpenFailed, kQueryFailed, kRead };

    unsigned m_port;
    std::string m_path;
    readState m_state = kNotRead;
    BYTE m_reply[varnok::device::kInquiryReplySize] = {};
    DWORD m_length = 0;
};
