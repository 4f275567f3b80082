// The plug-in side of the host: the callbacks a plug-in registers, and the
// plug-in manager that registers them.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "hostapi/cim_interfaces.h"

namespace NQRVHLX20 {

class IPluginCallbacks {
public:
    virtual ~IPluginCallbacks() {}                 // 0
    virtual int GetStatus() = 0;                   // 1
    virtual std::string GetName() = 0;             // 2
    virtual std::string GetVersion() = 0;          // 3
    virtual std::string GetSecondVersion() = 0;    // 4
    virtual void Release() = 0;                    // 5
    virtual void Notify1() = 0;                    // 6
    virtual void Notify2() = 0;                    // 7
};

// The second base of a plug-in object: the host casts to it from the
// IPluginCallbacks it registered (dynamic_cast), and the callee destroys
// the namespace pointer passed by value.
class IPluginBasicQueryCallbacks {
public:
    virtual ~IPluginBasicQueryCallbacks() {}       // 0
    virtual void ProvideInstances(boost::shared_ptr<ICIMNamespace> cimNamespace,
                                  const std::vector<boost::shared_ptr<ICIMClass> >& classes) = 0;  // 1
};

// The handle RegisterPlugin hands back; it names the registration. Under
// MSVC it is returned through a hidden result pointer into the collector's
// storage: the host's handle must be these 4 bytes.
class TPluginManagerProvider {
public:
    TPluginManagerProvider() = default;
    explicit TPluginManagerProvider(unsigned id) : m_id(id) {}
    unsigned GetId() const { return m_id; }
    bool IsValid() const { return m_id != 0; }

private:
    unsigned m_id = 0;
};

// The namespace of the plug-in manager (TRootObject::GetPluginManager()).
class TPluginManagerNamespace : public ICIMNamespace {
public:
    virtual TPluginManagerProvider RegisterPlugin(IPluginCallbacks* plugin) = 0;
};

}  // namespace NQRVHLX20
