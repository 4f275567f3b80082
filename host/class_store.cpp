#include "host/class_store.h"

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

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i]))
            return false;
    return true;
}

bool NameLess::operator()(const std::string& a, const std::string& b) const {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = static_cast<unsigned char>(folded(a[i]));
        const unsigned char y = static_cast<unsigned char>(folded(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

std::size_t NameHash::operator()(const std::string& name) const {
    std::size_t hash = 14695981039346656037ull;  // FNV-1a over the folded bytes
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(folded(c))) * 1099511628211ull;
    return hash;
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
    std::map<std::string, std::size_t, NameLess> places;
    for (std::size_t i = 0; i < data->properties.size(); ++i)
        places.emplace(data->properties[i]->name, i);
    for (const auto& property : data->ownProperties) {
        const auto [place, added] = places.emplace(property->name, data->properties.size());
        if (added)
            data->properties.push_back(property);
        else
            data->properties[place->second] = property;
    }
    for (const auto& property : data->properties) {
        data->propertyByName.emplace(property->name, property.get());
        // Shared with the superclass when inherited: made once.
        if (property->qualifierObjects.size() != property->qualifiers.size()) {
            property->qualifierObjects.clear();
            for (const QualifierData& qualifier : property->qualifiers)
                property->qualifierObjects.push_back(makeQualifierObject(qualifier));
        }
    }
    ClassData* added = data.get();
    m_byName[added->name] = added;
    m_classes.push_back(std::move(data));
    if (added->superclass)
        added->superclass->subclasses.push_back(added);
    return std::string();
}

}  // namespace varnok::host
