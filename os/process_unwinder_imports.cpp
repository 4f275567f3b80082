// The unwinder's functions of the plug-in library, which carries its own copy
// of the C++ runtime but no unwinder: each calls the process's unwinder
// (os/process_unwinder.h). Hidden, so that they stand only for this library.
#pragma GCC visibility push(hidden)
#include <unwind.h>
#pragma GCC visibility pop

#include "os/process_unwinder.h"

extern "C" {
_Unwind_Reason_Code _Unwind_RaiseException(_Unwind_Exception* exception) {
    return varnok_Unwind_RaiseException(exception);
}
void _Unwind_Resume(_Unwind_Exception* exception) { varnok_Unwind_Resume(exception); }
_Unwind_Reason_Code _Unwind_Resume_or_Rethrow(_Unwind_Exception* exception) {
    return varnok_Unwind_Resume_or_Rethrow(exception);
}
void _Unwind_DeleteException(_Unwind_Exception* exception) { varnok_Unwind_DeleteException(exception); }
void* _Unwind_GetLanguageSpecificData(_Unwind_Context* context) {
    return varnok_Unwind_GetLanguageSpecificData(context);
}
_Unwind_Ptr _Unwind_GetRegionStart(_Unwind_Context* context) { return varnok_Unwind_GetRegionStart(context); }
_Unwind_Ptr _Unwind_GetIPInfo(_Unwind_Context* context, int* beforeInstruction) {
    return varnok_Unwind_GetIPInfo(context, beforeInstruction);
}
void _Unwind_SetGR(_Unwind_Context* context, int index, _Unwind_Word value) {
    varnok_Unwind_SetGR(context, index, value);
}
void _Unwind_SetIP(_Unwind_Context* context, _Unwind_Ptr value) { varnok_Unwind_SetIP(context, value); }
_Unwind_Ptr _Unwind_GetDataRelBase(_Unwind_Context* context) { return varnok_Unwind_GetDataRelBase(context); }
_Unwind_Ptr _Unwind_GetTextRelBase(_Unwind_Context* context) { return varnok_Unwind_GetTextRelBase(context); }
}
