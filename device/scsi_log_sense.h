// scsiLogSense: LOG SENSE (4Dh) for the list of supported pages and for one page.
#pragma once

#include <vector>

#include "device/scsi_pass_through.h"
#include "wire/log_page.h"

// A log page's total length: the 4-byte header and the big-endian page
// length in its bytes 2 and 3 (at most 65539).
constexpr int kLogPageHeaderLength = static_cast<int>(varnok::wire::log::kHeaderLength);
inline int logPageLength(const BYTE* page) { return static_cast<int>(varnok::wire::log::statedLength(page)); }

class scsiLogSense : public scsiPassThrough {
public:
    scsiLogSense() {}

    // Page codes in the order the device lists them; throws scsiException.
    std::vector<BYTE> getSupportedPages(scsiDevice& device);
    // Reads one page; pageData then points at it. Throws scsiException.
    void getLogPage(scsiDevice& device, BYTE pageCode);
    // logPageLength of the page at pageData.
    int getPageLength() const { return logPageLength(pageData); }
    const BYTE* getPageData() const { return pageData; }

private:
    const BYTE* pageData = nullptr;
};
