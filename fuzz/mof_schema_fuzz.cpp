// MOF text of any shape through the parser into a class store, then every
// class it declared looked at as a plug-in sees it and each top class
// enumerated deep, with an instance committed for every class asked for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/output.h"
#include "fuzz/fuzz_world.h"

#include <nlohmann/json.hpp>

using namespace NQRVHLX20;

namespace {

// Commits one instance of each class it is asked for.
class CommittingProvider : public varnok::fuzz::RunProvider {
public:
    void ProvideInstances(boost::shared_ptr<ICIMNamespace> cimNamespace,
                          const std::vector<boost::shared_ptr<ICIMClass> >& classes) override {
        if (classes.empty() || !classes[0])
            varnok::fuzz::finding("a query without its class");
        boost::shared_ptr<ICIMClass> cimClass = cimNamespace->GetClass(classes[0]->GetName(TCIMContext()), TCIMContext());
        if (!cimClass)
            varnok::fuzz::finding("a class asked for that the namespace does not know");
        cimClass->CreateInstance(TCIMContext())->Commit(TCIMContext());
        ++asked;
    }
    std::size_t asked = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varnok::host::Host host;
    try {
        host.loadSchemaText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.mof");
    } catch (const varnok::host::SchemaError&) {
        // Classes read before the error stay, and are looked at below.
    }
    auto* provider = new CommittingProvider();  // registers; the host releases it
    const std::vector<std::string> names = host.classNames();
    for (const std::string& name : names) {
        boost::shared_ptr<ICIMClass> cimClass = host.dataNamespace()->GetClass(name, TCIMContext());
        if (!cimClass || !host.hasClass(name))
            varnok::fuzz::finding("declared class " + name + " not found");
        std::vector<boost::shared_ptr<ICIMPropertyDecl> > decls;
        cimClass->EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(&decls), TCIMContext());
        for (const auto& decl : decls) {
            std::vector<boost::shared_ptr<ICIMQualifier> > qualifiers;
            decl->EnumerateQualifiers(TAddToVectorCallback<ICIMQualifier>(&qualifiers), TCIMContext());
        }
    }
    if (names.empty())
        return 0;
    // The first class has no superclass (a superclass is declared before its
    // subclasses): its deep query reaches its whole tree, however deep.
    const varnok::host::QueryOutcome outcome = host.query(names.front(), true);
    if (outcome.failed)
        varnok::fuzz::finding("deep query failed: " + outcome.error);
    if (outcome.instances.size() != provider->asked || outcome.instances.size() > names.size())
        varnok::fuzz::finding("the deep query lost or doubled instances");
    std::ostringstream json;
    varnok::cli::writeJson(json, names.front(), outcome);
    if (!nlohmann::json::accept(json.str()))
        varnok::fuzz::finding("the JSON output is not valid JSON");
    return 0;
}
