// How the host's core library hands its functions and data to a plug-in.
//
// Built by an MSVC-ABI compiler (MSVC, clang-cl), everything a plug-in takes
// from hlxcore by name is imported: HLXCORE_API is __declspec(dllimport),
// or __declspec(dllexport) while the reference host itself is built (its
// build defines HLXCORE_BUILD; a plug-in's build defines nothing for it).
// Data must be imported: MSVC's linker reaches a DLL's variable only through
// its import address (__imp_NAME). Functions are imported too, so that a
// call goes through the import address rather than a jump thunk.
//
// The one host function a plug-in reaches without this is
// boost::assertion_failed: boost's own header declares it, and a second
// declaration may not add dllimport, so it is called through the import
// library's thunk. The plug-in manager (hlxmgr) is reached only through
// virtual calls and needs no import.
//
// mingw-w64 needs none of this: its linker imports data and functions from
// a DLL on its own (and our reference host exports all it defines).
#pragma once

#if defined(_MSC_VER)
#if defined(HLXCORE_BUILD)
#define HLXCORE_API __declspec(dllexport)
#else
#define HLXCORE_API __declspec(dllimport)
#endif
#else
#define HLXCORE_API
#endif
