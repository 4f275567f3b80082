// The page store: keeps each page read from a device twice, as its bytes and
// as one 8-bit CIM value per byte. A page longer than the command's data
// buffer cannot have been read whole and stops the query.
#include <memory>
#include <string>

#include "sense/sense_collector.h"
#include "sense/sense_support.h"

using namespace NQRVHLX20;
using varnok::collector::coreLog;

namespace {

const int kLargestPage = 65535;

}  // namespace

void TSenseCollector::storeLogPage(scsiLogSense& pageReader, rawPageList& rawPages, pageValueLists& pageValues) {
    const int length = pageReader.getPageLength();
    if (length > kLargestPage) {
        coreLog(0, "Error length of sense page is larger than allocated buffer");
        throw THLXException(HLX_E_BUFFER_OVERFLOW);
    }
    const BYTE* page = pageReader.getPageData();
    rawPages.push_back(std::make_shared<const std::vector<BYTE> >(page, page + length));
    pageValues.push_back(convertPageToValues(page, length));
}

pageValueList TSenseCollector::convertPageToValues(const BYTE* page, int length) {
    coreLog(3, "Processing page " + std::to_string(length > 0 ? static_cast<unsigned>(page[0]) : 0u) + "\n" +
                   "Length is " + std::to_string(length) + "\n" + "Vector size needed: " +
                   std::to_string(static_cast<std::size_t>(length) * sizeof(TCIMValue)) + "\n\n");

    pageValueList values;
    if (length < 1)
        return values;
    values.reserve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        values.emplace_back(static_cast<std::uint8_t>(page[i]));
    return values;
}
