// The walk over the qualifiers of a class's property declarations that a
// steering qualifier is read by (ProductKeywords, SmartBusTypes): the host
// enumerates the declarations, then each declaration's qualifiers, and every
// qualifier of the name asked for is handed over with its declaration.
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "hostapi/hostapi.h"

namespace varnok::collector {

// Calls take(declaration, value) for each qualifier named qualifierName (as
// written, case and all) on a property declaration of cimClass, in the order
// the host enumerates them.
template <class Take>
void forEachPropertyQualifier(const boost::shared_ptr<NQRVHLX20::ICIMClass>& cimClass, const char* qualifierName,
                              Take take) {
    using namespace NQRVHLX20;
    std::vector<boost::shared_ptr<ICIMPropertyDecl> > declarations;
    cimClass->EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(&declarations), TCIMContext());
    std::vector<boost::shared_ptr<ICIMQualifier> > qualifiers;  // of one declaration at a time
    for (const boost::shared_ptr<ICIMPropertyDecl>& declaration : declarations) {
        qualifiers.clear();
        declaration->EnumerateQualifiers(TAddToVectorCallback<ICIMQualifier>(&qualifiers), TCIMContext());
        for (const boost::shared_ptr<ICIMQualifier>& qualifier : qualifiers)
            if (qualifier->GetName(TCIMContext()) == qualifierName)
                take(declaration, qualifier->GetValue(TCIMContext()));
    }
}

}  // namespace varnok::collector
