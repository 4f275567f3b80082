// Basic Windows types, handle types and error codes, in the 64-bit Windows sizes.
#pragma once

#ifdef _WIN32
// The system's headers, without the min and max macros (they would take over
// std::min and std::max) and without the parts of windows.h nothing here uses.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK

#include "os/win_types_layout.inc"

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#endif  // _WIN32
