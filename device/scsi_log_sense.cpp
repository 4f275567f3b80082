// scsiLogSense: LOG SENSE with page control 01b (cumulative values), all
// parameters, allocation length 65535.
#include "device/scsi_log_sense.h"

#include <cstring>

#include "device/scsi_exception.h"
#include "wire/scsi.h"

namespace {

namespace scsi = varnok::wire::scsi;

constexpr BYTE kCumulative = scsi::kPageControlCumulative << 6;
const BYTE kLogSenseTemplate[scsi::kLogSenseCdbLength] = {scsi::kLogSense, 0x00, kCumulative, 0x00, 0x00,
                                                          0x00,            0x00, 0xFF,        0xFF, 0x00};

}  // namespace

std::vector<BYTE> scsiLogSense::getSupportedPages(scsiDevice& device) {
    std::vector<BYTE> pages;
    if (execSCSICommand(device, kLogSenseTemplate, sizeof kLogSenseTemplate) == -1) throw scsiException();
    pageData = getDataBuffer();
    // Page 00h: one page code per byte after the header; the count is the
    // low byte of the page length.
    const BYTE count = pageData[3];
    pages.assign(pageData + kLogPageHeaderLength, pageData + kLogPageHeaderLength + count);
    return pages;
}

void scsiLogSense::getLogPage(scsiDevice& device, BYTE pageCode) {
    BYTE cdb[sizeof kLogSenseTemplate];
    std::memcpy(cdb, kLogSenseTemplate, sizeof cdb);
    cdb[scsi::kLogSensePageControl] = static_cast<BYTE>(kCumulative | pageCode);
    if (execSCSICommand(device, cdb, sizeof cdb) != 0) throw scsiException();
    pageData = getDataBuffer();
}
