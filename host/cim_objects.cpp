// The CIM objects of the reference host: classes, property declarations,
// qualifiers, instances and their properties, and the namespace.
#include <sstream>

#include "host/host_core.h"

using namespace NQRVHLX20;

namespace varnok::host {
namespace {

// Presents the host's class store and instances to plug-ins through the CIM interfaces. A
// namespace lookup yields a class object, which creates instances; an instance hands out property
// objects and passes itself to the core on commit. The class, declaration, qualifier and property
// objects are thin views that hold no values of their own. Values live in the instance, in a list
// guarded by its mutex, and both ways of setting one end in the same type check. The views borrow
// the core and the schema data by reference, so those must outlive them.
class HostQualifier : public ICIMQualifier {
public:
    explicit HostQualifier(const QualifierData& data) : m_data(data) {}
    std::string GetName(TCIMContext) override { return m_data.name; }
    TCIMValue GetValue(TCIMContext) override { return m_data.value; }

private:
    const QualifierData& m_data;
};

class HostPropertyDecl : public ICIMPropertyDecl {
public:
    // Shares ownership of the property data, so the declaration object stays usable for as long as
    // a caller keeps it.
    explicit HostPropertyDecl(std::shared_ptr<PropertyData> data) : m_data(std::move(data)) {}
    void EnumerateQualifiers(TCIMEnumCallback<ICIMQualifier> callback, TCIMContext) override {
        for (const boost::shared_ptr<ICIMQualifier>& qualifier : m_data->qualifierObjects())
            if (!callback(qualifier))
                return;
    }
    std::string GetName(TCIMContext) override { return m_data->name; }

private:
    std::shared_ptr<PropertyData> m_data;
};

class HostClass : public ICIMClass {
public:
    HostClass(HostCore& core, ClassData& data) : m_core(core), m_data(data) {}
    std::string GetName(TCIMContext) override { return m_data.name; }
    void EnumeratePropertyDecls(TCIMEnumCallback<ICIMPropertyDecl> callback, TCIMContext) override {
        for (const auto& property : m_data.properties)
            if (!callback(boost::shared_ptr<ICIMPropertyDecl>(boost::make_shared<HostPropertyDecl>(property))))
                return;
    }
    boost::shared_ptr<ICIMInstance> CreateInstance(TCIMContext) override {
        return boost::shared_ptr<ICIMInstance>(boost::make_shared<HostInstance>(m_data));
    }
    void EnumerateInstances(TCIMEnumCallback<ICIMInstance> callback, bool deep, TCIMContext) override {
        InstanceList found;
        m_core.enumerateInto(m_data, deep, found);
        // Each goes to the callback off the front of the list, so that the
        // list shrinks as the caller's own list of them grows.
        while (!found.empty()) {
            boost::shared_ptr<ICIMInstance> instance(std::move(found.front()));
            found.pop_front();
            if (!callback(instance))
                return;
        }
    }

private:
    HostCore& m_core;
    ClassData& m_data;
};

class HostProperty : public ICIMProperty {
public:
    HostProperty(boost::shared_ptr<HostInstance> instance, const PropertyData& declaration)
        : m_instance(std::move(instance)), m_declaration(declaration) {}
    TCIMType GetType(TCIMContext) override { return m_declaration.type; }
    TCIMValue GetValue(TCIMContext) override { return m_instance->valueOf(m_declaration); }
    void SetValue(const TCIMValue& value, TCIMContext) override { m_instance->setChecked(m_declaration, value); }

private:
    // Keeps the instance alive while a caller holds only the property object.
    boost::shared_ptr<HostInstance> m_instance;
    // Must be the very object the class holds, not a copy: the instance finds its values by the
    // address of the declaration.
    const PropertyData& m_declaration;
};

class HostNamespace : public ICIMNamespace {
public:
    explicit HostNamespace(HostCore& core) : m_core(core) {}
    // An unknown class gives a null class object, as a host does.
    boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TCIMContext) override {
        ClassData* data = m_core.store.find(name);
        return data ? m_core.classObject(*data) : boost::shared_ptr<ICIMClass>();
    }

private:
    HostCore& m_core;
};

// Null fits every declared type. Otherwise array and scalar never mix, and the basic type must
// match exactly, with no widening: a uint16 value is refused for a uint8 property.
bool valueFits(const TCIMType& declared, const TCIMValue& value) {
    if (value.IsNull())
        return true;
    if (declared.IsArray() != value.IsArray())
        return false;
    if (declared.IsArray()) {
        for (const TCIMValue& element : value.GetArray())
            if (element.IsArray() || element.GetType().GetType() != declared.GetType())
                return false;
        // An empty array has no elements to contradict the declaration, so it passes whatever
        // element type it carries.
        return value.GetType().GetType() == declared.GetType() || value.GetArray().empty();
    }
    return value.GetType().GetType() == declared.GetType();
}

// Puts a backslash before quotes and backslashes so that a key value cannot end its own quoting:
// a"b becomes "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

boost::shared_ptr<ICIMQualifier> makeQualifierObject(const QualifierData& qualifier) {
    return boost::make_shared<HostQualifier>(qualifier);
}

boost::shared_ptr<ICIMNamespace> makeDataNamespace(HostCore& core) {
    return boost::shared_ptr<ICIMNamespace>(new HostNamespace(core));
}

// Each call makes a new wrapper, so two class objects for one class differ as pointers; compare
// names instead.
boost::shared_ptr<ICIMClass> HostCore::classObject(ClassData& data) {
    return boost::shared_ptr<ICIMClass>(boost::make_shared<HostClass>(*this, data));
}

void HostInstance::Commit(TCIMContext) {
    compact();
    m_class.host->commit(shared_from_this());
}

TCIMReference HostInstance::GetReference(TCIMContext) { return TCIMReference(path()); }

boost::shared_ptr<ICIMClass> HostInstance::GetClass(TCIMContext) { return m_class.host->classObject(m_class); }

boost::shared_ptr<ICIMProperty> HostInstance::GetProperty(const std::string& name, TCIMContext) {
    const PropertyData* declaration = m_class.findProperty(name);
    if (!declaration)
        throw THLXException(HLX_E_NO_SUCH_PROPERTY, m_class.name + " declares no property " + name);
    return boost::shared_ptr<ICIMProperty>(boost::make_shared<HostProperty>(shared_from_this(), *declaration));
}

void HostInstance::SetProperty(const std::string& name, const TCIMValue& value, TCIMContext) {
    const std::optional<std::size_t> slot = slotNamed(name);
    if (!slot)
        throw THLXException(HLX_E_NO_SUCH_PROPERTY, m_class.name + " declares no property " + name);
    setAt(*slot, value);
}

void HostInstance::setChecked(const PropertyData& declaration, const TCIMValue& value) {
    setAt(slotOf(declaration), value);
}

void HostInstance::setAt(std::size_t slot, const TCIMValue& value) {
    const PropertyData& declaration = *m_class.properties[slot];
    if (!valueFits(declaration.type, value))
        throw THLXException(HLX_E_TYPE_MISMATCH, m_class.name + "." + declaration.name + " is " +
                                                     declaration.type.GetName() + ", the value is " +
                                                     value.GetType().GetName());
    std::lock_guard<std::mutex> guard(lock());
    m_values.set(slot, value);
}

std::size_t HostInstance::slotOf(const PropertyData& declaration) const {
    for (std::size_t slot = 0; slot < m_class.properties.size(); ++slot)
        if (m_class.properties[slot].get() == &declaration)
            return slot;
    throw THLXException(HLX_E_NO_SUCH_PROPERTY, m_class.name + " declares no property " + declaration.name);
}

std::mutex& HostInstance::lock() const { return m_class.host->instanceLock(this); }

TCIMValue HostInstance::valueOf(const PropertyData& declaration) const {
    const std::size_t slot = slotOf(declaration);
    std::lock_guard<std::mutex> guard(lock());
    return m_values.value(slot);
}

void HostInstance::compact() {
    std::lock_guard<std::mutex> guard(lock());
    m_values.compact();
}

std::string HostInstance::path() const {
    std::string keys;
    for (const auto& property : m_class.properties) {
        if (!property->isKey)
            continue;
        const TCIMValue value = valueOf(*property);
        if (value.IsNull())
            continue;
        if (!keys.empty())
            keys += ",";
        keys += property->name + "=";
        const ECIMType type = value.GetType().GetType();
        if (value.IsArray())
            keys += quoted("array");
        else if (type == eCIMString || type == eCIMReference || type == eCIMDateTime)
            keys += quoted(static_cast<std::string>(value));
        else if (type == eCIMBoolean)
            keys += value.GetBool() ? "TRUE" : "FALSE";
        else
            keys += static_cast<std::string>(value);
    }
    return keys.empty() ? m_class.name : m_class.name + "." + keys;
}

std::vector<std::pair<std::string, TCIMValue> > HostInstance::properties() const {
    std::lock_guard<std::mutex> guard(lock());
    std::vector<std::pair<std::string, TCIMValue> > out;
    m_values.forEach([&](std::size_t slot, TCIMValue value) {
        out.emplace_back(m_class.properties[slot]->name, std::move(value));
    });
    return out;
}

const TCIMValue* HostInstance::find(const std::string& name) const {
    const std::optional<std::size_t> slot = slotNamed(name);
    if (!slot)
        return nullptr;
    std::lock_guard<std::mutex> guard(lock());
    return m_values.find(*slot);
}

std::optional<std::size_t> HostInstance::slotNamed(std::string_view name) const {
    const std::size_t place = m_class.placeOf(name);
    if (place == PropertyIndex::kNone)
        return std::nullopt;
    return place;
}

template <typename Result, typename Read>
Result HostInstance::readNamed(std::string_view name, Result none, Read read) const {
    const std::optional<std::size_t> slot = slotNamed(name);
    if (!slot)
        return none;
    std::lock_guard<std::mutex> guard(lock());
    return read(*slot);
}

TCIMValue HostInstance::value(std::string_view name) const {
    return readNamed(name, TCIMValue(), [this](std::size_t slot) { return m_values.value(slot); });
}

std::optional<std::string> HostInstance::text(std::string_view name) const {
    return readNamed(name, std::optional<std::string>(), [this](std::size_t slot) { return m_values.text(slot); });
}

std::optional<std::uint64_t> HostInstance::integer(std::string_view name) const {
    return readNamed(name, std::optional<std::uint64_t>(),
                     [this](std::size_t slot) { return m_values.integer(slot); });
}

std::vector<std::uint8_t> HostInstance::bytes(std::string_view name) const {
    return readNamed(name, std::vector<std::uint8_t>(), [this](std::size_t slot) {
        std::vector<std::uint8_t> out;
        m_values.bytes(slot, out);
        return out;
    });
}

void HostInstance::forEachProperty(
    const std::function<void(const std::string& name, const TCIMValue& value)>& each) const {
    // Read under the lock, handed out after it: each may look at this
    // instance again, and the lock is one of a few the instances share.
    std::vector<std::pair<std::size_t, TCIMValue> > values;
    {
        std::lock_guard<std::mutex> guard(lock());
        values.reserve(m_class.properties.size());
        m_values.forEach([&](std::size_t slot, TCIMValue value) { values.emplace_back(slot, std::move(value)); });
    }
    for (const auto& [slot, value] : values)
        each(m_class.properties[slot]->name, value);
}

void HostInstance::forEachProperty(
    const std::function<void(const std::string& name, const TCIMValue& value)>& each,
    const std::function<void(const std::string& name, const IntegerElements& elements)>& eachIntegers) const {
    // As above: an integer array's packed bytes are copied out under the
    // lock (its elements are handed out from the copy after it).
    struct Entry {
        std::size_t slot;
        TCIMValue value;
        std::optional<PackedValues::IntegerArray> integers;
        std::size_t offset;  // of the integers' bytes in packed
    };
    std::vector<Entry> entries;
    std::vector<std::uint8_t> packed;
    {
        std::lock_guard<std::mutex> guard(lock());
        entries.reserve(m_class.properties.size());
        m_values.forEach(
            [&](std::size_t slot, TCIMValue value) { entries.push_back(Entry{slot, std::move(value), std::nullopt, 0}); },
            [&](std::size_t slot, const PackedValues::IntegerArray& integers, std::size_t length) {
                entries.push_back(Entry{slot, TCIMValue(), integers, packed.size()});
                packed.insert(packed.end(), integers.bytes, integers.bytes + length);
            });
    }
    for (const Entry& entry : entries) {
        const std::string& name = m_class.properties[entry.slot]->name;
        if (!entry.integers) {
            each(name, entry.value);
            continue;
        }
        const PackedValues::IntegerArray& integers = *entry.integers;
        eachIntegers(name,
                     IntegerElements(integers.type, integers.count, integers.width, packed.data() + entry.offset));
    }
}

}  // namespace varnok::host
