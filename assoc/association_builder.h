// TAssociationBuilder: the association instances of one query, pairing the
// host's device instances with the collector's data instances. It uses no
// data of its own; the plug-in object inherits it.
#pragma once

#include <boost/shared_ptr.hpp>

#include "collector/host_calls.h"
#include "hostapi/hostapi.h"

class TAssociationBuilder {
public:
    void deliverAssociations(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace, const cimClassList& classes);
};
