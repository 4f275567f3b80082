// The reference host: root object, core logger, plug-in manager, queries.
#include "host/host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <boost/assert.hpp>

#include "host/compiled_schema.h"
#include "host/host_core.h"
#include "host/mof_parser.h"
#include "host/printable.h"

using namespace NQRVHLX20;

namespace varnok::host {

// What a view reads through find and properties, for a view that has no
// quicker way.
NQRVHLX20::TCIMValue InstanceView::value(std::string_view name) const {
    const NQRVHLX20::TCIMValue* found = find(std::string(name));
    return found ? *found : NQRVHLX20::TCIMValue();
}

std::optional<std::string> InstanceView::text(std::string_view name) const {
    const NQRVHLX20::TCIMValue* found = find(std::string(name));
    if (!found || found->IsArray() || found->GetType().GetType() != NQRVHLX20::eCIMString)
        return std::nullopt;
    return found->GetString();
}

std::optional<std::uint64_t> InstanceView::integer(std::string_view name) const {
    const NQRVHLX20::TCIMValue* found = find(std::string(name));
    if (!found || !found->IsInteger())
        return std::nullopt;
    return found->GetUInt64();
}

std::vector<std::uint8_t> InstanceView::bytes(std::string_view name) const {
    std::vector<std::uint8_t> out;
    const NQRVHLX20::TCIMValue* found = find(std::string(name));
    if (!found || !found->IsArray())
        return out;
    out.reserve(found->GetArray().size());
    for (const NQRVHLX20::TCIMValue& element : found->GetArray())
        if (element.IsInteger())
            out.push_back(static_cast<std::uint8_t>(element.GetUInt64()));
    return out;
}

void InstanceView::forEachProperty(
    const std::function<void(const std::string& name, const NQRVHLX20::TCIMValue& value)>& each) const {
    for (const auto& [name, value] : properties())
        each(name, value);
}

void InstanceView::forEachProperty(
    const std::function<void(const std::string& name, const NQRVHLX20::TCIMValue& value)>& each,
    const std::function<void(const std::string& name, const IntegerElements& elements)>& eachIntegers) const {
    std::vector<std::uint8_t> packed;
    for (const auto& [name, value] : properties()) {
        const NQRVHLX20::ECIMType type = value.GetType().GetType();
        bool integers = value.IsArray() && type >= NQRVHLX20::eCIMUInt8 && type <= NQRVHLX20::eCIMSInt64;
        if (integers)
            for (const NQRVHLX20::TCIMValue& element : value.GetArray())
                if (element.IsArray() || element.GetType().GetType() != type)
                    integers = false;
        if (!integers) {
            each(name, value);
            continue;
        }
        // The elements at eight bytes each.
        const std::vector<NQRVHLX20::TCIMValue>& elements = value.GetArray();
        packed.resize(8 * elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const std::uint64_t bits = elements[i].GetUInt64();
            for (unsigned b = 0; b < 8; ++b)
                packed[8 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
        eachIntegers(name, IntegerElements(type, elements.size(), 8, packed.data()));
    }
}

boost::shared_ptr<ICIMNamespace> makeDataNamespace(HostCore& core);

namespace {

// The entry points of TRootObject and TOSSpecific are given no host, so they find it here. Null
// while no host exists.
std::atomic<HostCore*> g_root{nullptr};

// Enumerations in progress on this thread, innermost last: commits go to the
// innermost one.
thread_local std::vector<InstanceSink*> t_collectors;

class CoreLogger : public ILogger {
public:
    // A null core makes a logger that drops its lines, which GetCoreLogger hands out when there is
    // no host.
    explicit CoreLogger(HostCore* core) : m_core(core) {}
    void Log(int level, const std::string& text, TCIMContext) override {
        if (m_core)
            m_core->log(level, text);
    }

private:
    HostCore* m_core;
};

class PluginManager : public TPluginManagerNamespace {
public:
    explicit PluginManager(HostCore& core) : m_core(core) {}
    boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TCIMContext context) override {
        return m_core.dataNamespace->GetClass(name, context);
    }
    // A null plug-in is refused here, so later loops call through the list without testing. The
    // pointer is the host's from now on, and ~Host calls its Release. Each registration takes a
    // new provider id.
    TPluginManagerProvider RegisterPlugin(IPluginCallbacks* plugin) override {
        if (!plugin)
            throw THLXException(HLX_E_INVALID_ARGUMENT, "RegisterPlugin without a plug-in");
        m_core.plugins.push_back(plugin);
        return TPluginManagerProvider(m_core.nextProviderId++);
    }

private:
    HostCore& m_core;
};

struct CollectorScope {
    explicit CollectorScope(InstanceSink& sink) { t_collectors.push_back(&sink); }
    ~CollectorScope() { t_collectors.pop_back(); }
};

// Converts by kind without coercion: text goes to string or datetime, a flag to boolean, a number
// to the integer types. Any other pairing throws invalid_argument, with where at the head of the
// message.
TCIMValue convertStatic(const PropertyData& declaration, const StaticValue& value, const std::string& where) {
    const TCIMType& type = declaration.type;
    if (type.IsArray())
        throw std::invalid_argument(where + ": arrays are not supported here");
    const ECIMType t = type.GetType();
    if (const std::string* text = std::get_if<std::string>(&value)) {
        if (t == eCIMString)
            return TCIMValue(*text);
        if (t == eCIMDateTime) {
            // The CIM interval text ddddddddhhmmss.mmmmmm:000
            unsigned days = 0, hours = 0, minutes = 0, seconds = 0, micros = 0;
            char tail[8] = {0};
            // The length is 8+6+1+6+1+3 = 25. It is tested because sscanf alone would accept
            // shorter fields and ignore text after the end. "00000001020304.000005:000" gives 1
            // day, 2:03:04 and 5 microseconds.
            if (text->size() == 25 &&
                std::sscanf(text->c_str(), "%8u%2u%2u%2u.%6u:%3s", &days, &hours, &minutes, &seconds, &micros,
                            tail) == 6 &&
                std::string(tail) == "000")
                return TCIMValue(TCIMDateTime(days, hours, minutes, seconds, micros));
            throw std::invalid_argument(where + ": expected an interval ddddddddhhmmss.mmmmmm:000");
        }
        throw std::invalid_argument(where + ": expected " + type.GetName() + ", found a string");
    }
    if (const bool* flag = std::get_if<bool>(&value)) {
        if (t == eCIMBoolean)
            return TCIMValue(*flag);
        throw std::invalid_argument(where + ": expected " + type.GetName() + ", found a boolean");
    }
    const std::int64_t number = std::get<std::int64_t>(value);
    // The unsigned types leave low at 0, which refuses every negative number.
    std::int64_t low = 0;
    std::uint64_t high = 0;
    switch (t) {
    case eCIMUInt8: high = 0xFF; break;
    case eCIMUInt16: high = 0xFFFF; break;
    case eCIMUInt32: high = 0xFFFFFFFFu; break;
    // The number arrives as a signed 64-bit value, so this limit lets every non-negative one
    // through.
    case eCIMUInt64: high = 0x7FFFFFFFFFFFFFFFull; break;
    case eCIMSInt8: low = -128; high = 127; break;
    case eCIMSInt16: low = -32768; high = 32767; break;
    case eCIMSInt32: low = -2147483648LL; high = 2147483647; break;
    case eCIMSInt64: low = INT64_MIN; high = INT64_MAX; break;
    default: throw std::invalid_argument(where + ": expected " + type.GetName() + ", found a number");
    }
    // The sign is tested before the cast, because -5 as unsigned would be 2^64 - 5 and exceed any
    // limit. For sint8, -5 passes both tests and 128 fails the second.
    if (number < low || (number > 0 && static_cast<std::uint64_t>(number) > high))
        throw std::invalid_argument(where + ": " + std::to_string(number) + " does not fit " + type.GetName());
    // A negative number travels as its two's complement bits, so -1 has all 64 bits set.
    return TCIMValue::FromInteger(t, static_cast<std::uint64_t>(number));
}

}  // namespace

HostCore::HostCore() { store.host = this; }

void HostCore::log(int level, const std::string& text) {
    const bool keep = !keepLogLine || keepLogLine(level);
    std::lock_guard<std::mutex> lock(m_logMutex);
    if (m_readLogLine)
        m_readLogLine(level, text);
    if (keep)
        m_log.push_back(LogLine{level, text});
}

void HostCore::setLogReader(std::function<void(int level, const std::string& text)> read) {
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_readLogLine = std::move(read);
}

// Returns a copy made under the lock, so the caller can go through it while others keep logging.
std::vector<LogLine> HostCore::logLines() const {
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_log;
}

std::vector<LogLine> HostCore::takeLogLines() {
    std::lock_guard<std::mutex> lock(m_logMutex);
    std::vector<LogLine> lines;
    lines.swap(m_log);
    return lines;
}

void HostCore::clearLog() {
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log.clear();
}

void HostCore::commit(const boost::shared_ptr<HostInstance>& instance) {
    if (t_collectors.empty())
        looseCommits.push_back(instance);
    else
        t_collectors.back()->take(instance);
}

void InstanceSink::take(const boost::shared_ptr<HostInstance>& instance) {
    if (list) {
        list->push_back(instance);
        return;
    }
    if (!each || failure || outOfMemory)
        return;
    // Whatever the function throws stays with the host: the commit it came
    // from belongs to the plug-in, which must not catch it.
    try {
        (*each)(CommittedView(*instance));
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (...) {
        failure = std::current_exception();
    }
}

void HostCore::enumerateInto(ClassData& data, bool deep, InstanceList& list) {
    InstanceSink sink;
    sink.list = &list;
    enumerateInto(data, deep, sink);
}

void HostCore::enumerateInto(ClassData& data, bool deep, InstanceSink& sink) {
    std::vector<ClassData*> classes;
    if (deep)
        store.collectTree(data, classes);
    else
        classes.push_back(&data);

    CollectorScope scope(sink);
    for (ClassData* cimClass : classes) {
        for (const auto& entry : hostInstances)
            if (entry.first == cimClass)
                sink.take(entry.second);
        const std::vector<boost::shared_ptr<ICIMClass> > requested{classObject(*cimClass)};
        const std::vector<IPluginCallbacks*> registered = plugins;
        for (IPluginCallbacks* plugin : registered)
            if (auto* provider = dynamic_cast<IPluginBasicQueryCallbacks*>(plugin))
                provider->ProvideInstances(dataNamespace, requested);
    }
}

struct Host::Impl {
    HostCore core;
};

Host::Host() : m_impl(std::make_unique<Impl>()) {
    HostCore& core = m_impl->core;
    core.dataNamespace = makeDataNamespace(core);
    core.pluginManager = boost::shared_ptr<ICIMNamespace>(new PluginManager(core));
    core.logger = boost::shared_ptr<ILogger>(new CoreLogger(&core));
    HostCore* expected = nullptr;
    // The core is published last, so whoever reads g_root finds the namespace, manager and logger
    // in place. If another host holds the place, the throw means ~Host does not run for this
    // object, and g_root keeps the first host.
    if (!g_root.compare_exchange_strong(expected, &core))
        throw std::logic_error("only one host may be the root object at a time");
}

Host::~Host() {
    HostCore& core = m_impl->core;
    // The host owns the registered plug-ins; their libraries go after them.
    // Taken over, not copied: a destructor allocates nothing.
    std::vector<IPluginCallbacks*> plugins;
    plugins.swap(core.plugins);
    for (IPluginCallbacks* plugin : plugins)
        plugin->Release();
    core.looseCommits.clear();
    core.hostInstances.clear();
    g_root.store(nullptr);
    for (auto it = core.libraries.rbegin(); it != core.libraries.rend(); ++it)
#ifdef _WIN32
        ::FreeLibrary(static_cast<HMODULE>(*it));
#else
        ::dlclose(*it);
#endif
}

void Host::loadSchemaText(std::string_view text, const std::string& fileName) {
    // Opens a new block of ranks; without it the classes would be numbered on in the block of the
    // file before.
    m_impl->core.store.startFile();
    parseMof(text, fileName, m_impl->core.store);
}

void Host::loadCompiledSchema(std::string_view compiled, const std::string& fileName) {
    ClassStore& store = m_impl->core.store;
    store.startFile();
    readCompiledQualifiers(compiled, store);
    for (std::size_t i = 0, count = compiledClassCount(compiled); i < count; ++i)
        readCompiledClass(compiled, i, fileName, store);
}

void Host::deferSchemaText(std::string_view text, const std::string& fileName,
                           std::vector<std::pair<std::string_view, std::string_view> > classes,
                           std::string_view compiled) {
    m_impl->core.store.defer(DeferredSchema{fileName, text, std::move(classes), compiled});
}

void Host::loadSchemaFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SchemaError(path + ":1:1: cannot read the file");
    std::ostringstream text;
    text.exceptions(std::ios::badbit);  // no memory: bad_alloc, not a cut schema
    text << in.rdbuf();
    loadSchemaText(text.str(), path);
}

// Reads every deferred file first, so it can throw SchemaError and costs more than its const
// suggests.
std::vector<std::string> Host::classNames() const {
    std::vector<std::string> names;
    for (const auto& data : m_impl->core.store.classes())
        names.push_back(data->name);
    return names;
}

std::vector<std::string> Host::listedClassNames() const { return m_impl->core.store.names(); }

// May read the deferred file that lists the name, with the same chance of a SchemaError.
bool Host::hasClass(const std::string& name) const { return m_impl->core.store.find(name) != nullptr; }

void Host::setMachineType(const std::string& machineType) { m_impl->core.machineType = machineType; }

void Host::addHostInstance(const std::string& className,
                           const std::vector<std::pair<std::string, StaticValue> >& properties) {
    HostCore& core = m_impl->core;
    ClassData* data = core.store.find(className);
    if (!data)
        throw std::invalid_argument("unknown class " + printable(className));
    auto instance = boost::make_shared<HostInstance>(*data);
    for (const auto& [name, value] : properties) {
        const PropertyData* declaration = data->findProperty(name);
        if (!declaration)
            throw std::invalid_argument(className + " declares no property " + printable(name));
        instance->setChecked(*declaration, convertStatic(*declaration, value, className + "." + name));
    }
    instance->compact();
    core.hostInstances.emplace_back(data, instance);
}

void Host::loadPlugin(const std::string& libraryPath) {
    HostCore& core = m_impl->core;
    const std::size_t before = core.plugins.size();
    // Room for the library first, so that a loaded one is always closed.
    core.libraries.reserve(core.libraries.size() + 1);
#ifdef _WIN32
    // The loader delivers the attach notification (DllMain) before it returns.
    void* library = ::LoadLibraryA(libraryPath.c_str());
    if (!library)
        throw std::runtime_error("cannot load " + libraryPath + ": error " + std::to_string(::GetLastError()));
#else
    // A library still loaded from an earlier host of this process (the loader
    // keeps one with unique symbols, or one opened with RTLD_NODELETE) gets no
    // second constructor call: its attach notification is delivered here, as
    // a fresh load would deliver it. Not to a library this host loaded already:
    // loading it twice gives one registration, as on Windows.
    void* resident = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    // A plug-in object that could not be made for want of memory leaves
    // ENOMEM behind (the loader has no other way to hear of a failed attach).
    errno = 0;
    void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    const int loadError = errno;
    if (resident)
        ::dlclose(resident);
    if (!library) {
        const char* error = ::dlerror();
        // The loader tells of its own failed allocations in errno or its text.
        if (loadError == ENOMEM ||
            (error && (std::strstr(error, std::strerror(ENOMEM)) || std::strcmp(error, "out of memory") == 0)))
            throw std::bad_alloc();
        throw std::runtime_error(error ? error : ("cannot load " + libraryPath).c_str());
    }
    const bool loadedHere = std::find(core.libraries.begin(), core.libraries.end(), library) != core.libraries.end();
    if (resident && !loadedHere && core.plugins.size() == before) {
        typedef int (*AttachEntry)(void* module, std::uint32_t reason, void* reserved);
        if (const auto entry = reinterpret_cast<AttachEntry>(::dlsym(library, "DllMain")))
            entry(nullptr, 1, nullptr);  // DLL_PROCESS_ATTACH
    }
#endif
    core.libraries.push_back(library);
#ifndef _WIN32
    if (core.plugins.size() == before && loadError == ENOMEM)
        throw std::bad_alloc();
#endif
    if (core.plugins.size() == before)
        throw std::runtime_error(libraryPath + ": the library registered no plug-in");
}

std::vector<IPluginCallbacks*> Host::plugins() const { return m_impl->core.plugins; }

boost::shared_ptr<ICIMNamespace> Host::dataNamespace() { return m_impl->core.dataNamespace; }

namespace {

// One enumeration of a class into a sink, with what ended it in the outcome.
// Out of memory is no answer of the plug-in's: the run itself has run out. It
// is thrown anew, as the plug-in's own copy of the C++ runtime may have thrown
// the one caught.
QueryOutcome runQuery(HostCore& core, const std::string& className, bool deep, InstanceSink& sink) {
    QueryOutcome outcome;
    ClassData* data = core.store.find(className);
    if (!data) {
        outcome.failed = true;
        outcome.error = "unknown class " + printable(className);
        return outcome;
    }
    bool outOfMemory = false;
    try {
        core.enumerateInto(*data, deep, sink);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (const std::exception& error) {
        outcome.failed = true;
        outcome.error = error.what();
    }
    if (outOfMemory || sink.outOfMemory)
        throw std::bad_alloc();
    if (sink.failure)
        std::rethrow_exception(sink.failure);
    return outcome;
}

}  // namespace

QueryOutcome Host::query(const std::string& className, bool deep) {
    InstanceList found;
    InstanceSink sink;
    sink.list = &found;
    QueryOutcome outcome = runQuery(m_impl->core, className, deep, sink);
    outcome.instances.reserve(found.size());
    for (const auto& instance : found)
        outcome.instances.push_back(std::make_shared<const HeldView>(instance));
    return outcome;
}

QueryOutcome Host::query(const std::string& className, bool deep,
                         const std::function<void(const InstanceView& instance)>& each) {
    InstanceSink sink;
    sink.each = &each;
    return runQuery(m_impl->core, className, deep, sink);
}

std::vector<LogLine> Host::logLines() const { return m_impl->core.logLines(); }

std::vector<LogLine> Host::takeLogLines() { return m_impl->core.takeLogLines(); }

void Host::clearLog() { m_impl->core.clearLog(); }

// An empty function brings back the keeping of all lines.
void Host::setLogRetention(std::function<bool(int level)> keep) { m_impl->core.keepLogLine = std::move(keep); }

void Host::setLogReader(std::function<void(int level, const std::string& text)> read) {
    m_impl->core.setLogReader(std::move(read));
}

}  // namespace varnok::host

// The entry points of the host library.
namespace NQRVHLX20 {

const char* const TCIMSchemaHelper::kContextName = "__PluginContext";
const char* const TCIMSchemaHelper::kPluginNSPName = "root/varnok";

// The result is not null even without a host, so plug-in code can log at any time.
boost::shared_ptr<ILogger> TRootObject::GetCoreLogger() {
    varnok::host::HostCore* core = varnok::host::g_root.load();
    if (core)
        return core->logger;
    // Made on first need and kept to the end of the process; it belongs to no host.
    static const boost::shared_ptr<ILogger> silent(new varnok::host::CoreLogger(nullptr));
    return silent;
}

boost::shared_ptr<ICIMNamespace> TRootObject::GetPluginManager() {
    varnok::host::HostCore* core = varnok::host::g_root.load();
    // Without a host this is a null pointer, which callers must test for. Using it unchecked leads
    // to assertion_failed below.
    return core ? core->pluginManager : boost::shared_ptr<ICIMNamespace>();
}

std::string TOSSpecific::GetMachineType() {
    varnok::host::HostCore* core = varnok::host::g_root.load();
    return core ? core->machineType : std::string("0");
}

}  // namespace NQRVHLX20

// A null host object dereferenced through a shared pointer: the host ends
// the operation with an exception instead of crashing the process.
namespace boost {

// It must not return: boost would go on to use the null pointer. The text is logged first, so the
// failure shows in the host's log even if the exception is swallowed further up.
void assertion_failed(char const* expr, char const* function, char const* file, long line) {
    const std::string text = std::string("assertion failed: ") + expr + " in " + function + " (" + file + ":" +
                             std::to_string(line) + ")";
    NQRVHLX20::TRootObject::GetCoreLogger()->Log(0, text);
    throw NQRVHLX20::THLXException(NQRVHLX20::HLX_E_NULL_OBJECT, text);
}

void assertion_failed_msg(char const* expr, char const* msg, char const* function, char const* file, long line) {
    // Joins both texts, as in "px != 0 (message)". The temporary string lives until the call ends,
    // so its c_str stays good.
    assertion_failed((std::string(expr) + " (" + msg + ")").c_str(), function, file, line);
}

}  // namespace boost
