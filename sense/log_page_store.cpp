// The page store: keeps a copy of each page read from a device, and logs the
// size of the value list the page becomes (its values are made from the copy
// when raw page instances are built). A page longer than the command's data
// buffer cannot have been read whole and stops the query.
#include <memory>
#include <string>

#include "sense/sense_collector.h"
#include "sense/sense_support.h"

using namespace NQRVHLX20;
using varnok::collector::coreLog;

namespace {

const int kLargestPage = 65535;

void logValueListSize(const BYTE* page, int length) {
    coreLog(3, "Processing page " + std::to_string(length > 0 ? static_cast<unsigned>(page[0]) : 0u) + "\n" +
                   "Length is " + std::to_string(length) + "\n" + "Vector size needed: " +
                   std::to_string(static_cast<std::size_t>(length) * sizeof(TCIMValue)) + "\n\n");
}

}  // namespace

void TSenseCollector::storeLogPage(scsiLogSense& pageReader, rawPageList& rawPages) {
    const int length = pageReader.getPageLength();
    if (length > kLargestPage) {
        coreLog(0, "Error length of sense page is larger than allocated buffer");
        throw THLXException(HLX_E_BUFFER_OVERFLOW);
    }
    const BYTE* page = pageReader.getPageData();
    rawPages.push_back(std::make_shared<const std::vector<BYTE> >(page, page + length));
    logValueListSize(page, length);
}

pageValueList TSenseCollector::convertPageToValues(const BYTE* page, int length) {
    logValueListSize(page, length);
    if (length < 1)
        return pageValueList();
    return pageBytesToValues(page, static_cast<std::size_t>(length));
}
