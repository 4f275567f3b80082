// The reference host: a small CIM object manager that loads class definitions
// from MOF, loads plug-ins, runs queries through them and keeps the core log.
// One Host is the root object of the process while it exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "hostapi/hostapi.h"

namespace varnok::host {

struct LogLine {
    int level;
    std::string text;
};

// A MOF file that cannot be read; what() is "file:line:column: message".
class SchemaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The elements of an integer array (not a boolean one) as the host keeps
// them packed: size() elements of type(), each width() bytes with the low
// byte first (sign-extended when the type is signed) or, when the width is
// 0, each a LEB128 number (zigzagged when the type is signed). The bytes are
// not the view's: they live as long as whoever handed it out says.
class IntegerElements {
public:
    IntegerElements(NQRVHLX20::ECIMType type, std::size_t count, unsigned width, const std::uint8_t* bytes)
        : m_type(type), m_count(count), m_width(width), m_bytes(bytes) {}
    NQRVHLX20::ECIMType type() const { return m_type; }
    std::size_t size() const { return m_count; }
    unsigned width() const { return m_width; }
    const std::uint8_t* data() const { return m_bytes; }
    bool isSigned() const {
        return m_type == NQRVHLX20::eCIMSInt8 || m_type == NQRVHLX20::eCIMSInt16 || m_type == NQRVHLX20::eCIMSInt32 ||
               m_type == NQRVHLX20::eCIMSInt64;
    }
    // The elements of a uint8 array of a byte each, one byte an element;
    // nullptr for any other.
    const std::uint8_t* octets() const {
        return m_type == NQRVHLX20::eCIMUInt8 && m_width == 1 ? m_bytes : nullptr;
    }
    // Each element's 64 bits (as TCIMValue::GetUInt64 gives them), in order.
    template <typename Each>
    void forEach(Each&& each) const {
        const std::uint8_t* at = m_bytes;
        const bool sign = isSigned();
        for (std::size_t i = 0; i < m_count; ++i) {
            std::uint64_t bits = 0;
            if (m_width) {
                for (unsigned b = 0; b < m_width; ++b)
                    bits |= static_cast<std::uint64_t>(at[b]) << (8 * b);
                at += m_width;
                if (m_width < 8) {
                    const unsigned shift = 64 - 8 * m_width;
                    bits = sign ? static_cast<std::uint64_t>(static_cast<std::int64_t>(bits << shift) >> shift)
                                : bits;
                }
            } else {
                for (unsigned shift = 0;; shift += 7) {
                    const std::uint64_t byte = *at++;
                    bits |= (byte & 0x7F) << shift;
                    if (!(byte & 0x80))
                        break;
                }
                if (sign)
                    bits = (bits >> 1) ^ (0 - (bits & 1));
            }
            each(bits);
        }
    }

private:
    NQRVHLX20::ECIMType m_type;
    std::size_t m_count;
    unsigned m_width;
    const std::uint8_t* m_bytes;
};

// A committed instance as the host keeps it.
class InstanceView {
public:
    virtual ~InstanceView() = default;
    virtual std::string className() const = 0;
    // The object path built from the class's [Key] properties.
    virtual std::string path() const = 0;
    // Properties in the order they were first set.
    virtual std::vector<std::pair<std::string, NQRVHLX20::TCIMValue> > properties() const = 0;
    // The value of a property (name looked up case-insensitively), null if
    // unset. The instance keeps the value it hands out while it lives.
    virtual const NQRVHLX20::TCIMValue* find(const std::string& name) const = 0;

    // Reads of one property that keep nothing in the instance (names looked
    // up as find does). Its value, a null value when unset.
    virtual NQRVHLX20::TCIMValue value(std::string_view name) const;
    // The text of a string; none when unset or of another type.
    virtual std::optional<std::string> text(std::string_view name) const;
    // The bits of an integer (a boolean is none); none when unset or of another type.
    virtual std::optional<std::uint64_t> integer(std::string_view name) const;
    // The low byte of each integer element of an array, in order; empty when
    // the property holds no array.
    virtual std::vector<std::uint8_t> bytes(std::string_view name) const;
    // Each property and its value in the order properties() lists them.
    virtual void forEachProperty(
        const std::function<void(const std::string& name, const NQRVHLX20::TCIMValue& value)>& each) const;
    // The same, with each integer array (not a boolean one) handed to
    // eachIntegers as its elements instead, read where they are kept
    // without a TCIMValue each; the elements live during the call only.
    virtual void forEachProperty(
        const std::function<void(const std::string& name, const NQRVHLX20::TCIMValue& value)>& each,
        const std::function<void(const std::string& name, const IntegerElements& elements)>& eachIntegers) const;
};

// The instances of an outcome stay valid while the Host that made them lives.
struct QueryOutcome {
    std::vector<std::shared_ptr<const InstanceView> > instances;  // commit order
    bool failed = false;
    std::string error;  // what() of the exception that ended the query
};

// A property value of a host-side instance, converted to the declared type.
typedef std::variant<std::string, std::int64_t, bool> StaticValue;

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads class definitions; throws SchemaError.
    void loadSchemaText(std::string_view text, const std::string& fileName);
    // Class definitions read when one of their classes is first needed: a
    // file of the build, whose text and class names outlive the host, and
    // whose classes (name and superclass, "" for none, in file order) the
    // build listed. It may declare no qualifier and must come after every
    // file that does. A query or lookup that needs it throws SchemaError when
    // it does not read so.
    // With the file's compiled form (host/compiled_schema.h, outliving the
    // host too), its classes are read from that instead of the text.
    void deferSchemaText(std::string_view text, const std::string& fileName,
                         std::vector<std::pair<std::string_view, std::string_view> > classes,
                         std::string_view compiled = std::string_view());
    // Loads a file of the build from its compiled form, as loadSchemaText
    // loads its text.
    void loadCompiledSchema(std::string_view compiled, const std::string& fileName);
    void loadSchemaFile(const std::string& path);
    // Class names as declared, in load order.
    std::vector<std::string> classNames() const;
    // The same names without reading a deferred file: its classes as the
    // build listed them.
    std::vector<std::string> listedClassNames() const;
    bool hasClass(const std::string& name) const;

    void setMachineType(const std::string& machineType);

    // An instance that a provider outside the plug-ins serves (QRVSG_ATADevice ...).
    // Throws SchemaError-free std::invalid_argument naming an unknown class or
    // property, or a value that does not fit the declared type.
    void addHostInstance(const std::string& className,
                         const std::vector<std::pair<std::string, StaticValue> >& properties);

    // Loads a plug-in library; its attach notification registers its plug-in
    // object. Throws std::runtime_error naming the cause.
    void loadPlugin(const std::string& libraryPath);
    std::vector<NQRVHLX20::IPluginCallbacks*> plugins() const;

    // The namespace the plug-ins are given.
    boost::shared_ptr<NQRVHLX20::ICIMNamespace> dataNamespace();

    // Enumerates a class as a client of the host does: every provider is asked
    // for it (and, when deep, for each subclass in turn).
    QueryOutcome query(const std::string& className, bool deep = true);
    // The same, each instance handed to each as it is committed and kept by
    // no one after: the outcome holds no instances. What each throws ends
    // nothing of the query; the first of it is thrown when the query is over.
    QueryOutcome query(const std::string& className, bool deep,
                       const std::function<void(const InstanceView& instance)>& each);

    std::vector<LogLine> logLines() const;
    // The lines kept so far, moved out: the log is empty afterwards.
    std::vector<LogLine> takeLogLines();
    void clearLog();
    // Which lines of the core log are kept, by level; the others are dropped
    // as they are logged. Without a choice every line is kept.
    void setLogRetention(std::function<bool(int level)> keep);
    // Every line of the core log handed to read as it is logged, kept or not,
    // one line at a time in log order; an empty function hands out none.
    void setLogReader(std::function<void(int level, const std::string& text)> read);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace varnok::host
