#include "host/class_store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/compiled_schema.h"
#include "host/host.h"
#include "host/mof_parser.h"

namespace varnok::host {

// Only A to Z change; other bytes, UTF-8 among them, pass unaltered, and the locale plays no part.
std::string foldCase(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

namespace {

// Ranks of the classes of one file.
constexpr std::uint64_t kFileRanks = std::uint64_t(1) << 32;

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
    // Folding maps one byte to one byte, so names of different length cannot match.
    if (a.size() != b.size())
        return false;
    if (a == b)  // a name mostly comes spelt as declared
        return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i]))
            return false;
    return true;
}

// Two names are equivalent under this order exactly when sameName is true, so the map and the hash
// tables agree on what a duplicate is. Bytes compare as unsigned, which puts those from 0x80 up
// after ASCII on any platform. A prefix sorts first: "Disk" before "DiskDrive".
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
        // memcpy reads the eight bytes at any alignment. The result depends on the machine's byte
        // order, so a hash means something only within the running process.
        std::memcpy(&word, name.data() + at, 8);
        hash = (hash ^ (word | kCaseBits)) * 1099511628211ull;
        // Multiplication carries changes upward only; the shift brings the high bits back to the
        // low ones.
        hash ^= hash >> 29;
    }
    // The last zero to seven bytes go in singly: a name of 10 characters takes one word and two
    // bytes.
    for (; at < name.size(); ++at)
        hash = (hash ^ (static_cast<unsigned char>(name[at]) | 0x20u)) * 1099511628211ull;
    return static_cast<std::size_t>(hash);
}

// Made under a lock of the store's, not by std::call_once: an exception
// leaving the making would unwind through the C library's frames of
// call_once, whose handlers need the shared unwinder varnok does not load.
const std::vector<boost::shared_ptr<NQRVHLX20::ICIMQualifier> >& PropertyData::qualifierObjects() const {
    if (!m_qualifierObjectsMade.load(std::memory_order_acquire)) {
        static std::mutex making;
        std::lock_guard<std::mutex> lock(making);
        if (!m_qualifierObjectsMade.load(std::memory_order_relaxed)) {
            std::vector<boost::shared_ptr<NQRVHLX20::ICIMQualifier> > made;
            made.reserve(qualifiers.size());
            for (const QualifierData& qualifier : qualifiers)
                made.push_back(makeQualifierObject(qualifier));
            m_qualifierObjects = std::move(made);
            m_qualifierObjectsMade.store(true, std::memory_order_release);
        }
    }
    return m_qualifierObjects;
}

namespace {

// A name's first and last eight bytes (the first bytes only, zero-padded,
// for a name shorter than eight): for a name of at most sixteen bytes they
// are the whole spelling.
PropertyIndex::Words wordsOf(std::string_view name) {
    const std::size_t length = name.size();
    PropertyIndex::Words words;
    if (length >= 8) {
        std::memcpy(&words.head, name.data(), 8);
        std::memcpy(&words.tail, name.data() + length - 8, 8);
        return words;
    }
    for (std::size_t at = 0; at < length; ++at)
        words.head |= std::uint64_t(static_cast<unsigned char>(name[at])) << (8 * at);
    return words;
}

// A hash of those words and the length, bit 5 of each byte set so that the
// case of letters does not change it: a class has few properties, and the
// names that collide are told apart by the comparison.
std::size_t hashOf(const PropertyIndex::Words& words, std::size_t length) {
    constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;
    std::uint64_t hash =
        ((words.head | kCaseBits) * 0x9E3779B97F4A7C15ull) ^ ((words.tail | kCaseBits) * 0xC2B2AE3D27D4EB4Full) ^ length;
    hash ^= hash >> 29;
    return static_cast<std::size_t>(hash);
}

// sameName for names of one length whose first and last eight bytes are
// spelt alike, the rest tried as declared first a word at a time.
bool sameMiddle(std::string_view a, std::string_view b) {
    const std::size_t length = a.size();
    std::size_t at = 8;
    for (; at + 8 <= length; at += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a.data() + at, 8);
        std::memcpy(&y, b.data() + at, 8);
        if (x != y)
            return sameName(a, b);
    }
    for (; at < length; ++at)
        if (a[at] != b[at])
            return sameName(a, b);
    return true;
}

}  // namespace

void PropertyIndex::build(const std::vector<std::shared_ptr<PropertyData> >& properties) {
    std::size_t size = 4;
    while (size < 2 * properties.size())
        size *= 2;
    std::vector<Entry> entries(size);
    for (std::size_t place = 0; place < properties.size(); ++place) {
        const std::string& name = properties[place]->name;
        const Words words = wordsOf(name);
        const std::size_t hash = hashOf(words, name.size());
        std::size_t at = hash & (size - 1);
        while (entries[at].place != kNone)
            at = (at + 1) & (size - 1);
        entries[at] = Entry{hash, words, name.size(), place};
    }
    m_entries = std::move(entries);
}

std::size_t PropertyIndex::find(std::string_view name,
                                const std::vector<std::shared_ptr<PropertyData> >& properties) const {
    if (m_entries.empty())
        return kNone;
    const std::size_t mask = m_entries.size() - 1;
    const Words words = wordsOf(name);
    const std::size_t hash = hashOf(words, name.size());
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Entry& entry = m_entries[at];
        if (entry.place == kNone)
            return kNone;
        if (entry.hash != hash || entry.length != name.size())
            continue;
        // Spelt as declared: the words are the name, or its ends.
        if (entry.words.head == words.head && entry.words.tail == words.tail &&
            (name.size() <= 16 || sameMiddle(properties[entry.place]->name, name)))
            return entry.place;
        if (sameName(properties[entry.place]->name, name))
            return entry.place;
    }
}

const PropertyData* ClassData::findProperty(const std::string& propertyName) const {
    const std::size_t place = placeOf(propertyName);
    return place == PropertyIndex::kNone ? nullptr : properties[place].get();
}

// Appends to out without clearing it. With B and C under A, and D under B, the stack goes A, then
// C B, then C D, then C, which gives A, B, D, C.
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

ClassData* ClassStore::find(const std::string& name) {
    // The acquire pairs with the release in read: a thread that sees zero also sees all that the
    // last file put into the maps.
    if (m_unread.load(std::memory_order_acquire) == 0) {
        const auto found = m_byName.find(name);
        return found == m_byName.end() ? nullptr : found->second;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Looked up again under the lock, because another thread may have read the file while this one
    // waited.
    auto found = m_byName.find(name);
    if (found != m_byName.end())
        return found->second;
    const auto pending = m_pendingByName.find(name);
    // A started file is not read again. While it is being read, add asks here for the very name it
    // is about to define, and null is the answer it needs.
    if (pending == m_pendingByName.end() || m_pending[pending->second].started)
        return nullptr;
    read(m_pending[pending->second]);
    found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : found->second;
}

const std::vector<std::unique_ptr<ClassData> >& ClassStore::classes() {
    if (m_unread.load(std::memory_order_acquire) != 0) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (Pending& pending : m_pending)
            if (!pending.started)
                read(pending);
    }
    return m_classes;
}

std::vector<std::string> ClassStore::names() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The classes read and those not yet read, merged by rank.
    std::vector<std::pair<std::uint64_t, std::string_view> > ranked;
    ranked.reserve(m_classes.size() + m_pending.size());
    for (const auto& data : m_classes)
        ranked.emplace_back(data->rank, data->name);
    for (const Pending& pending : m_pending)
        if (!pending.started) {
            const Deferred& file = m_files[pending.file];
            ranked.emplace_back(file.firstRank + pending.index, file.schema.classes[pending.index].first);
        }
    std::sort(ranked.begin(), ranked.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(ranked.size());
    for (const auto& entry : ranked)
        out.emplace_back(entry.second);
    return out;
}

void ClassStore::collectTree(ClassData& root, std::vector<ClassData*>& out) {
    if (m_unread.load(std::memory_order_acquire) == 0) {
        root.collectTree(out);
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (Pending& pending : m_pending) {
        if (pending.started)
            continue;
        const std::string_view superclass = m_files[pending.file].schema.classes[pending.index].second;
        if (!superclass.empty() && descendsFrom(superclass, root))
            read(pending);
    }
    root.collectTree(out);
}

// Whether the class of that name, read or deferred, is root or one of its subclasses.
bool ClassStore::descendsFrom(std::string_view name, const ClassData& root) const {
    for (std::size_t steps = 0; steps <= m_pending.size() && !name.empty(); ++steps) {
        const auto loaded = m_byName.find(name);
        if (loaded != m_byName.end()) {
            for (const ClassData* data = loaded->second; data; data = data->superclass)
                if (data == &root)
                    return true;
            return false;
        }
        const auto pending = m_pendingByName.find(name);
        if (pending == m_pendingByName.end())
            return false;
        const Pending& entry = m_pending[pending->second];
        name = m_files[entry.file].schema.classes[entry.index].second;
    }
    return false;
}

void ClassStore::startFile() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The first file gets ranks from 0 and leaves 2^32 as the start of the next block.
    m_nextRank = m_nextFile;
    m_nextFile += kFileRanks;
}

void ClassStore::defer(DeferredSchema schema) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Deferred file;
    file.schema = std::move(schema);
    file.firstRank = m_nextFile;
    m_nextFile += kFileRanks;
    const std::size_t index = m_files.size();
    m_pendingByName.reserve(m_pendingByName.size() + file.schema.classes.size());
    for (std::size_t i = 0; i < file.schema.classes.size(); ++i) {
        // A name the build listed twice is read with its file, as it would be in order.
        m_pendingByName.emplace(file.schema.classes[i].first, m_pending.size());
        m_pending.push_back(Pending{index, i, false});
    }
    m_unread.fetch_add(file.schema.classes.size(), std::memory_order_release);
    m_files.push_back(std::move(file));
}

// Called with the lock held.
void ClassStore::read(Pending& pending) {
    Deferred& file = m_files[pending.file];
    if (!file.split) {
        file.split = true;
        // The compiled form when it holds the classes listed; else each class
        // on its own only when the file declares exactly the classes the
        // build listed, one declaration each.
        file.compiled = !file.schema.compiled.empty() &&
                        compiledClassCount(file.schema.compiled) == file.schema.classes.size();
        if (!file.compiled && (!splitMofDeclarations(file.schema.text, file.bounds) ||
                               file.bounds.size() != file.schema.classes.size() + 1))
            file.bounds.clear();
    }
    if (!file.compiled && file.bounds.empty()) {
        readWhole(file);
        return;
    }
    pending.started = true;
    const std::uint64_t resume = m_nextRank;  // of a file being read that needed this class
    const std::size_t qualifiers = qualifierTypes.size();
    struct Finish {
        ClassStore& store;
        std::uint64_t resume;
        ~Finish() {
            store.m_nextRank = resume;
            store.m_unread.fetch_sub(1, std::memory_order_release);
        }
    } finish{*this, resume};
    const std::uint64_t rank = file.firstRank + pending.index;
    m_nextRank = rank;
    if (file.compiled)
        readCompiledClass(file.schema.compiled, pending.index, file.schema.fileName, *this);
    else
        parseMofPart(file.schema.text, mofPositionAt(file.schema.text, file.bounds[pending.index]),
                     file.bounds[pending.index + 1], file.schema.fileName, *this);
    const auto& [name, superclass] = file.schema.classes[pending.index];
    const auto found = m_byName.find(name);
    const bool same = m_nextRank == rank + 1 && qualifiers == qualifierTypes.size() && found != m_byName.end() &&
                      found->second->rank == rank &&
                      (superclass.empty() ? !found->second->superclass
                                          : found->second->superclass &&
                                                sameName(found->second->superclass->name, superclass));
    if (!same)
        throw SchemaError(file.schema.fileName + ":1:1: the file does not hold the classes (and no qualifier "
                                                 "declaration) the build found in it");
}

// Called with the lock held: the whole file, as it reads in order.
void ClassStore::readWhole(Deferred& file) {
    std::size_t unread = 0;
    for (Pending& pending : m_pending)
        if (&m_files[pending.file] == &file && !pending.started) {
            pending.started = true;
            ++unread;
        }
    const std::uint64_t resume = m_nextRank;
    const std::size_t qualifiers = qualifierTypes.size();
    const DeferredSchema& schema = file.schema;
    struct Finish {
        ClassStore& store;
        std::uint64_t resume;
        std::size_t unread;
        ~Finish() {
            store.m_nextRank = resume;
            store.m_unread.fetch_sub(unread, std::memory_order_release);
        }
    } finish{*this, resume, unread};
    m_nextRank = file.firstRank;
    parseMof(schema.text, schema.fileName, *this);

    // What was read must be what the build found, or the file would have
    // been read too late or not at all.
    std::size_t read = 0;
    for (const auto& data : m_classes)
        if (data->rank >= file.firstRank && data->rank < file.firstRank + kFileRanks)
            ++read;
    bool same = read == schema.classes.size() && qualifiers == qualifierTypes.size();
    for (const auto& [name, superclass] : schema.classes) {
        const auto found = m_byName.find(name);
        same = same && found != m_byName.end() &&
               (superclass.empty() ? !found->second->superclass
                                   : found->second->superclass && sameName(found->second->superclass->name, superclass));
    }
    if (!same)
        throw SchemaError(schema.fileName + ":1:1: the file does not hold the classes (and no qualifier "
                                            "declaration) the build found in it");
}

std::string ClassStore::add(std::unique_ptr<ClassData> data, const std::string& superclassName) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (find(data->name))
        return "class " + data->name + " is already defined";
    data->host = host;
    if (!superclassName.empty()) {
        data->superclass = find(superclassName);
        if (!data->superclass)
            return "superclass " + superclassName + " of " + data->name + " is not defined";
        data->properties = data->superclass->properties;
    }
    // Name -> place in the property list, so that a class of many properties
    // is not read in time quadratic in their number; an override takes the
    // place of the property it overrides.
    std::unordered_map<std::string_view, std::size_t, NameHash, NameEqual>& places = data->propertyPlaces;
    places.reserve(data->properties.size() + data->ownProperties.size());
    for (std::size_t i = 0; i < data->properties.size(); ++i)
        places.emplace(data->properties[i]->name, i);
    for (const auto& property : data->ownProperties) {
        const auto [place, added] = places.emplace(property->name, data->properties.size());
        if (added) {
            data->properties.push_back(property);
        } else {
            // Keyed by the name of the property that stands there now.
            const std::size_t at = place->second;
            places.erase(place);
            places.emplace(property->name, at);
            data->properties[at] = property;
        }
    }
    data->propertyIndex.build(data->properties);
    ClassData* added = data.get();
    added->rank = m_nextRank++;
    m_byName.emplace(added->name, added);
    const auto place = std::upper_bound(m_classes.begin(), m_classes.end(), added->rank,
                                        [](std::uint64_t rank, const std::unique_ptr<ClassData>& other) {
                                            return rank < other->rank;
                                        });
    m_classes.insert(place, std::move(data));
    if (added->superclass) {
        // In declaration order, whatever order deferred classes are read in.
        std::vector<ClassData*>& siblings = added->superclass->subclasses;
        siblings.insert(std::upper_bound(siblings.begin(), siblings.end(), added->rank,
                                         [](std::uint64_t rank, const ClassData* other) { return rank < other->rank; }),
                        added);
    }
    return std::string();
}

}  // namespace varnok::host
