// Compiled by clang for the MSVC and the mingw-w64 ABI with the stand-in
// headers (tests/abi/stand-in) and its vftable layouts dumped: a virtual
// destruction of each host interface makes the compiler lay out its table.
// Never linked or run.
#include "hostapi/hostapi.h"

using namespace NQRVHLX20;

// The sizes hostapi.h states the host's types must have.
static_assert(sizeof(TCIMValue) == 16, "TCIMValue is 16 bytes");
static_assert(sizeof(TCIMType) == 2, "TCIMType is 2 bytes");
static_assert(sizeof(TPluginManagerProvider) == 4, "TPluginManagerProvider is 4 bytes");

void destroyEach(ICIMNamespace* a, ICIMClass* b, ICIMInstance* c, ICIMProperty* d, ICIMPropertyDecl* e,
                 ICIMQualifier* f, ILogger* g, IPluginCallbacks* h, IPluginBasicQueryCallbacks* i,
                 TPluginManagerNamespace* j) {
    delete a;
    delete b;
    delete c;
    delete d;
    delete e;
    delete f;
    delete g;
    delete h;
    delete i;
    delete j;
}
