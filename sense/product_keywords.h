// Product identifications that the host's class definitions add to the tape
// families: the values of every ProductKeywords qualifier on a property
// declaration of the raw page class. A device of the driver pass whose
// lower-cased product identification holds one of them has its pages read as
// a device of a family is; only the family table yields vendor page classes.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "device/scsi_device.h"
#include "hostapi/hostapi.h"

namespace varnok::sense {

// Lower-cased, none empty.
typedef std::vector<std::string> productKeywordList;

// The keywords as the host's raw page class carries them now. A qualifier
// whose value is not a list of non-empty strings is left out, with a level-1
// line; no class, or no such qualifier, gives none.
productKeywordList readProductKeywords(const boost::shared_ptr<NQRVHLX20::ICIMNamespace>& cimNamespace);

// Whether the device's lower-cased product identification holds one of them.
bool namesListedProduct(const scsiDevice& device, const productKeywordList& keywords);

}  // namespace varnok::sense
