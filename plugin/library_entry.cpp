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
#endif
