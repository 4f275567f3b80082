// scsiLogSense: LOG SENSE (4Dh) for the list of supported pages and for one page.
#pragma once

#include <vector>

#include "device/scsi_pass_through.h"

class scsiLogSense : public scsiPassThrough {
public:
    scsiLogSense() {}

    // Page codes in the order the device lists them; throws scsiException.
    std::vector<BYTE> getSupportedPages(scsiDevice& device);
    // Reads one page; pageData then points at it. Throws scsiException.
    void getLogPage(scsiDevice& device, BYTE pageCode);
    // Total length of the page at pageData, header included (at most 65539).
    int getPageLength() const;
    const BYTE* getPageData() const { return pageData; }

private:
    const BYTE* pageData = nullptr;
};
