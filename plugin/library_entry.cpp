// The library entry: on process attach the one plug-in object is created; its
// constructor registers it with the host, which owns it from then on.
#include "plugin/tape_plugin_callbacks.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "os/win_types.h"
#define DLL_PROCESS_ATTACH 1
#endif

extern "C" BOOL WINAPI DllMain(HANDLE /*module*/, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        // A host that offers no plug-in manager has its assertion hook raise
        // an exception, which must not leave the loader's notification.
        try {
            TTapePluginCallbacks* plugin = new TTapePluginCallbacks();
            return plugin != nullptr ? TRUE : FALSE;
        } catch (...) {
            return FALSE;
        }
    }
    return TRUE;
}

#ifndef _WIN32
// The loader's attach notification on this system.
__attribute__((constructor)) static void libraryAttach() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }

#if defined(VARNOK_PRIVATE_RUNTIME) && defined(__GLIBCXX__)
// The library carries its own copy of the C++ runtime, whose start reserves
// a pool for exceptions thrown when memory has run out. Nothing else frees
// it, so each unloading of the library would lose it: it goes when the
// library does.
namespace __gnu_cxx {
void __freeres() noexcept;
}
__attribute__((destructor)) static void libraryDetach() { __gnu_cxx::__freeres(); }
#endif
#endif
