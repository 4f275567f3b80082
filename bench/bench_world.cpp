#include "bench/bench_world.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "cli/session.h"
#include "os/backend.h"
#include "plugin/tape_plugin_callbacks.h"

using namespace NQRVHLX20;

namespace varnok::bench {
namespace {

std::string g_machineDirectory = "bench-machines";

// A class the host knows and the collector does not serve.
constexpr const char* kCarrierClass = "QRVSG_SCSIDevice";

// The benchmark's own provider: runs the step it is given for the carrier class.
class StepProvider : public IPluginCallbacks, public IPluginBasicQueryCallbacks {
public:
    explicit StepProvider(const std::function<void(boost::shared_ptr<ICIMNamespace>)>& step) : m_step(step) {}
    int GetStatus() override { return 0; }
    std::string GetName() override { return "benchmark steps"; }
    std::string GetVersion() override { return "1"; }
    std::string GetSecondVersion() override { return "1"; }
    // The provider deletes itself, so it must be created with new and not be deleted elsewhere.
    void Release() override { delete this; }
    void Notify1() override {}
    void Notify2() override {}
    void ProvideInstances(boost::shared_ptr<ICIMNamespace> cimNamespace,
                          const std::vector<boost::shared_ptr<ICIMClass> >& classes) override {
        // Outside runInQuery the step is empty and a query of the carrier class does nothing here.
        if (m_step && !classes.empty() && classes[0]->GetName(TCIMContext()) == kCarrierClass)
            m_step(cimNamespace);
    }

private:
    // A reference, not a copy, so a step set after registration is seen. World's m_step is
    // destroyed before its host, so Release must not touch it.
    const std::function<void(boost::shared_ptr<ICIMNamespace>)>& m_step;
};

std::vector<std::string> schemaFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VARNOK_SOURCE_DIR) + "/schema"))
        if (entry.path().extension() == ".mof")
            files.push_back(entry.path().string());
    // Directory order is unspecified; sorting makes each run load the schema in the same order.
    std::sort(files.begin(), files.end());
    return files;
}

bool shownAtErrors(int level) { return level == 0 || level == 1 || level == 100; }

}  // namespace

TCIMContext callContext() {
    TCIMContext context;
    context[TCIMSchemaHelper::kContextName] = TCIMValue(TCIMSchemaHelper::kPluginNSPName);
    return context;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // One allocation of the file's size: a large machine is not held twice.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    // An empty file skips the read and gives an empty string; a read that comes up short throws.
    if (size > 0 && !in.read(&text[0], size))
        throw std::runtime_error("cannot read " + path);
    return text;
}

std::string machinePath(unsigned devices) {
    return g_machineDirectory + "/machine-" + std::to_string(devices) + ".json";
}

void setMachineDirectory(const std::string& directory) { g_machineDirectory = directory; }

World::World(const std::string& machineJson, bool keepErrors, const sim::OuterLayer& layer) {
    for (const std::string& file : schemaFiles())
        host.loadSchemaFile(file);
    machine = sim::SimMachine::fromJson(machineJson, layer);
    os::installBackend(machine.get());
    host.setMachineType(machine->machineType());
    cli::addHostInstances(host, *machine, "benchmark machine");
    if (keepErrors)
        host.setLogRetention(shownAtErrors);
    else
        host.setLogRetention([](int) { return false; });
    plugin = new TTapePluginCallbacks();
    TPluginManagerNamespace* manager = dynamic_cast<TPluginManagerNamespace*>(TRootObject::GetPluginManager().get());
    if (!manager)
        throw std::runtime_error("the host offers no plug-in manager");
    manager->RegisterPlugin(new StepProvider(m_step));
}

// This body runs before the members are destroyed, so the backend is withdrawn while the machine
// it points to still exists.
World::~World() { os::installBackend(nullptr); }

std::size_t World::query(const std::string& className) {
    // Counted before the clearing below. Code that needs the call record must query the host
    // directly, as this function erases it.
    const std::size_t found = host.query(className, true).instances.size();
    host.clearLog();
    machine->clearCalls();
    return found;
}

void World::runInQuery(const std::function<void(boost::shared_ptr<ICIMNamespace>)>& step) {
    m_step = step;
    host.query(kCarrierClass, false);
    // The step often captures the caller's locals by reference, so it must not outlive this call.
    m_step = nullptr;
    host.clearLog();
    machine->clearCalls();
}

}  // namespace varnok::bench
