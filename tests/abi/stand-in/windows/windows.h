// Stand-in (../README.md) for the system's headers, as far as the
// collector's sources include them: the collector's own declarations
// (os/win_*_layout.inc) and the functions it calls, as os/ declares them
// where the system's headers are missing.
#pragma once
#include <cstddef>
#include <cstdint>
#define WINAPI __stdcall
#define CALLBACK __stdcall
#include "os/win_types_layout.inc"
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define DLL_PROCESS_ATTACH 1
#define DLL_PROCESS_DETACH 0
#include "os/win_kernel_layout.inc"
#include "os/win_storage_layout.inc"
#include "os/win_setupapi_layout.inc"
#include "os/win_services_layout.inc"
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
extern "C" {
HANDLE WINAPI CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL WINAPI DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL WINAPI CloseHandle(HANDLE);
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD);
void WINAPI Sleep(DWORD);
LPVOID WINAPI VirtualAlloc(LPVOID, SIZE_T, DWORD, DWORD);
BOOL WINAPI VirtualFree(LPVOID, SIZE_T, DWORD);
HMODULE WINAPI LoadLibraryA(LPCSTR);
FARPROC WINAPI GetProcAddress(HMODULE, LPCSTR);
BOOL WINAPI FreeLibrary(HMODULE);
UINT WINAPI GetSystemDirectoryA(LPSTR, UINT);
UINT WINAPI GetWindowsDirectoryA(LPSTR, UINT);
DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR, LPSTR, DWORD);
HANDLE WINAPI FindFirstFileA(LPCSTR, LPWIN32_FIND_DATAA);
BOOL WINAPI FindClose(HANDLE);
BOOL WINAPI SetupDiClassGuidsFromNameA(PCSTR, LPGUID, DWORD, PDWORD);
HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID*, PCSTR, HWND, DWORD);
BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO);
CONFIGRET WINAPI CM_Get_Device_IDA(DEVINST, PSTR, ULONG, ULONG);
SC_HANDLE WINAPI OpenSCManagerA(LPCSTR, LPCSTR, DWORD);
SC_HANDLE WINAPI OpenServiceA(SC_HANDLE, LPCSTR, DWORD);
BOOL WINAPI CloseServiceHandle(SC_HANDLE);
BOOL WINAPI EnumServicesStatusA(SC_HANDLE, DWORD, DWORD, LPENUM_SERVICE_STATUSA, DWORD, LPDWORD, LPDWORD, LPDWORD);
BOOL WINAPI QueryServiceConfigA(SC_HANDLE, LPQUERY_SERVICE_CONFIGA, DWORD, LPDWORD);
LONG WINAPI RegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
LONG WINAPI RegQueryValueExA(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
LONG WINAPI RegCloseKey(HKEY);
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR, LPDWORD);
BOOL WINAPI GetFileVersionInfoA(LPCSTR, DWORD, DWORD, LPVOID);
BOOL WINAPI VerQueryValueA(LPCVOID, LPCSTR, LPVOID*, PUINT);
}
