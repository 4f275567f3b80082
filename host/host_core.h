// The inner state of the reference host and the CIM objects it hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "host/class_store.h"
#include "host/host.h"
#include "host/packed_values.h"
#include "hostapi/hostapi.h"

namespace varnok::host {

class HostCore;

// An instance as the plug-ins make it. An association query holds a hundred
// thousand of them: each is the class, its packed values and what a shared
// object needs, no more (its host is its class's, its view made on demand).
class HostInstance : public NQRVHLX20::ICIMInstance, public boost::enable_shared_from_this<HostInstance> {
public:
    explicit HostInstance(ClassData& data) : m_class(data) {}

    void Commit(NQRVHLX20::TCIMContext context) override;
    NQRVHLX20::TCIMReference GetReference(NQRVHLX20::TCIMContext context) override;
    boost::shared_ptr<NQRVHLX20::ICIMClass> GetClass(NQRVHLX20::TCIMContext context) override;
    boost::shared_ptr<NQRVHLX20::ICIMProperty> GetProperty(const std::string& name,
                                                           NQRVHLX20::TCIMContext context) override;
    void SetProperty(const std::string& name, const NQRVHLX20::TCIMValue& value,
                     NQRVHLX20::TCIMContext context) override;

    // What InstanceView shows of it.
    std::string className() const { return m_class.name; }
    std::string path() const;
    std::vector<std::pair<std::string, NQRVHLX20::TCIMValue> > properties() const;
    const NQRVHLX20::TCIMValue* find(const std::string& name) const;
    NQRVHLX20::TCIMValue value(std::string_view name) const;
    std::optional<std::string> text(std::string_view name) const;
    std::optional<std::uint64_t> integer(std::string_view name) const;
    std::vector<std::uint8_t> bytes(std::string_view name) const;
    void forEachProperty(
        const std::function<void(const std::string& name, const NQRVHLX20::TCIMValue& value)>& each) const;
    void forEachProperty(
        const std::function<void(const std::string& name, const NQRVHLX20::TCIMValue& value)>& each,
        const std::function<void(const std::string& name, const IntegerElements& elements)>& eachIntegers) const;

    // Checks the value against the declaration and stores it.
    void setChecked(const PropertyData& declaration, const NQRVHLX20::TCIMValue& value);
    // The value of a declared property, null when unset.
    NQRVHLX20::TCIMValue valueOf(const PropertyData& declaration) const;
    // Gives back the room left over from setting values.
    void compact();

private:
    // The declaration's place in the class.
    std::size_t slotOf(const PropertyData& declaration) const;
    // The place of a property named so (case-insensitively), none when the
    // class declares none.
    std::optional<std::size_t> slotNamed(std::string_view name) const;
    // read(slot) under the lock for the property named so; none when the
    // class declares no such property.
    template <typename Result, typename Read>
    Result readNamed(std::string_view name, Result none, Read read) const;
    // setChecked for the property at slot.
    void setAt(std::size_t slot, const NQRVHLX20::TCIMValue& value);
    std::mutex& lock() const;

    ClassData& m_class;
    PackedValues m_values;  // by slot, in first-set order
};

// A committed instance as the host's clients see it, while it lives.
class CommittedView : public InstanceView {
public:
    explicit CommittedView(const HostInstance& instance) : m_instance(instance) {}
    std::string className() const override { return m_instance.className(); }
    std::string path() const override { return m_instance.path(); }
    std::vector<std::pair<std::string, NQRVHLX20::TCIMValue> > properties() const override {
        return m_instance.properties();
    }
    const NQRVHLX20::TCIMValue* find(const std::string& name) const override { return m_instance.find(name); }
    NQRVHLX20::TCIMValue value(std::string_view name) const override { return m_instance.value(name); }
    std::optional<std::string> text(std::string_view name) const override { return m_instance.text(name); }
    std::optional<std::uint64_t> integer(std::string_view name) const override { return m_instance.integer(name); }
    std::vector<std::uint8_t> bytes(std::string_view name) const override { return m_instance.bytes(name); }
    void forEachProperty(const std::function<void(const std::string& name, const NQRVHLX20::TCIMValue& value)>& each)
        const override {
        m_instance.forEachProperty(each);
    }
    void forEachProperty(
        const std::function<void(const std::string& name, const NQRVHLX20::TCIMValue& value)>& each,
        const std::function<void(const std::string& name, const IntegerElements& elements)>& eachIntegers)
        const override {
        m_instance.forEachProperty(each, eachIntegers);
    }

private:
    const HostInstance& m_instance;
};

// The same, keeping the instance alive (a query's outcome).
class HeldView : public CommittedView {
public:
    explicit HeldView(boost::shared_ptr<HostInstance> instance)
        : CommittedView(*instance), m_instance(std::move(instance)) {}

private:
    boost::shared_ptr<HostInstance> m_instance;
};

// Where the instances of an enumeration go: into a list, or, as each is
// committed, to a function that keeps none of them.
// A list is a deque: it grows without copying itself, and a reader that
// takes its instances off the front as it goes gives the room back.
typedef std::deque<boost::shared_ptr<HostInstance> > InstanceList;

struct InstanceSink {
    InstanceList* list = nullptr;
    const std::function<void(const InstanceView&)>* each = nullptr;
    // What each threw first; from then on the instances go nowhere.
    std::exception_ptr failure;
    // Each found no memory (kept apart: the host throws its own bad_alloc).
    bool outOfMemory = false;

    void take(const boost::shared_ptr<HostInstance>& instance);
};

class HostCore {
public:
    HostCore();

    // The lock of an instance's values: one of a few the instances share, so
    // that an instance held by the hundred thousand carries none of its own.
    std::mutex& instanceLock(const void* instance) {
        return m_instanceLocks[(reinterpret_cast<std::uintptr_t>(instance) >> 6) % kInstanceLocks];
    }

    ClassStore store;
    std::string machineType = "0";

    // The core log.
    void log(int level, const std::string& text);
    std::vector<LogLine> logLines() const;
    std::vector<LogLine> takeLogLines();
    void clearLog();
    std::function<bool(int level)> keepLogLine;  // empty: keep every line
    void setLogReader(std::function<void(int level, const std::string& text)> read);

    // Plug-ins, as registered.
    std::vector<NQRVHLX20::IPluginCallbacks*> plugins;
    unsigned nextProviderId = 1;
    std::vector<void*> libraries;

    // Host-side instances per class.
    std::vector<std::pair<ClassData*, boost::shared_ptr<HostInstance> > > hostInstances;
    // Commits outside any enumeration.
    std::vector<boost::shared_ptr<HostInstance> > looseCommits;

    boost::shared_ptr<NQRVHLX20::ICIMNamespace> dataNamespace;
    boost::shared_ptr<NQRVHLX20::ICIMNamespace> pluginManager;
    boost::shared_ptr<NQRVHLX20::ILogger> logger;

    boost::shared_ptr<NQRVHLX20::ICIMClass> classObject(ClassData& data);
    void commit(const boost::shared_ptr<HostInstance>& instance);
    // Asks every provider for the class (and its subclasses when deep); what is
    // committed meanwhile is appended to sink, also when an exception ends it.
    void enumerateInto(ClassData& data, bool deep, InstanceList& sink);
    void enumerateInto(ClassData& data, bool deep, InstanceSink& sink);

private:
    static constexpr std::size_t kInstanceLocks = 64;
    std::mutex m_instanceLocks[kInstanceLocks];
    mutable std::mutex m_logMutex;
    std::vector<LogLine> m_log;
    std::function<void(int level, const std::string& text)> m_readLogLine;  // each line as it is logged
};

}  // namespace varnok::host
