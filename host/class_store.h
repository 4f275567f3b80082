// The class store: CIM classes with their property declarations and
// qualifiers (kept in written order), found by name without regard to case.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "hostapi/cim_interfaces.h"
#include "hostapi/cim_value.h"

namespace varnok::host {

// ASCII lower case, for the case-insensitive names CIM uses.
std::string foldCase(const std::string& name);
// The same comparisons without making a folded copy.
bool sameName(std::string_view a, std::string_view b);
struct NameLess {
    typedef void is_transparent;
    bool operator()(std::string_view a, std::string_view b) const;
};
struct NameHash {
    std::size_t operator()(std::string_view name) const;
};
struct NameEqual {
    bool operator()(std::string_view a, std::string_view b) const { return sameName(a, b); }
};

struct QualifierData {
    std::string name;
    NQRVHLX20::TCIMValue value;
};

struct PropertyData {
    std::string name;
    NQRVHLX20::TCIMType type;
    std::string referenceClass;  // for references: the class referred to
    std::vector<QualifierData> qualifiers;
    bool isKey = false;

    // The host's qualifier object of each entry of qualifiers, made on the
    // first enumeration (from any thread) and handed out to every later one:
    // a schema of many qualifiers loads without making them all.
    const std::vector<boost::shared_ptr<NQRVHLX20::ICIMQualifier> >& qualifierObjects() const;

private:
    mutable std::once_flag m_qualifierObjectsMade;
    mutable std::vector<boost::shared_ptr<NQRVHLX20::ICIMQualifier> > m_qualifierObjects;
};

// The host's qualifier object for a qualifier of the store (cim_objects.cpp).
boost::shared_ptr<NQRVHLX20::ICIMQualifier> makeQualifierObject(const QualifierData& qualifier);

struct ClassData {
    std::string name;
    ClassData* superclass = nullptr;
    std::vector<QualifierData> qualifiers;
    std::vector<std::shared_ptr<PropertyData> > ownProperties;
    // Superclass first, then declaration order; an override keeps its place.
    std::vector<std::shared_ptr<PropertyData> > properties;
    std::vector<ClassData*> subclasses;

    const PropertyData* findProperty(const std::string& propertyName) const;
    // properties by name, the first of a name; filled when the class is added.
    std::unordered_map<std::string, const PropertyData*, NameHash, NameEqual> propertyByName;
    // This class and every subclass, depth first, in declaration order.
    void collectTree(std::vector<ClassData*>& out);
};

class ClassStore {
public:
    ClassData* find(const std::string& name) const;
    // Takes the class; its superclass (by name) must be in the store already.
    // Returns an error text, empty on success.
    std::string add(std::unique_ptr<ClassData> data, const std::string& superclassName);
    const std::vector<std::unique_ptr<ClassData> >& classes() const { return m_classes; }

    // Qualifier declarations: name -> declared type.
    std::unordered_map<std::string, NQRVHLX20::TCIMType, NameHash, NameEqual> qualifierTypes;

private:
    std::vector<std::unique_ptr<ClassData> > m_classes;
    std::map<std::string, ClassData*, NameLess> m_byName;
};

}  // namespace varnok::host
