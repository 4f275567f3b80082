// The plug-in object: registration, identity and the dispatch of host queries.
#include "plugin/tape_plugin_callbacks.h"

#include <boost/pointer_cast.hpp>

#include "collector/served_classes.h"

using namespace NQRVHLX20;

TTapePluginCallbacks::TTapePluginCallbacks() {
    boost::shared_ptr<ICIMNamespace> manager = TRootObject::GetPluginManager();
    boost::shared_ptr<TPluginManagerNamespace> pluginManager =
        boost::dynamic_pointer_cast<TPluginManagerNamespace>(manager);
    // A host without a plug-in manager reports the null pointer through its
    // assertion hook on this dereference.
    m_provider = pluginManager->RegisterPlugin(static_cast<IPluginCallbacks*>(this));
}

TTapePluginCallbacks::~TTapePluginCallbacks() {}

int TTapePluginCallbacks::GetStatus() { return 0; }

std::string TTapePluginCallbacks::GetName() { return "Varnok Collector"; }

// The build's version, major and minor ("1.0").
std::string TTapePluginCallbacks::GetVersion() { return VARNOK_VERSION_TEXT; }

std::string TTapePluginCallbacks::GetSecondVersion() { return VARNOK_VERSION_TEXT; }

void TTapePluginCallbacks::Release() { delete this; }

void TTapePluginCallbacks::Notify1() {}

void TTapePluginCallbacks::Notify2() {}

void TTapePluginCallbacks::ProvideInstances(boost::shared_ptr<ICIMNamespace> cimNamespace,
                                            const cimClassList& classes) {
    // A query always names its class; without one there is nothing to serve.
    if (classes.empty())
        return;

    // The association class names, the name read afresh for each comparison.
    const boost::shared_ptr<ICIMClass>& requested = classes[0];
    for (const varnok::collector::associationSection& section : varnok::collector::kAssociationSections) {
        if (requested->GetName(TCIMContext()) == section.associationClass) {
            deliverAssociations(cimNamespace, classes);
            return;
        }
    }
    collectSCSISenseData(cimNamespace, classes);
    collectIDESMARTData(cimNamespace, classes);
}
