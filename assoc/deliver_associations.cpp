// Association instances: the host's device instances paired with the
// collector's data instances by a key of one occurring inside the other's.
#include <string>
#include <vector>

#include "assoc/association_builder.h"
#include "collector/host_calls.h"
#include "collector/served_classes.h"

using namespace NQRVHLX20;
using varnok::collector::associationSection;
using varnok::collector::hostClass;
using varnok::collector::kAssociationSections;
using varnok::collector::newInstance;

namespace {

typedef std::vector<boost::shared_ptr<ICIMInstance> > instanceList;

// The instances the host holds of className; none, with a level-1 line, when
// the host knows no such class.
instanceList enumerateClass(const boost::shared_ptr<ICIMNamespace>& cimNamespace, const char* className,
                            const TCIMContext& callContext) {
    instanceList instances;
    boost::shared_ptr<ICIMClass> cimClass = hostClass(cimNamespace, className, callContext, "none of it is paired");
    if (cimClass)
        cimClass->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(&instances), true, TCIMContext());
    return instances;
}

// Whether the key's value has a text the pairing can use: text, an integer
// (its decimal digits) or a truth value ("true", "false").
bool hasKeyText(const TCIMValue& value) {
    if (value.IsNull() || value.IsArray())
        return false;
    const ECIMType type = value.GetType().GetType();
    return type == eCIMString || type == eCIMBoolean || value.IsInteger();
}

// The key as text, as the host converts the value. An instance without the
// key property, or whose key is null or of another kind, counts as having an
// empty key: it is paired with nothing.
std::string readKey(const boost::shared_ptr<ICIMInstance>& instance, const char* keyName) {
    try {
        boost::shared_ptr<ICIMProperty> property = instance->GetProperty(keyName, TCIMContext());
        if (!property)
            return std::string();
        TCIMValue value = property->GetValue(TCIMContext());
        if (!hasKeyText(value))
            return std::string();
        return static_cast<std::string>(value);
    } catch (const THLXException& error) {
        if (error.GetStatus() != HLX_E_NO_SUCH_PROPERTY)
            throw;
        return std::string();
    }
}

}  // namespace

void TAssociationBuilder::deliverAssociations(boost::shared_ptr<ICIMNamespace> cimNamespace,
                                              const cimClassList& classes) {
    const TCIMContext callContext = varnok::collector::pluginCallContext();
    const std::string requested = classes[0]->GetName(TCIMContext());

    const associationSection* section = nullptr;
    for (const associationSection& candidate : kAssociationSections)
        if (requested == candidate.associationClass)
            section = &candidate;
    if (section == nullptr)
        return;

    instanceList inner, outer;
    if (section->innerListFirst) {
        inner = enumerateClass(cimNamespace, section->innerClass, callContext);
        outer = enumerateClass(cimNamespace, section->outerClass, callContext);
    } else {
        outer = enumerateClass(cimNamespace, section->outerClass, callContext);
        inner = enumerateClass(cimNamespace, section->innerClass, callContext);
    }

    for (const boost::shared_ptr<ICIMInstance>& outerInstance : outer) {
        const std::string outerKey = readKey(outerInstance, section->outerKey);
        for (const boost::shared_ptr<ICIMInstance>& innerInstance : inner) {
            const std::string innerKey = readKey(innerInstance, section->innerKey);
            if (innerKey.empty() || outerKey.find(innerKey) == std::string::npos)
                continue;

            boost::shared_ptr<ICIMInstance> association =
                newInstance(cimNamespace, section->associationClass, callContext);
            if (!association)
                continue;
            association->SetProperty(section->innerReference,
                                     TCIMValue(innerInstance->GetReference(TCIMContext())), TCIMContext());
            association->SetProperty(section->outerReference,
                                     TCIMValue(outerInstance->GetReference(TCIMContext())), TCIMContext());
            association->Commit(TCIMContext());
        }
    }
}
