// Setup API and configuration manager: device classes and their present devices.
#pragma once

#include "os/win_types.h"

#ifdef _WIN32
#include <cfgmgr32.h>
#include <setupapi.h>
#else

#include "os/win_setupapi_layout.inc"

extern "C" {
BOOL WINAPI SetupDiClassGuidsFromNameA(PCSTR className, LPGUID classGuidList, DWORD classGuidListSize,
                                       PDWORD requiredSize);
// Failure is INVALID_HANDLE_VALUE, not null. A list that was opened must be released with
// SetupDiDestroyDeviceInfoList.
HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
// The caller sets cbSize first and counts memberIndex up from 0 until the call fails with
// ERROR_NO_MORE_ITEMS.
BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData);
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet);
CONFIGRET WINAPI CM_Get_Device_IDA(DEVINST devInst, PSTR buffer, ULONG bufferLen, ULONG flags);
}

#endif  // _WIN32
