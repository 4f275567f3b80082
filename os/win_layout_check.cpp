// Our declarations of the Windows types, constants and structure layouts
// (os/win_*_layout.inc, what the collector compiles against where the system's
// headers are missing) compared with the system's own headers at compile time.
// Built in the Windows build only; a size, alignment, field offset, field size
// or value that differs stops the build. cmake/windows.cmake checks that every
// constant, type, structure and field of those files is named below.
#ifndef _WIN32
#error "this file compares with the Windows headers and is built for Windows only"
#endif

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The system's headers, as os/ includes them (os/win_types.h: windows.h).
#include "os/win_types.h"
#include <winreg.h>
#include <winsvc.h>
#include <cfgmgr32.h>
#include <setupapi.h>
#include <ntddscsi.h>
#include <winioctl.h>
#include <winver.h>

// Every constant we declare.
#define VARNOK_CONSTANTS(X)                                                                                    \
    X(TRUE) X(FALSE) X(MAX_PATH)                                                                               \
    X(ERROR_SUCCESS) X(ERROR_INVALID_FUNCTION) X(ERROR_FILE_NOT_FOUND) X(ERROR_PATH_NOT_FOUND)                 \
    X(ERROR_ACCESS_DENIED) X(ERROR_INVALID_HANDLE) X(ERROR_NOT_ENOUGH_MEMORY) X(ERROR_NOT_READY)               \
    X(ERROR_GEN_FAILURE) X(ERROR_NOT_SUPPORTED) X(ERROR_INVALID_PARAMETER) X(ERROR_INSUFFICIENT_BUFFER)        \
    X(ERROR_PROC_NOT_FOUND) X(ERROR_MORE_DATA) X(ERROR_NO_MORE_ITEMS) X(ERROR_IO_DEVICE)                       \
    X(ERROR_SERVICE_DOES_NOT_EXIST)                                                                            \
    X(GENERIC_READ) X(GENERIC_WRITE) X(FILE_SHARE_READ) X(FILE_SHARE_WRITE) X(OPEN_EXISTING)                   \
    X(MEM_COMMIT) X(MEM_RESERVE) X(MEM_RELEASE) X(PAGE_READWRITE)                                              \
    X(SC_MANAGER_CONNECT) X(SC_MANAGER_ENUMERATE_SERVICE) X(SERVICE_QUERY_CONFIG) X(SERVICE_KERNEL_DRIVER)     \
    X(SERVICE_FILE_SYSTEM_DRIVER) X(SERVICE_DRIVER) X(SERVICE_ACTIVE) X(SERVICE_INACTIVE)                      \
    X(SERVICE_STATE_ALL) X(SERVICE_STOPPED) X(SERVICE_RUNNING)                                                 \
    X(KEY_QUERY_VALUE) X(REG_SZ) X(REG_EXPAND_SZ)                                                              \
    X(DIGCF_DEFAULT) X(DIGCF_PRESENT) X(DIGCF_ALLCLASSES) X(CR_SUCCESS) X(CR_FAILURE) X(CR_BUFFER_SMALL)       \
    X(IOCTL_SCSI_PASS_THROUGH) X(IOCTL_SCSI_PASS_THROUGH_DIRECT) X(IOCTL_SCSI_GET_INQUIRY_DATA)                \
    X(IOCTL_SCSI_GET_ADDRESS) X(IOCTL_STORAGE_QUERY_PROPERTY) X(SMART_SEND_DRIVE_COMMAND)                      \
    X(SMART_RCV_DRIVE_DATA) X(IOCTL_IDE_PASS_THROUGH)                                                          \
    X(SCSI_IOCTL_DATA_OUT) X(SCSI_IOCTL_DATA_IN) X(SCSI_IOCTL_DATA_UNSPECIFIED)

// The system's values, kept before the names are handed to our definitions.
namespace real {
// Pasting with ## takes the name as spelled, while the name inside the cast is expanded to the
// system's value: TRUE gives real::TRUE_value with the value 1. A constexpr variable holds the
// number itself, so it survives the #undef of the macro it came from. long long is wide enough to
// keep an unsigned 32-bit value positive: GENERIC_READ is kept as 2147483648, and a definition
// that made it negative would not compare equal to it.
#define VARNOK_KEEP(name) constexpr long long name##_value = static_cast<long long>(name);
// This has to stand after the system's headers and before the #undef list, since a cast expanded
// later would read our definition and the check would compare our values with themselves. A name
// the system's headers have not defined by this point is an undeclared identifier and stops the
// build here, before any comparison.
VARNOK_CONSTANTS(VARNOK_KEEP)
#undef VARNOK_KEEP
}  // namespace real

#undef TRUE
#undef FALSE
#undef MAX_PATH
#undef ERROR_SUCCESS
#undef ERROR_INVALID_FUNCTION
#undef ERROR_FILE_NOT_FOUND
#undef ERROR_PATH_NOT_FOUND
#undef ERROR_ACCESS_DENIED
#undef ERROR_INVALID_HANDLE
#undef ERROR_NOT_ENOUGH_MEMORY
#undef ERROR_NOT_READY
#undef ERROR_GEN_FAILURE
#undef ERROR_NOT_SUPPORTED
#undef ERROR_INVALID_PARAMETER
#undef ERROR_INSUFFICIENT_BUFFER
#undef ERROR_PROC_NOT_FOUND
#undef ERROR_MORE_DATA
#undef ERROR_NO_MORE_ITEMS
#undef ERROR_IO_DEVICE
#undef ERROR_SERVICE_DOES_NOT_EXIST
#undef GENERIC_READ
#undef GENERIC_WRITE
#undef FILE_SHARE_READ
#undef FILE_SHARE_WRITE
#undef OPEN_EXISTING
#undef MEM_COMMIT
#undef MEM_RESERVE
#undef MEM_RELEASE
#undef PAGE_READWRITE
#undef SC_MANAGER_CONNECT
#undef SC_MANAGER_ENUMERATE_SERVICE
#undef SERVICE_QUERY_CONFIG
#undef SERVICE_KERNEL_DRIVER
#undef SERVICE_FILE_SYSTEM_DRIVER
#undef SERVICE_DRIVER
#undef SERVICE_ACTIVE
#undef SERVICE_INACTIVE
#undef SERVICE_STATE_ALL
#undef SERVICE_STOPPED
#undef SERVICE_RUNNING
#undef KEY_QUERY_VALUE
#undef REG_SZ
#undef REG_EXPAND_SZ
#undef DIGCF_DEFAULT
#undef DIGCF_PRESENT
#undef DIGCF_ALLCLASSES
#undef CR_SUCCESS
#undef CR_FAILURE
#undef CR_BUFFER_SMALL
#undef IOCTL_SCSI_PASS_THROUGH
#undef IOCTL_SCSI_PASS_THROUGH_DIRECT
#undef IOCTL_SCSI_GET_INQUIRY_DATA
#undef IOCTL_SCSI_GET_ADDRESS
#undef IOCTL_STORAGE_QUERY_PROPERTY
#undef SMART_SEND_DRIVE_COMMAND
#undef SMART_RCV_DRIVE_DATA
#undef IOCTL_IDE_PASS_THROUGH
#undef SCSI_IOCTL_DATA_OUT
#undef SCSI_IOCTL_DATA_IN
#undef SCSI_IOCTL_DATA_UNSPECIFIED

// What the collector sees in this build: the system's headers (their guards
// keep them from coming in twice), our IDE pass-through code and block.
#include "os/win32.h"

// Our declarations, beside the system's.
namespace ours {
#include "os/win_types_layout.inc"
#include "os/win_kernel_layout.inc"
#include "os/win_services_layout.inc"
#include "os/win_setupapi_layout.inc"
#include "os/win_storage_layout.inc"
}  // namespace ours

// The two sides name different definitions of one constant: real::name##_value was fixed before
// the #undef list, and the bare name is expanded only now, so it takes the definition in force
// after our declarations came in. For IOCTL_IDE_PASS_THROUGH that is the 0x0004D028u of
// os/win_storage.h, whose #ifndef finds the name free after the #undef. Both sides are widened to
// long long, so -1 and 0xFFFFFFFFu differ here although their 32 bits are the same. #name puts the
// unexpanded name into the message.
#define VARNOK_SAME_VALUE(name) \
    static_assert(real::name##_value == static_cast<long long>(name), #name ": value differs from the system's");
// Runs the list a second time, one static_assert for each name, and adds nothing to the program at
// run time. A new constant needs its place in the list and its own #undef: without the list entry
// it is not compared, and without the #undef our definition would meet the system's macro of the
// same name still in force.
VARNOK_CONSTANTS(VARNOK_SAME_VALUE)

// Our integer types are the fixed-width types of the system's size and
// signedness (char excepted), so that they keep that size on every system and
// not only in this build.
template <std::size_t size, bool isSigned>
struct fixedWidth;
// The primary template is only declared, so a system integer whose size and signedness have no row
// here, one of 16 bytes for example, fails to compile instead of passing unnoticed. BYTE, UCHAR
// and BOOLEAN are unsigned char in the system's headers: size 1 and not signed, so ours must be
// std::uint8_t.
template <> struct fixedWidth<1, false> { typedef std::uint8_t type; };
// WORD and USHORT arrive here: unsigned short has size 2 on Windows. A field of this type that
// grew to 4 bytes would move the fields after it, which the offset checks below would report as
// well.
template <> struct fixedWidth<2, false> { typedef std::uint16_t type; };
// DWORD and ULONG are unsigned long for the system and UINT is unsigned int. These are distinct
// types of the same size, and all of them lead to std::uint32_t. Had we spelled DWORD as unsigned
// long, it would have 4 bytes in this build but 8 on 64-bit Linux, and a size comparison made here
// alone could not show that.
template <> struct fixedWidth<4, false> { typedef std::uint32_t type; };
// DWORDLONG and ULONGLONG have 8 bytes in every Windows build. ULONG_PTR, DWORD_PTR and SIZE_T
// follow the pointer width and come here only in a 64-bit build; with 4-byte pointers their sizeof
// would select the row above, because the choice goes by size and not by name.
template <> struct fixedWidth<8, false> { typedef std::uint64_t type; };
// Plain char does not reach this row, even where it is signed: portableInteger answers for it
// first. char and std::int8_t are different types to the compiler, so sending CHAR through here
// would demand a type that does not fit string literals and the C string functions.
template <> struct fixedWidth<1, true> { typedef std::int8_t type; };
// Signedness is part of the key because size alone cannot separate a short from an unsigned short.
// A signed 2-byte type must be std::int16_t, so that a negative value is widened with its sign: -1
// stays -1 as a 32-bit number and does not become 65535.
template <> struct fixedWidth<2, true> { typedef std::int16_t type; };
// LONG is long and BOOL is int in the system's headers, both signed with 4 bytes on Windows. BOOL
// is therefore not the one-byte C++ bool, and declaring it so would change both the size and what
// a callee writes through a pointer to it. LONG spelled as long would grow to 8 bytes on 64-bit
// Linux.
template <> struct fixedWidth<4, true> { typedef std::int32_t type; };
// LONG_PTR and INT_PTR come here in a 64-bit build. Their sign matters as much as their width: the
// INVALID_HANDLE_VALUE of os/win_types.h is built from (LONG_PTR)-1, which sets all the bits of a
// handle only if the type is as wide as the pointer.
template <> struct fixedWidth<8, true> { typedef std::int64_t type; };

// Compares exact types where sizeof could not tell the difference. With the system's DWORD as
// System, the size is 4 and the type unsigned, so Ours must be std::uint32_t itself; an Ours of
// unsigned long has the right size in this build and is still rejected, since with Microsoft's
// library std::uint32_t is unsigned int. VARNOK_SAME_TYPE adds the checks of size, alignment and
// pointer kind, which this function leaves out for types that are not integers.
template <typename Ours, typename System>
constexpr bool portableInteger() {
    // Pointers and handles take this branch, and all that is asked is that ours is no integer
    // either: a HANDLE declared as std::uintptr_t would have the right size and fail here. if
    // constexpr discards the branches not taken, so fixedWidth is looked up only for integers
    // other than char and needs no row for anything else.
    if constexpr (!std::is_integral<System>::value)
        return !std::is_integral<Ours>::value;
    else if constexpr (std::is_same<System, char>::value)
        return std::is_same<Ours, char>::value;
    else
        return std::is_same<Ours, typename fixedWidth<sizeof(System), std::is_signed<System>::value>::type>::value;
}

// Scalar, pointer and handle types: size, alignment, signedness, kind.
#define VARNOK_SAME_TYPE(name)                                                                                  \
    static_assert(sizeof(ours::name) == sizeof(::name) && alignof(ours::name) == alignof(::name)                \
                      && std::is_signed<ours::name>::value == std::is_signed<::name>::value                     \
                      && std::is_pointer<ours::name>::value == std::is_pointer<::name>::value                   \
                      && portableInteger<ours::name, ::name>(),                                                 \
                  #name ": type differs from the system's");

// Structures and enumerations: size and alignment.
#define VARNOK_SAME_SIZE(name)                                                                                  \
    static_assert(sizeof(ours::name) == sizeof(::name) && alignof(ours::name) == alignof(::name),              \
                  #name ": size or alignment differs from the system's");

// One field: its offset and its size.
#define VARNOK_SAME_FIELD(type, field)                                                                          \
    static_assert(offsetof(ours::type, field) == offsetof(::type, field),                                      \
                  #type "." #field ": offset differs from the system's");                                       \
    static_assert(sizeof(ours::type::field) == sizeof(::type::field),                                          \
                  #type "." #field ": size differs from the system's");

// An enumerator.
#define VARNOK_SAME_ENUMERATOR(name)                                                                            \
    static_assert(static_cast<long long>(ours::name) == static_cast<long long>(::name),                        \
                  #name ": value differs from the system's");

// os/win_types_layout.inc
VARNOK_SAME_TYPE(BYTE)
VARNOK_SAME_TYPE(UCHAR)
VARNOK_SAME_TYPE(BOOLEAN)
VARNOK_SAME_TYPE(CHAR)
VARNOK_SAME_TYPE(WORD)
VARNOK_SAME_TYPE(USHORT)
VARNOK_SAME_TYPE(DWORD)
VARNOK_SAME_TYPE(ULONG)
VARNOK_SAME_TYPE(UINT)
VARNOK_SAME_TYPE(LONG)
VARNOK_SAME_TYPE(BOOL)
VARNOK_SAME_TYPE(DWORDLONG)
VARNOK_SAME_TYPE(ULONGLONG)
VARNOK_SAME_TYPE(ULONG_PTR)
VARNOK_SAME_TYPE(DWORD_PTR)
VARNOK_SAME_TYPE(SIZE_T)
VARNOK_SAME_TYPE(LONG_PTR)
VARNOK_SAME_TYPE(INT_PTR)
VARNOK_SAME_TYPE(PVOID)
VARNOK_SAME_TYPE(LPVOID)
VARNOK_SAME_TYPE(LPCVOID)
VARNOK_SAME_TYPE(LPBYTE)
VARNOK_SAME_TYPE(LPDWORD)
VARNOK_SAME_TYPE(PDWORD)
VARNOK_SAME_TYPE(PUINT)
VARNOK_SAME_TYPE(LPSTR)
VARNOK_SAME_TYPE(PSTR)
VARNOK_SAME_TYPE(LPCSTR)
VARNOK_SAME_TYPE(PCSTR)
VARNOK_SAME_TYPE(REGSAM)
VARNOK_SAME_TYPE(HANDLE)
VARNOK_SAME_TYPE(PHANDLE)
VARNOK_SAME_TYPE(HWND)
VARNOK_SAME_TYPE(HKEY)
VARNOK_SAME_TYPE(PHKEY)
VARNOK_SAME_TYPE(SC_HANDLE)
VARNOK_SAME_TYPE(HMODULE)
VARNOK_SAME_TYPE(FARPROC)
VARNOK_SAME_TYPE(LPGUID)
VARNOK_SAME_TYPE(LPSECURITY_ATTRIBUTES)
VARNOK_SAME_TYPE(LPOVERLAPPED)

VARNOK_SAME_SIZE(GUID)
VARNOK_SAME_FIELD(GUID, Data1)
VARNOK_SAME_FIELD(GUID, Data2)
VARNOK_SAME_FIELD(GUID, Data3)
VARNOK_SAME_FIELD(GUID, Data4)

VARNOK_SAME_SIZE(FILETIME)
VARNOK_SAME_FIELD(FILETIME, dwLowDateTime)
VARNOK_SAME_FIELD(FILETIME, dwHighDateTime)

// os/win_kernel_layout.inc
VARNOK_SAME_TYPE(LPWIN32_FIND_DATAA)
VARNOK_SAME_SIZE(WIN32_FIND_DATAA)
VARNOK_SAME_FIELD(WIN32_FIND_DATAA, dwFileAttributes)
VARNOK_SAME_FIELD(WIN32_FIND_DATAA, ftCreationTime)
VARNOK_SAME_FIELD(WIN32_FIND_DATAA, ftLastAccessTime)
VARNOK_SAME_FIELD(WIN32_FIND_DATAA, ftLastWriteTime)
VARNOK_SAME_FIELD(WIN32_FIND_DATAA, nFileSizeHigh)
VARNOK_SAME_FIELD(WIN32_FIND_DATAA, nFileSizeLow)
VARNOK_SAME_FIELD(WIN32_FIND_DATAA, dwReserved0)
VARNOK_SAME_FIELD(WIN32_FIND_DATAA, dwReserved1)
VARNOK_SAME_FIELD(WIN32_FIND_DATAA, cFileName)
VARNOK_SAME_FIELD(WIN32_FIND_DATAA, cAlternateFileName)

// os/win_services_layout.inc
VARNOK_SAME_SIZE(SERVICE_STATUS)
VARNOK_SAME_FIELD(SERVICE_STATUS, dwServiceType)
VARNOK_SAME_FIELD(SERVICE_STATUS, dwCurrentState)
VARNOK_SAME_FIELD(SERVICE_STATUS, dwControlsAccepted)
VARNOK_SAME_FIELD(SERVICE_STATUS, dwWin32ExitCode)
VARNOK_SAME_FIELD(SERVICE_STATUS, dwServiceSpecificExitCode)
VARNOK_SAME_FIELD(SERVICE_STATUS, dwCheckPoint)
VARNOK_SAME_FIELD(SERVICE_STATUS, dwWaitHint)

VARNOK_SAME_TYPE(LPENUM_SERVICE_STATUSA)
VARNOK_SAME_SIZE(ENUM_SERVICE_STATUSA)
VARNOK_SAME_FIELD(ENUM_SERVICE_STATUSA, lpServiceName)
VARNOK_SAME_FIELD(ENUM_SERVICE_STATUSA, lpDisplayName)
VARNOK_SAME_FIELD(ENUM_SERVICE_STATUSA, ServiceStatus)

VARNOK_SAME_TYPE(LPQUERY_SERVICE_CONFIGA)
VARNOK_SAME_SIZE(QUERY_SERVICE_CONFIGA)
VARNOK_SAME_FIELD(QUERY_SERVICE_CONFIGA, dwServiceType)
VARNOK_SAME_FIELD(QUERY_SERVICE_CONFIGA, dwStartType)
VARNOK_SAME_FIELD(QUERY_SERVICE_CONFIGA, dwErrorControl)
VARNOK_SAME_FIELD(QUERY_SERVICE_CONFIGA, lpBinaryPathName)
VARNOK_SAME_FIELD(QUERY_SERVICE_CONFIGA, lpLoadOrderGroup)
VARNOK_SAME_FIELD(QUERY_SERVICE_CONFIGA, dwTagId)
VARNOK_SAME_FIELD(QUERY_SERVICE_CONFIGA, lpDependencies)
VARNOK_SAME_FIELD(QUERY_SERVICE_CONFIGA, lpServiceStartName)
VARNOK_SAME_FIELD(QUERY_SERVICE_CONFIGA, lpDisplayName)

// os/win_setupapi_layout.inc
VARNOK_SAME_TYPE(HDEVINFO)
VARNOK_SAME_TYPE(DEVINST)
VARNOK_SAME_TYPE(CONFIGRET)
VARNOK_SAME_TYPE(PSP_DEVINFO_DATA)
VARNOK_SAME_SIZE(SP_DEVINFO_DATA)
VARNOK_SAME_FIELD(SP_DEVINFO_DATA, cbSize)
VARNOK_SAME_FIELD(SP_DEVINFO_DATA, ClassGuid)
VARNOK_SAME_FIELD(SP_DEVINFO_DATA, DevInst)
VARNOK_SAME_FIELD(SP_DEVINFO_DATA, Reserved)

// os/win_storage_layout.inc
VARNOK_SAME_SIZE(SCSI_PASS_THROUGH)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH, Length)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH, ScsiStatus)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH, PathId)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH, TargetId)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH, Lun)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH, CdbLength)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH, SenseInfoLength)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH, DataIn)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH, DataTransferLength)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH, TimeOutValue)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH, DataBufferOffset)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH, SenseInfoOffset)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH, Cdb)

VARNOK_SAME_SIZE(SCSI_PASS_THROUGH_DIRECT)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH_DIRECT, Length)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH_DIRECT, ScsiStatus)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH_DIRECT, PathId)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH_DIRECT, TargetId)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH_DIRECT, Lun)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH_DIRECT, CdbLength)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH_DIRECT, SenseInfoLength)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH_DIRECT, DataIn)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH_DIRECT, DataTransferLength)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH_DIRECT, TimeOutValue)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH_DIRECT, DataBuffer)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset)
VARNOK_SAME_FIELD(SCSI_PASS_THROUGH_DIRECT, Cdb)

VARNOK_SAME_SIZE(SCSI_ADDRESS)
VARNOK_SAME_FIELD(SCSI_ADDRESS, Length)
VARNOK_SAME_FIELD(SCSI_ADDRESS, PortNumber)
VARNOK_SAME_FIELD(SCSI_ADDRESS, PathId)
VARNOK_SAME_FIELD(SCSI_ADDRESS, TargetId)
VARNOK_SAME_FIELD(SCSI_ADDRESS, Lun)

VARNOK_SAME_SIZE(SCSI_BUS_DATA)
VARNOK_SAME_FIELD(SCSI_BUS_DATA, NumberOfLogicalUnits)
VARNOK_SAME_FIELD(SCSI_BUS_DATA, InitiatorBusId)
VARNOK_SAME_FIELD(SCSI_BUS_DATA, InquiryDataOffset)

VARNOK_SAME_SIZE(SCSI_ADAPTER_BUS_INFO)
VARNOK_SAME_FIELD(SCSI_ADAPTER_BUS_INFO, NumberOfBuses)
VARNOK_SAME_FIELD(SCSI_ADAPTER_BUS_INFO, BusData)

VARNOK_SAME_SIZE(SCSI_INQUIRY_DATA)
VARNOK_SAME_FIELD(SCSI_INQUIRY_DATA, PathId)
VARNOK_SAME_FIELD(SCSI_INQUIRY_DATA, TargetId)
VARNOK_SAME_FIELD(SCSI_INQUIRY_DATA, Lun)
VARNOK_SAME_FIELD(SCSI_INQUIRY_DATA, DeviceClaimed)
VARNOK_SAME_FIELD(SCSI_INQUIRY_DATA, InquiryDataLength)
VARNOK_SAME_FIELD(SCSI_INQUIRY_DATA, NextInquiryDataOffset)
VARNOK_SAME_FIELD(SCSI_INQUIRY_DATA, InquiryData)

VARNOK_SAME_SIZE(STORAGE_PROPERTY_ID)
VARNOK_SAME_ENUMERATOR(StorageDeviceProperty)
VARNOK_SAME_ENUMERATOR(StorageAdapterProperty)
VARNOK_SAME_SIZE(STORAGE_QUERY_TYPE)
VARNOK_SAME_ENUMERATOR(PropertyStandardQuery)
VARNOK_SAME_ENUMERATOR(PropertyExistsQuery)
VARNOK_SAME_SIZE(STORAGE_BUS_TYPE)
VARNOK_SAME_ENUMERATOR(BusTypeUnknown)
VARNOK_SAME_ENUMERATOR(BusTypeScsi)
VARNOK_SAME_ENUMERATOR(BusTypeAtapi)
VARNOK_SAME_ENUMERATOR(BusTypeAta)
VARNOK_SAME_ENUMERATOR(BusTypeUsb)
VARNOK_SAME_ENUMERATOR(BusTypeRAID)
VARNOK_SAME_ENUMERATOR(BusTypeSata)

VARNOK_SAME_SIZE(STORAGE_PROPERTY_QUERY)
VARNOK_SAME_FIELD(STORAGE_PROPERTY_QUERY, PropertyId)
VARNOK_SAME_FIELD(STORAGE_PROPERTY_QUERY, QueryType)
VARNOK_SAME_FIELD(STORAGE_PROPERTY_QUERY, AdditionalParameters)

VARNOK_SAME_SIZE(STORAGE_ADAPTER_DESCRIPTOR)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, Version)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, Size)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, MaximumTransferLength)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, MaximumPhysicalPages)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, AlignmentMask)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, AdapterUsesPio)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, AdapterScansDown)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, CommandQueueing)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, AcceleratedTransfer)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, BusType)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, BusMajorVersion)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, BusMinorVersion)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, SrbType)
VARNOK_SAME_FIELD(STORAGE_ADAPTER_DESCRIPTOR, AddressType)

VARNOK_SAME_SIZE(IDEREGS)
VARNOK_SAME_FIELD(IDEREGS, bFeaturesReg)
VARNOK_SAME_FIELD(IDEREGS, bSectorCountReg)
VARNOK_SAME_FIELD(IDEREGS, bSectorNumberReg)
VARNOK_SAME_FIELD(IDEREGS, bCylLowReg)
VARNOK_SAME_FIELD(IDEREGS, bCylHighReg)
VARNOK_SAME_FIELD(IDEREGS, bDriveHeadReg)
VARNOK_SAME_FIELD(IDEREGS, bCommandReg)
VARNOK_SAME_FIELD(IDEREGS, bReserved)

VARNOK_SAME_SIZE(SENDCMDINPARAMS)
VARNOK_SAME_FIELD(SENDCMDINPARAMS, cBufferSize)
VARNOK_SAME_FIELD(SENDCMDINPARAMS, irDriveRegs)
VARNOK_SAME_FIELD(SENDCMDINPARAMS, bDriveNumber)
VARNOK_SAME_FIELD(SENDCMDINPARAMS, bReserved)
VARNOK_SAME_FIELD(SENDCMDINPARAMS, dwReserved)
VARNOK_SAME_FIELD(SENDCMDINPARAMS, bBuffer)

VARNOK_SAME_SIZE(DRIVERSTATUS)
VARNOK_SAME_FIELD(DRIVERSTATUS, bDriverError)
VARNOK_SAME_FIELD(DRIVERSTATUS, bIDEError)
VARNOK_SAME_FIELD(DRIVERSTATUS, bReserved)
VARNOK_SAME_FIELD(DRIVERSTATUS, dwReserved)

VARNOK_SAME_SIZE(SENDCMDOUTPARAMS)
VARNOK_SAME_FIELD(SENDCMDOUTPARAMS, cBufferSize)
VARNOK_SAME_FIELD(SENDCMDOUTPARAMS, DriverStatus)
VARNOK_SAME_FIELD(SENDCMDOUTPARAMS, bBuffer)

// os/win_storage.h: the IDE pass-through block no system header declares.
// Both builds compile the same declaration; here it stands on the system's
// IDEREGS and ULONG, and must be the registers, the 4-byte data length and
// the data, without padding.
static_assert(offsetof(ATA_PASS_THROUGH, IdeReg) == 0 && sizeof(ATA_PASS_THROUGH::IdeReg) == sizeof(::IDEREGS),
              "ATA_PASS_THROUGH.IdeReg: not the system's register block at offset 0");
// IDEREGS is eight single-byte registers, so the length must start at offset 8. That offset is a
// multiple of 4, so this check would hold even without the packing; it guards against a field put
// in between and against a ULONG that is not 4 bytes wide.
static_assert(offsetof(ATA_PASS_THROUGH, DataBufferSize) == sizeof(::IDEREGS)
                  && sizeof(ATA_PASS_THROUGH::DataBufferSize) == 4,
              "ATA_PASS_THROUGH.DataBufferSize: not the 4-byte length after the registers");
// With 8 bytes of registers and 4 of length, the data starts at offset 12. The caller's data lies
// in the same buffer right behind this header, so a shift here would make both sides read and
// write the sector bytes at the wrong place.
static_assert(offsetof(ATA_PASS_THROUGH, DataBuffer) == sizeof(::IDEREGS) + 4,
              "ATA_PASS_THROUGH.DataBuffer: not right after the length");
static_assert(sizeof(ATA_PASS_THROUGH) == sizeof(::IDEREGS) + 4 + 1, "ATA_PASS_THROUGH: padded");
