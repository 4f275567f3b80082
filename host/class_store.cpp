#include "host/class_store.h"

namespace varnok::host {

std::string foldCase(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

const PropertyData* ClassData::findProperty(const std::string& propertyName) const {
    const std::string folded = foldCase(propertyName);
    for (const auto& property : properties)
        if (foldCase(property->name) == folded)
            return property.get();
    return nullptr;
}

void ClassData::collectTree(std::vector<ClassData*>& out) {
    out.push_back(this);
    for (ClassData* subclass : subclasses)
        subclass->collectTree(out);
}

ClassData* ClassStore::find(const std::string& name) const {
    auto found = m_byName.find(foldCase(name));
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
    for (const auto& property : data->ownProperties) {
        bool overridden = false;
        for (auto& inherited : data->properties) {
            if (foldCase(inherited->name) == foldCase(property->name)) {
                inherited = property;
                overridden = true;
            }
        }
        if (!overridden)
            data->properties.push_back(property);
    }
    ClassData* added = data.get();
    m_byName[foldCase(added->name)] = added;
    m_classes.push_back(std::move(data));
    if (added->superclass)
        added->superclass->subclasses.push_back(added);
    return std::string();
}

}  // namespace varnok::host
