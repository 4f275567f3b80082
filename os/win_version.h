// File version resources.
#pragma once

#include "os/win_types.h"

#ifdef _WIN32
#include <winver.h>
#else

extern "C" {
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data);
// The buffer returned points into block, so it may be used only as long as block is kept.
BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);
}

#endif  // _WIN32
