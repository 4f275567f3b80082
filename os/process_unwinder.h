// The process's unwinder, as the plug-in library takes it on this system.
//
// The process has one unwinder: an exception thrown in one module must unwind
// through the frames of another, and a frame's handler is set up by the copy
// of the unwinder its own module calls, which works only on a copy that has
// itself run. varnok carries the compiler's unwinder inside it (it loads no
// shared library of the compiler's), where its functions cannot be exported
// under their own names: they are handed out under these, and the plug-in
// library's own definitions of the unwinder's functions
// (os/process_unwinder_imports.cpp) call them. In the processes of the tests,
// which load the seam as a library, the same names reach the shared unwinder.
#pragma once

#include <unwind.h>

extern "C" {
_Unwind_Reason_Code varnok_Unwind_RaiseException(_Unwind_Exception* exception);
[[noreturn]] void varnok_Unwind_Resume(_Unwind_Exception* exception);
_Unwind_Reason_Code varnok_Unwind_Resume_or_Rethrow(_Unwind_Exception* exception);
void varnok_Unwind_DeleteException(_Unwind_Exception* exception);
void* varnok_Unwind_GetLanguageSpecificData(_Unwind_Context* context);
_Unwind_Ptr varnok_Unwind_GetRegionStart(_Unwind_Context* context);
_Unwind_Ptr varnok_Unwind_GetIPInfo(_Unwind_Context* context, int* beforeInstruction);
void varnok_Unwind_SetGR(_Unwind_Context* context, int index, _Unwind_Word value);
void varnok_Unwind_SetIP(_Unwind_Context* context, _Unwind_Ptr value);
_Unwind_Ptr varnok_Unwind_GetDataRelBase(_Unwind_Context* context);
_Unwind_Ptr varnok_Unwind_GetTextRelBase(_Unwind_Context* context);
}
