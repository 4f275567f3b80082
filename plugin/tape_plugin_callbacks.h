// TTapePluginCallbacks: the collector's one plug-in object. It registers with
// the host, answers the identity calls and serves every query; the collection
// operations of the sense, SMART and association parts are its members,
// inherited from the operation classes of those parts, which know nothing of
// the plug-in object.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "assoc/association_builder.h"
#include "collector/host_calls.h"
#include "hostapi/hostapi.h"
#include "sense/sense_collector.h"
#include "smart/smart_collector.h"

// The two host interfaces come first, in this order: the host holds the
// object by its IPluginCallbacks part. The operation classes add no data and
// no virtual slot.
class TTapePluginCallbacks : public NQRVHLX20::IPluginCallbacks,
                             public NQRVHLX20::IPluginBasicQueryCallbacks,
                             public TSenseCollector,
                             public TSMARTCollector,
                             public TAssociationBuilder {
public:
    TTapePluginCallbacks();
    ~TTapePluginCallbacks() override;

    int GetStatus() override;
    std::string GetName() override;
    std::string GetVersion() override;
    std::string GetSecondVersion() override;
    void Release() override;
    void Notify1() override;
    void Notify2() override;

    void ProvideInstances(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace,
                          const cimClassList& classes) override;

private:
    NQRVHLX20::TPluginManagerProvider m_provider;
};
