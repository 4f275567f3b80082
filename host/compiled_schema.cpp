#include "host/compiled_schema.h"

#include <cstdint>
#include <memory>

#include "host/host.h"
#include "host/mof_parser.h"

using NQRVHLX20::ECIMType;
using NQRVHLX20::TCIMType;
using NQRVHLX20::TCIMValue;

namespace varnok::host {
namespace {

enum ValueKind : std::uint8_t { kNullValue, kBooleanValue, kTextValue, kIntegerValue, kArrayValue };

class Writer {
public:
    void number(std::uint64_t value) {
        do {
            const auto low = static_cast<unsigned char>(value & 0x7F);
            value >>= 7;
            m_out.push_back(static_cast<char>(value ? low | 0x80 : low));
        } while (value);
    }
    void byte(unsigned value) { m_out.push_back(static_cast<char>(value)); }
    void text(std::string_view value) {
        number(value.size());
        m_out.append(value.data(), value.size());
    }
    void value(const TCIMValue& value) {
        if (value.IsArray()) {
            byte(kArrayValue);
            byte(value.GetType().GetType());
            const std::vector<TCIMValue>& elements = value.GetArray();
            number(elements.size());
            for (const TCIMValue& element : elements)
                this->value(element);
            return;
        }
        switch (value.GetType().GetType()) {
        case NQRVHLX20::eCIMNull: byte(kNullValue); return;
        case NQRVHLX20::eCIMBoolean:
            byte(kBooleanValue);
            byte(value.GetBool() ? 1 : 0);
            return;
        case NQRVHLX20::eCIMString:
            byte(kTextValue);
            text(value.GetString());
            return;
        case NQRVHLX20::eCIMDateTime:
        case NQRVHLX20::eCIMReference:
            throw SchemaError("a schema value of type " + value.GetType().GetName() + " has no compiled form");
        default:
            byte(kIntegerValue);
            byte(value.GetType().GetType());
            number(value.GetUInt64());
            return;
        }
    }
    void qualifiers(const std::vector<QualifierData>& list) {
        number(list.size());
        for (const QualifierData& qualifier : list) {
            text(qualifier.name);
            value(qualifier.value);
        }
    }
    void type(const TCIMType& type) {
        byte(type.GetType());
        byte(type.IsArray() ? 1 : 0);
    }
    std::size_t size() const { return m_out.size(); }
    std::string& out() { return m_out; }

private:
    std::string m_out;
};

// Reads a compiled file; every read past its end is an error.
class Reader {
public:
    Reader(std::string_view in, std::size_t at, const std::string* fileName) : m_in(in), m_at(at), m_file(fileName) {}

    std::uint64_t number() {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const unsigned char next = byte();
            if (shift >= 64)
                cut();
            value |= std::uint64_t(next & 0x7F) << shift;
            if (!(next & 0x80))
                return value;
        }
    }
    unsigned char byte() {
        if (m_at >= m_in.size())
            cut();
        return static_cast<unsigned char>(m_in[m_at++]);
    }
    std::string_view text() {
        const std::uint64_t length = number();
        if (length > m_in.size() - m_at)
            cut();
        const std::string_view out = m_in.substr(m_at, static_cast<std::size_t>(length));
        m_at += static_cast<std::size_t>(length);
        return out;
    }
    ECIMType typeTag() { return static_cast<ECIMType>(byte()); }
    TCIMType type() {
        const ECIMType tag = typeTag();
        return TCIMType(tag, byte() != 0);
    }
    TCIMValue value() {
        switch (byte()) {
        case kNullValue: return TCIMValue();
        case kBooleanValue: return TCIMValue(byte() != 0);
        case kTextValue: return TCIMValue(std::string(text()));
        case kIntegerValue: {
            // Only an integer type: a value of another tag made from these
            // bits would take them for the address of its text.
            const ECIMType tag = typeTag();
            if (tag < NQRVHLX20::eCIMUInt8 || tag > NQRVHLX20::eCIMSInt64)
                damaged();
            return TCIMValue::FromInteger(tag, number());
        }
        case kArrayValue: {
            const TCIMType elementType(typeTag());
            std::vector<TCIMValue> elements(count());
            for (TCIMValue& element : elements)
                element = value();
            return TCIMValue(elementType, 0, elements);
        }
        default: cut();
        }
    }
    std::vector<QualifierData> qualifiers() {
        std::vector<QualifierData> list(count());
        for (QualifierData& qualifier : list) {
            qualifier.name = text();
            qualifier.value = value();
        }
        return list;
    }
    std::size_t at() const { return m_at; }
    // A count of things each at least a byte long.
    std::size_t count() {
        const std::uint64_t n = number();
        if (n > m_in.size() - m_at)
            cut();
        return static_cast<std::size_t>(n);
    }

private:
    [[noreturn]] void cut() const { refuse("is cut short"); }
    [[noreturn]] void damaged() const { refuse("is damaged"); }
    [[noreturn]] void refuse(const char* what) const {
        throw SchemaError((m_file ? *m_file : std::string("a compiled schema file")) + ": the compiled form " + what);
    }

    std::string_view m_in;
    std::size_t m_at;
    const std::string* m_file;
};

// Where the class table starts (past its count) and how many classes it lists.
std::pair<std::size_t, std::size_t> classTable(std::string_view compiled, const std::string* fileName) {
    Reader in(compiled, 0, fileName);
    for (std::size_t n = in.count(); n > 0; --n) {
        in.text();
        in.type();
    }
    const std::uint64_t count = in.number();
    if (count > (compiled.size() - in.at()) / 8)
        throw SchemaError((fileName ? *fileName : std::string("a compiled schema file")) +
                          ": the compiled form is cut short");
    return {in.at(), static_cast<std::size_t>(count)};
}

}  // namespace

std::vector<std::string> compileSchema(const std::vector<SchemaSource>& files) {
    ClassStore store;
    std::vector<std::string> out;
    for (const SchemaSource& file : files) {
        const auto qualifiersBefore = store.qualifierTypes;
        const std::size_t classesBefore = store.classes().size();
        store.startFile();
        parseMof(file.text, file.name, store);

        Writer head;
        std::vector<std::pair<std::string_view, TCIMType> > declared;
        for (const auto& [name, type] : store.qualifierTypes) {
            const auto before = qualifiersBefore.find(name);
            if (before == qualifiersBefore.end() || before->second != type)
                declared.emplace_back(name, type);
        }
        head.number(declared.size());
        for (const auto& [name, type] : declared) {
            head.text(name);
            head.type(type);
        }

        const auto& classes = store.classes();
        Writer records;
        std::vector<std::size_t> starts;
        for (std::size_t i = classesBefore; i < classes.size(); ++i) {
            const ClassData& data = *classes[i];
            starts.push_back(records.size());
            records.text(data.name);
            records.text(data.superclass ? std::string_view(data.superclass->name) : std::string_view());
            records.qualifiers(data.qualifiers);
            records.number(data.ownProperties.size());
            for (const auto& property : data.ownProperties) {
                records.text(property->name);
                records.type(property->type);
                records.text(property->referenceClass);
                records.byte(property->isKey ? 1 : 0);
                records.qualifiers(property->qualifiers);
            }
        }
        // The class table's entries are fixed-width (eight bytes), so that
        // where the records start is known before they are placed.
        head.number(starts.size());
        const std::size_t recordsAt = head.size() + 8 * starts.size();
        for (const std::size_t start : starts) {
            std::uint64_t at = recordsAt + start;
            for (int b = 0; b < 8; ++b, at >>= 8)
                head.byte(static_cast<unsigned>(at & 0xFF));
        }
        out.push_back(std::move(head.out()) + records.out());
    }
    return out;
}

std::size_t compiledClassCount(std::string_view compiled) { return classTable(compiled, nullptr).second; }

void readCompiledQualifiers(std::string_view compiled, ClassStore& store) {
    Reader in(compiled, 0, nullptr);
    for (std::size_t n = in.count(); n > 0; --n) {
        const std::string_view name = in.text();
        store.qualifierTypes[std::string(name)] = in.type();
    }
}

void readCompiledClass(std::string_view compiled, std::size_t index, const std::string& fileName, ClassStore& store) {
    const auto [table, count] = classTable(compiled, &fileName);
    if (index >= count)
        throw SchemaError(fileName + ": the compiled form holds no class " + std::to_string(index));
    std::uint64_t start = 0;
    for (int b = 7; b >= 0; --b)
        start = start << 8 | static_cast<unsigned char>(compiled[table + 8 * index + static_cast<std::size_t>(b)]);
    if (start >= compiled.size())
        throw SchemaError(fileName + ": the compiled form is cut short");
    Reader in(compiled, static_cast<std::size_t>(start), &fileName);

    auto data = std::make_unique<ClassData>();
    data->name = in.text();
    const std::string superclass(in.text());
    data->qualifiers = in.qualifiers();
    data->ownProperties.resize(in.count());
    for (auto& property : data->ownProperties) {
        property = std::make_shared<PropertyData>();
        property->name = in.text();
        property->type = in.type();
        property->referenceClass = in.text();
        property->isKey = in.byte() != 0;
        property->qualifiers = in.qualifiers();
        // Parsing the declaration looks the referenced class up, which reads
        // it when it is deferred.
        if (!property->referenceClass.empty() && !store.find(property->referenceClass))
            throw SchemaError(fileName + ": referenced class " + property->referenceClass + " is not defined");
    }
    const std::string error = store.add(std::move(data), superclass);
    if (!error.empty())
        throw SchemaError(fileName + ": " + error);
}

}  // namespace varnok::host
