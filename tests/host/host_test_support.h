// Helpers of the host suite: a provider plug-in driven by a test, and short
// ways to build and commit instances.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

#include "host/host.h"
#include "hostapi/hostapi.h"

namespace varnok::test {

// The context a plug-in passes to the namespace's GetClass.
inline NQRVHLX20::TCIMContext pluginContext() {
    NQRVHLX20::TCIMContext context;
    context[NQRVHLX20::TCIMSchemaHelper::kContextName] = NQRVHLX20::TCIMValue(NQRVHLX20::TCIMSchemaHelper::kPluginNSPName);
    return context;
}

// A plug-in whose query handler the test supplies. It registers itself with
// the current host's plug-in manager on construction; from then on the host
// owns it and ends it with Release.
class TestProvider : public NQRVHLX20::IPluginCallbacks, public NQRVHLX20::IPluginBasicQueryCallbacks {
public:
    // Gets the namespace and the name of the first class asked for.
    typedef std::function<void(const boost::shared_ptr<NQRVHLX20::ICIMNamespace>&, const std::string&)> Handler;

    explicit TestProvider(Handler handler, bool* released = nullptr)
        : m_handler(std::move(handler)), m_released(released) {
        boost::shared_ptr<NQRVHLX20::TPluginManagerNamespace> manager =
            boost::dynamic_pointer_cast<NQRVHLX20::TPluginManagerNamespace>(NQRVHLX20::TRootObject::GetPluginManager());
        if (manager)
            provider = manager->RegisterPlugin(this);
    }

    int GetStatus() override { return 0; }
    std::string GetName() override { return "Test Provider"; }
    std::string GetVersion() override { return "0.1"; }
    std::string GetSecondVersion() override { return "0.1"; }
    void Release() override {
        if (m_released)
            *m_released = true;
        delete this;
    }
    void Notify1() override {}
    void Notify2() override {}

    void ProvideInstances(boost::shared_ptr<NQRVHLX20::ICIMNamespace> cimNamespace,
                          const std::vector<boost::shared_ptr<NQRVHLX20::ICIMClass> >& classes) override {
        const std::string name = classes.at(0)->GetName(NQRVHLX20::TCIMContext());
        asked.push_back(name);
        if (m_handler)
            m_handler(cimNamespace, name);
    }

    NQRVHLX20::TPluginManagerProvider provider;
    std::vector<std::string> asked;  // first class name of every query, in order

private:
    Handler m_handler;
    bool* m_released;
};

typedef std::vector<std::pair<std::string, NQRVHLX20::TCIMValue> > PropertyList;

inline boost::shared_ptr<NQRVHLX20::ICIMInstance> makeInstance(NQRVHLX20::ICIMNamespace& cimNamespace,
                                                                const std::string& className,
                                                                const PropertyList& properties) {
    boost::shared_ptr<NQRVHLX20::ICIMClass> cimClass = cimNamespace.GetClass(className, pluginContext());
    boost::shared_ptr<NQRVHLX20::ICIMInstance> instance = cimClass->CreateInstance(NQRVHLX20::TCIMContext());
    for (const auto& [name, value] : properties)
        instance->SetProperty(name, value, NQRVHLX20::TCIMContext());
    return instance;
}

inline void commitInstance(NQRVHLX20::ICIMNamespace& cimNamespace, const std::string& className,
                           const PropertyList& properties) {
    makeInstance(cimNamespace, className, properties)->Commit(NQRVHLX20::TCIMContext());
}

// The text of one property of a returned instance, or "<unset>".
inline std::string textOf(const host::InstanceView& view, const std::string& name) {
    const NQRVHLX20::TCIMValue* value = view.find(name);
    return value ? static_cast<std::string>(*value) : std::string("<unset>");
}

}  // namespace varnok::test
