// A SMART summary error log sector as a drive might return it, decoded for
// each of the classes a SMART query can ask for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "collector/served_classes.h"
#include "fuzz/fuzz_world.h"

using namespace NQRVHLX20;
using varnok::collector::kSmartClasses;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varnok::fuzz::FuzzWorld& world = varnok::fuzz::world();
    if (size < 1)
        return 0;
    const char* requested = kSmartClasses[data[0] % std::size(kSmartClasses)];
    BYTE sector[512] = {};
    std::memcpy(sector, data + 1, std::min<std::size_t>(size - 1, sizeof sector));

    TCIMContext context;
    context[TCIMSchemaHelper::kContextName] = TCIMValue(TCIMSchemaHelper::kPluginNSPName);
    const cimClassList classes{world.host.dataNamespace()->GetClass(requested, TCIMContext())};
    // Inside an enumeration, so that the committed instances go with it.
    world.inEnumeration([&] {
        boost::shared_ptr<ICIMInstance> errorLog = world.newInstance(varnok::collector::kErrorLogClass);
        errorLog->SetProperty("Name", TCIMValue("FUZZ-SERIAL"), TCIMContext());
        world.plugin->decodeSMARTErrorLog(sector, "FUZZ-SERIAL", errorLog, world.host.dataNamespace(), context,
                                          classes);
    });
    return 0;
}
