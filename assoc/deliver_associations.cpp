// Association instances: the host's device instances paired with the
// collector's data instances by a key of one occurring inside the other's.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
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

// The inner keys by their text, for finding every key that occurs in an
// outer key without comparing it with each of them.
class innerKeyIndex {
public:
    // keys: the inner keys in list order; empty ones pair with nothing.
    void build(const std::vector<std::string>& keys) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].empty())
                continue;
            m_positions[std::string_view(keys[i])].push_back(i);
            if (std::find(m_lengths.begin(), m_lengths.end(), keys[i].size()) == m_lengths.end())
                m_lengths.push_back(keys[i].size());
        }
    }

    // The positions, ascending and each once, of the keys occurring in text.
    const std::vector<std::size_t>& occurringIn(const std::string& text) {
        m_found.clear();
        const std::string_view whole(text);
        for (std::size_t length : m_lengths) {
            for (std::size_t start = 0; start + length <= whole.size(); ++start) {
                const auto match = m_positions.find(whole.substr(start, length));
                if (match != m_positions.end())
                    m_found.insert(m_found.end(), match->second.begin(), match->second.end());
            }
        }
        std::sort(m_found.begin(), m_found.end());
        m_found.erase(std::unique(m_found.begin(), m_found.end()), m_found.end());
        return m_found;
    }

private:
    std::unordered_map<std::string_view, std::vector<std::size_t> > m_positions;  // views of the keys given
    std::vector<std::size_t> m_lengths;
    std::vector<std::size_t> m_found;
};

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

    auto associate = [&](const boost::shared_ptr<ICIMInstance>& outerInstance,
                         const boost::shared_ptr<ICIMInstance>& innerInstance) {
        boost::shared_ptr<ICIMInstance> association = newInstance(cimNamespace, section->associationClass, callContext);
        if (!association)
            return;
        association->SetProperty(section->innerReference, TCIMValue(innerInstance->GetReference(TCIMContext())),
                                 TCIMContext());
        association->SetProperty(section->outerReference, TCIMValue(outerInstance->GetReference(TCIMContext())),
                                 TCIMContext());
        association->Commit(TCIMContext());
    };

    // Each outer instance is paired with every inner instance whose key occurs
    // in its own, in the order of the inner list. The first outer instance
    // reads the inner keys one by one as it goes; from then on they are looked
    // up by the windows of the outer key, so each key is read once and the
    // pairing costs what the keys' lengths cost, not the other list's length.
    std::vector<std::string> innerKeys;
    innerKeyIndex index;
    bool first = true;
    for (const boost::shared_ptr<ICIMInstance>& outerInstance : outer) {
        const std::string outerKey = readKey(outerInstance, section->outerKey);
        if (first) {
            first = false;
            innerKeys.reserve(inner.size());
            for (const boost::shared_ptr<ICIMInstance>& innerInstance : inner) {
                innerKeys.push_back(readKey(innerInstance, section->innerKey));
                const std::string& innerKey = innerKeys.back();
                if (!innerKey.empty() && outerKey.find(innerKey) != std::string::npos)
                    associate(outerInstance, innerInstance);
            }
            index.build(innerKeys);
            continue;
        }
        for (std::size_t match : index.occurringIn(outerKey))
            associate(outerInstance, inner[match]);
    }
}
