// Service control manager and registry.
#pragma once

#include "os/win_types.h"

#ifdef _WIN32
#include <winreg.h>
#include <winsvc.h>
#else

#include "os/win_services_layout.inc"

// The cast to LONG makes the value negative, so widening it to ULONG_PTR copies the sign and gives
// 0xFFFFFFFF80000002, as on 64-bit Windows. Without that cast it would be 0x0000000080000002, a
// different key.
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

extern "C" {
SC_HANDLE WINAPI OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess);
SC_HANDLE WINAPI OpenServiceA(SC_HANDLE scManager, LPCSTR serviceName, DWORD desiredAccess);
BOOL WINAPI CloseServiceHandle(SC_HANDLE service);
BOOL WINAPI EnumServicesStatusA(SC_HANDLE scManager, DWORD serviceType, DWORD serviceState,
                                LPENUM_SERVICE_STATUSA services, DWORD bufSize, LPDWORD bytesNeeded,
                                LPDWORD servicesReturned, LPDWORD resumeHandle);
BOOL WINAPI QueryServiceConfigA(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA serviceConfig, DWORD bufSize,
                                LPDWORD bytesNeeded);

// The registry calls return their error code directly, ERROR_SUCCESS when they succeed; the
// service calls above return null or FALSE and leave the code to GetLastError.
LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD dataSize);
LONG WINAPI RegCloseKey(HKEY key);
}

#endif  // _WIN32
