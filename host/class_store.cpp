#include "host/class_store.h"

#include <cstdint>
#include <cstring>

namespace varnok::host {

std::string foldCase(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    if (a == b)  // a name mostly comes spelt as declared
        return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i]))
            return false;
    return true;
}

bool NameLess::operator()(std::string_view a, std::string_view b) const {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = static_cast<unsigned char>(folded(a[i]));
        const unsigned char y = static_cast<unsigned char>(folded(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

std::size_t NameHash::operator()(std::string_view name) const {
    // FNV-1a over eight bytes at a time with bit 5 of every byte set: names
    // that differ only in the case of letters hash alike (other bytes may
    // collide, which the comparison sorts out).
    constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;
    std::uint64_t hash = 14695981039346656037ull;
    std::size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, name.data() + at, 8);
        hash = (hash ^ (word | kCaseBits)) * 1099511628211ull;
        hash ^= hash >> 29;
    }
    for (; at < name.size(); ++at)
        hash = (hash ^ (static_cast<unsigned char>(name[at]) | 0x20u)) * 1099511628211ull;
    return static_cast<std::size_t>(hash);
}

const std::vector<boost::shared_ptr<NQRVHLX20::ICIMQualifier> >& PropertyData::qualifierObjects() const {
    std::call_once(m_qualifierObjectsMade, [this] {
        m_qualifierObjects.reserve(qualifiers.size());
        for (const QualifierData& qualifier : qualifiers)
            m_qualifierObjects.push_back(makeQualifierObject(qualifier));
    });
    return m_qualifierObjects;
}

const PropertyData* ClassData::findProperty(const std::string& propertyName) const {
    const auto found = propertyByName.find(propertyName);
    return found == propertyByName.end() ? nullptr : found->second;
}

void ClassData::collectTree(std::vector<ClassData*>& out) {
    // An explicit stack: a chain of subclasses may be as deep as a MOF file
    // is long. Subclasses go on it last first, so they come off in order.
    std::vector<ClassData*> pending{this};
    while (!pending.empty()) {
        ClassData* next = pending.back();
        pending.pop_back();
        out.push_back(next);
        pending.insert(pending.end(), next->subclasses.rbegin(), next->subclasses.rend());
    }
}

ClassData* ClassStore::find(const std::string& name) const {
    auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : found->second;
}

std::string ClassStore::add(std::unique_ptr<ClassData> data, const std::string& superclassName) {
    if (find(data->name))
        return "class " + data->name + " is already defined";
    if (!superclassName.empty()) {
        data->superclass = find(superclassName);
        if (!data->superclass)
            return "superclass " + superclassName + " of " + data->name + " is not defined";
        data->properties = data->superclass->properties;
    }
    // Name -> place in the property list, so that a class of many properties
    // is not read in time quadratic in their number.
    std::unordered_map<std::string_view, std::size_t, NameHash, NameEqual> places;
    places.reserve(data->properties.size() + data->ownProperties.size());
    for (std::size_t i = 0; i < data->properties.size(); ++i)
        places.emplace(data->properties[i]->name, i);
    for (const auto& property : data->ownProperties) {
        const auto [place, added] = places.emplace(property->name, data->properties.size());
        if (added)
            data->properties.push_back(property);
        else
            data->properties[place->second] = property;
    }
    data->propertyByName.reserve(data->properties.size());
    for (const auto& property : data->properties)
        data->propertyByName.emplace(property->name, property.get());
    ClassData* added = data.get();
    m_byName[added->name] = added;
    m_classes.push_back(std::move(data));
    if (added->superclass)
        added->superclass->subclasses.push_back(added);
    return std::string();
}

}  // namespace varnok::host
