// Kernel functions the collector calls: files and devices, last error, sleep,
// virtual memory, modules, directories, environment strings and file search.
#pragma once

#include "os/win_types.h"

#ifndef _WIN32

#include "os/win_kernel_layout.inc"

extern "C" {
// Failure is INVALID_HANDLE_VALUE, not null, so a null test does not catch it.
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
// Without an overlapped structure, bytesReturned must not be null.
BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                            LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                            LPOVERLAPPED overlapped);
BOOL WINAPI CloseHandle(HANDLE object);
// Read it right after the failed call, since later calls may replace the value.
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD errorCode);
void WINAPI Sleep(DWORD milliseconds);
LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
// Releasing with MEM_RELEASE takes a size of 0 and the base address VirtualAlloc returned.
BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);

HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
BOOL WINAPI FreeLibrary(HMODULE module);

// A result of at least size means the buffer was too small and holds no usable path.
UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);
UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size);
// Unlike the directory calls, the count on success includes the terminator.
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size);

HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findFileData);
// Search handles are closed here, not with CloseHandle.
BOOL WINAPI FindClose(HANDLE findFile);
}

// Kernel32's file-system redirection pair, reached through GetProcAddress.
typedef BOOL(WINAPI* LPFN_Wow64DisableWow64FsRedirection)(PVOID* oldValue);
// Takes the value the disable call stored, on the same thread, because redirection is switched per
// thread.
typedef BOOL(WINAPI* LPFN_Wow64RevertWow64FsRedirection)(PVOID oldValue);

#else
typedef BOOL(WINAPI* LPFN_Wow64DisableWow64FsRedirection)(PVOID* oldValue);
typedef BOOL(WINAPI* LPFN_Wow64RevertWow64FsRedirection)(PVOID oldValue);
#endif  // _WIN32
