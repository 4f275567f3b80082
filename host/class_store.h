// The class store: CIM classes with their property declarations and
// qualifiers (kept in written order), found by name without regard to case.
#pragma once

#include <atomic>
#include <cstdint>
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
    // This class and every subclass read so far, depth first, in declaration order.
    void collectTree(std::vector<ClassData*>& out);
    // Where the class stands in the order of the files and of each file.
    std::uint64_t rank = 0;
};

// Name and superclass ("" for none) of each class of a file, in file order.
typedef std::vector<std::pair<std::string_view, std::string_view> > DeferredClasses;

// A schema file whose classes are read when one of them is first needed: its
// text and the classes the build found in it, both of which outlive the store.
struct DeferredSchema {
    std::string fileName;
    std::string_view text;
    DeferredClasses classes;
};

class ClassStore {
public:
    ClassStore() = default;
    ClassStore(const ClassStore&) = delete;
    ClassStore& operator=(const ClassStore&) = delete;

    // Reads the deferred file of the class first, when it is one of those.
    // Throws SchemaError when that file does not read as the build found it.
    ClassData* find(const std::string& name);
    // Takes the class; its superclass (by name) must be in the store already.
    // Returns an error text, empty on success. The class takes its place in
    // classes() after those of earlier files.
    std::string add(std::unique_ptr<ClassData> data, const std::string& superclassName);
    // Every class in file order, the deferred ones read first.
    const std::vector<std::unique_ptr<ClassData> >& classes();
    // The class and every subclass, depth first, in declaration order, every
    // deferred file that holds a subclass read first.
    void collectTree(ClassData& root, std::vector<ClassData*>& out);

    // The classes of the next file read follow those of every file before.
    void startFile();
    // A file whose classes are read only when find, classes or collectTree
    // needs one of them. It may declare no qualifier and must come after the
    // files that do, so that reading it later reads it as it reads in order.
    void defer(DeferredSchema schema);

    // Qualifier declarations: name -> declared type.
    std::unordered_map<std::string, NQRVHLX20::TCIMType, NameHash, NameEqual> qualifierTypes;

private:
    struct Pending {
        DeferredSchema schema;
        std::uint64_t firstRank = 0;
        bool started = false;  // being read, or read
    };
    void read(Pending& pending);
    bool descendsFrom(std::string_view name, const ClassData& root) const;

    // Deferred files are read from any thread that needs them: while any is
    // unread, every lookup holds the lock (recursively: reading a file looks
    // up its superclasses).
    std::recursive_mutex m_mutex;
    std::atomic<std::size_t> m_unread{0};
    std::vector<Pending> m_pending;
    std::unordered_map<std::string_view, std::size_t, NameHash, NameEqual> m_pendingByName;  // class name -> index in m_pending

    std::uint64_t m_nextRank = 0;   // of the next class added
    std::uint64_t m_nextFile = 0;   // the first rank of the next file
    std::vector<std::unique_ptr<ClassData> > m_classes;  // by rank
    std::map<std::string, ClassData*, NameLess> m_byName;
};

}  // namespace varnok::host
