// smartCommand: the ATA IDENTIFY DEVICE and SMART commands sent to one open
// disk through the SMART drive-command and IDE pass-through interfaces.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "device/scsi_device.h"
#include "os/win_types.h"
#include "wire/ata.h"

// The seven task-file registers of a request, in IDEREGS order: features,
// sector count, sector number, cylinder low, cylinder high, drive/head, command.
typedef std::array<BYTE, varnok::wire::ata::reg::kCount> ataRegisters;

class smartCommand {
public:
    static constexpr DWORD kSectorSize = varnok::wire::ata::kSectorSize;
    static constexpr DWORD kSmartDataLength = varnok::wire::ata::smartData::kBlockLength;
    static constexpr DWORD kThresholdLength = varnok::wire::ata::thresholds::kBlockLength;
    static constexpr DWORD kStatusLength = 8;  // the register block of the reply

    // Every operation completes or throws scsiException with a worded message;
    // on a throw, out is left unwritten.

    // IDENTIFY DEVICE: the 20-character serial number field, cut at a zero byte.
    std::string getSerialNumber(const scsiDevice& device);
    // SMART RETURN STATUS: 1 when the drive reports a threshold exceeded, else 0.
    int getSMARTStatus(const scsiDevice& device);
    // SMART READ DATA: out receives kSmartDataLength bytes.
    void readSMARTData(const scsiDevice& device, BYTE* out);
    // SMART READ ATTRIBUTE THRESHOLDS: out receives kThresholdLength bytes.
    void readSMARTThresholds(const scsiDevice& device, BYTE* out);
    // SMART READ LOG of the summary error log: out receives kSectorSize bytes.
    void readSMARTErrorLog(const scsiDevice& device, BYTE* out);

    // One drive-command call; out receives length data bytes (at most 512).
    void execSMARTCommand(HANDLE handle, const ataRegisters& registers, BYTE* out, DWORD length);
    // One IDE pass-through call reading one sector; out receives length bytes (at most 512).
    void execIDEPassThrough(HANDLE handle, const ataRegisters& registers, BYTE* out, DWORD length);

private:
    // A SMART function reading one sector through the drive-command
    // interface; out receives length bytes of it from start.
    void readSMARTSector(const scsiDevice& device, BYTE features, BYTE sectorNumber, BYTE* out, std::size_t start,
                         std::size_t length);
};
