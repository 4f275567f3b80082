// scsiPassThrough: one data-in SCSI command through the Windows SCSI
// pass-through interface (buffered, then direct), with the process-wide
// check of the pass-through driver that may refuse all commands.
#pragma once

#include <memory>
#include <string>

#include "device/scsi_device.h"
#include "os/win32.h"

namespace varnok::device {
struct passThroughBuffers;  // the data area and the request block of the buffered form
}

class scsiPassThrough {
public:
    enum : DWORD { kDataBufferSize = 65535, kSenseBufferSize = 32 };

    scsiPassThrough();
    ~scsiPassThrough();
    scsiPassThrough(const scsiPassThrough&) = delete;
    scsiPassThrough& operator=(const scsiPassThrough&) = delete;

    // -1 not sent or the control call failed; otherwise the SCSI status byte.
    int execSCSICommand(scsiDevice& device, const BYTE* cdb, int cdbLength);
    int execSCSIPassThrough(scsiDevice& device, const BYTE* cdb, int cdbLength);
    int execSCSIPassThroughDirect(scsiDevice& device, const BYTE* cdb, int cdbLength);
    // The data area, kDataBufferSize bytes, zero until a reply writes it.
    BYTE* getDataBuffer();
    const BYTE* getSenseBuffer() const { return senseBuffer; }

    // The driver check, run once per process before the first command.
    bool isPassThroughBlocked();
    std::string getDriverFileName(std::string configuredPath, std::string serviceName);
    HANDLE findDriverFile(std::string& driverPath, WIN32_FIND_DATAA& findData);
    void getFileVersionInfo(std::string filePath, std::string& companyName, std::string& fileVersion);
    bool disableFsRedirection(HMODULE& kernelModule);
    bool revertFsRedirection(HMODULE kernelModule);

protected:
    BYTE senseBuffer[kSenseBufferSize];
    PVOID wow64RedirectionState;

private:
    struct freeBuffers {
        void operator()(varnok::device::passThroughBuffers* buffers) const;
    };
    varnok::device::passThroughBuffers& buffers();

    // The data area and the buffered form's request block, made zero-filled
    // at the first command (or the first look at the data area) and kept
    // from one command to the next. They come zero from the allocator, so a
    // reader that never sends a command costs no memory, nor one that sends
    // a single command the parts of the areas its reply does not reach.
    std::unique_ptr<varnok::device::passThroughBuffers, freeBuffers> m_buffers;
    // How many bytes at the start of the data area may be other than zero;
    // the rest is zero. An attempt zeroes only these, so a short page costs
    // what it holds, not the buffer's size.
    DWORD dataInUse = 0;
    // Whether the buffered form's request block has been handed to a driver.
    // A driver may write anywhere in the transfer length asked for, whatever
    // it reports, so once it has, every attempt zeroes the whole block.
    bool bufferedBlockSent = false;
};
