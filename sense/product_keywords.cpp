// Reading the ProductKeywords qualifiers of the raw page class, and matching
// a device's product identification against their values.
#include "sense/product_keywords.h"

#include <algorithm>

#include "collector/property_qualifiers.h"
#include "sense/sense_support.h"

using namespace NQRVHLX20;
using varnok::collector::forEachPropertyQualifier;

namespace varnok::sense {

namespace {

const char kQualifierName[] = "ProductKeywords";

// The lower-cased values of a list of non-empty strings; false for any other
// value. An empty list, whatever its element type, names nothing.
bool keywordsOf(const TCIMValue& value, productKeywordList& keywords) {
    if (!value.IsArray())
        return false;
    if (value.GetArray().empty())
        return true;
    if (value.GetType().GetType() != eCIMString)
        return false;
    productKeywordList found;
    for (const TCIMValue& element : value.GetArray()) {
        if (element.IsNull() || element.GetType().GetType() != eCIMString || element.GetString().empty())
            return false;
        found.push_back(lowerCase(element.GetString()));
    }
    keywords.insert(keywords.end(), found.begin(), found.end());
    return true;
}

}  // namespace

productKeywordList readProductKeywords(const boost::shared_ptr<ICIMNamespace>& cimNamespace) {
    productKeywordList keywords;
    const boost::shared_ptr<ICIMClass> rawClass = cimNamespace->GetClass(kRawPageClass, pluginCallContext());
    if (!rawClass)
        return keywords;  // delivery says so when it needs the class
    forEachPropertyQualifier(rawClass, kQualifierName,
                             [&](const boost::shared_ptr<ICIMPropertyDecl>& declaration, const TCIMValue& value) {
                                 if (!keywordsOf(value, keywords))
                                     coreLog(1, std::string(kQualifierName) + " on " + kRawPageClass + "." +
                                                    declaration->GetName(TCIMContext()) +
                                                    " is not a list of non-empty strings; its product "
                                                    "identifications are ignored");
                             });
    return keywords;
}

bool namesListedProduct(const scsiDevice& device, const productKeywordList& keywords) {
    const std::string product = lowerCase(device.product);
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](const std::string& keyword) { return contains(product, keyword.c_str()); });
}

}  // namespace varnok::sense
