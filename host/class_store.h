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
    mutable std::atomic<bool> m_qualifierObjectsMade{false};
    mutable std::vector<boost::shared_ptr<NQRVHLX20::ICIMQualifier> > m_qualifierObjects;
};

// The host's qualifier object for a qualifier of the store (cim_objects.cpp).
boost::shared_ptr<NQRVHLX20::ICIMQualifier> makeQualifierObject(const QualifierData& qualifier);

class HostCore;

// Where each property of a class stands, found by name (case-insensitively)
// in a probe or two of a small open table: looked up for every value a
// plug-in sets or a client reads.
class PropertyIndex {
public:
    static constexpr std::size_t kNone = ~std::size_t(0);
    struct Words {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
    };
    void build(const std::vector<std::shared_ptr<PropertyData> >& properties);
    // The place of the property named so, kNone when there is none.
    std::size_t find(std::string_view name, const std::vector<std::shared_ptr<PropertyData> >& properties) const;

private:
    // A name's hash, its first and last eight bytes, its length and place.
    struct Entry {
        std::size_t hash = 0;
        Words words;
        std::size_t length = 0;
        std::size_t place = kNone;
    };
    std::vector<Entry> m_entries;  // a power of two of them, at most half taken
};

struct ClassData {
    std::string name;
    // The host whose store holds the class: its instances commit there.
    HostCore* host = nullptr;
    ClassData* superclass = nullptr;
    std::vector<QualifierData> qualifiers;
    std::vector<std::shared_ptr<PropertyData> > ownProperties;
    // Superclass first, then declaration order; an override keeps its place.
    std::vector<std::shared_ptr<PropertyData> > properties;
    std::vector<ClassData*> subclasses;

    const PropertyData* findProperty(const std::string& propertyName) const;
    // Where each name stands in properties (the names are those of the
    // properties, which the class holds); filled when the class is added.
    std::unordered_map<std::string_view, std::size_t, NameHash, NameEqual> propertyPlaces;
    // The same places for lookups, built from properties once they are complete.
    PropertyIndex propertyIndex;
    // The place of the property named so, PropertyIndex::kNone for none.
    std::size_t placeOf(std::string_view propertyName) const { return propertyIndex.find(propertyName, properties); }
    // This class and every subclass read so far, depth first, in declaration order.
    void collectTree(std::vector<ClassData*>& out);
    // Where the class stands in the order of the files and of each file.
    std::uint64_t rank = 0;
};

// Name and superclass ("" for none) of each class of a file, in file order.
typedef std::vector<std::pair<std::string_view, std::string_view> > DeferredClasses;

// A place in a MOF text: its offset, its line and where that line starts.
struct MofPosition {
    std::size_t offset = 0;
    int line = 1;
    std::size_t lineStart = 0;
};

// A schema file whose classes are read when one of them is first needed: its
// text and the classes the build found in it, both of which outlive the store.
// The build may also give the file's compiled form (host/compiled_schema.h),
// which is then read in place of the text, a class at a time.
struct DeferredSchema {
    std::string fileName;
    std::string_view text;
    DeferredClasses classes;
    std::string_view compiled;
};

class ClassStore {
public:
    ClassStore() = default;
    ClassStore(const ClassStore&) = delete;
    ClassStore& operator=(const ClassStore&) = delete;

    // The host the store belongs to, given to each class added.
    HostCore* host = nullptr;

    // Reads the deferred class first, when it is one of those.
    // Throws SchemaError when its file does not read as the build found it.
    ClassData* find(const std::string& name);
    // Takes the class; its superclass (by name) must be in the store already.
    // Returns an error text, empty on success. The class takes its place in
    // classes() after those of earlier files.
    std::string add(std::unique_ptr<ClassData> data, const std::string& superclassName);
    // Every class in file order, the deferred ones read first.
    const std::vector<std::unique_ptr<ClassData> >& classes();
    // The name of every class in file order, as declared, those of deferred
    // files as the build listed them: nothing is read.
    std::vector<std::string> names();
    // The class and every subclass, depth first, in declaration order, every
    // deferred subclass read first.
    void collectTree(ClassData& root, std::vector<ClassData*>& out);

    // The classes of the next file read follow those of every file before.
    void startFile();
    // A file whose classes are read only when find, classes or collectTree
    // needs them, each class on its own where the file splits into the
    // declarations the build listed (else the whole file at once). It may
    // declare no qualifier and must come after the files that do, so that
    // reading it later reads it as it reads in order.
    void defer(DeferredSchema schema);

    // Qualifier declarations: name -> declared type.
    std::unordered_map<std::string, NQRVHLX20::TCIMType, NameHash, NameEqual> qualifierTypes;

private:
    struct Deferred {
        DeferredSchema schema;
        std::uint64_t firstRank = 0;
        bool split = false;            // bounds worked out
        bool compiled = false;         // read from the compiled form: it holds the classes listed
        std::vector<std::size_t> bounds;  // where its declarations start and end; empty: read the file whole
    };
    // One class of a deferred file.
    struct Pending {
        std::size_t file = 0;   // in m_files
        std::size_t index = 0;  // in the file's classes
        bool started = false;   // being read, or read
    };
    void read(Pending& pending);
    void readWhole(Deferred& file);
    bool descendsFrom(std::string_view name, const ClassData& root) const;

    // Deferred files are read from any thread that needs them: while any
    // class is unread, every lookup holds the lock (recursively: reading a
    // class looks up its superclass).
    std::recursive_mutex m_mutex;
    std::atomic<std::size_t> m_unread{0};
    std::vector<Deferred> m_files;
    std::vector<Pending> m_pending;  // file by file, in file order
    std::unordered_map<std::string_view, std::size_t, NameHash, NameEqual> m_pendingByName;  // class name -> index in m_pending

    std::uint64_t m_nextRank = 0;   // of the next class added
    std::uint64_t m_nextFile = 0;   // the first rank of the next file
    std::vector<std::unique_ptr<ClassData> > m_classes;  // by rank
    // Keyed by the class's own name, which lives as long as the class.
    std::unordered_map<std::string_view, ClassData*, NameHash, NameEqual> m_byName;
};

}  // namespace varnok::host
