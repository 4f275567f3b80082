// The process's unwinder under the names the plug-in library calls
// (os/process_unwinder.h): each passes straight on to the unwinder this
// module is linked with.
#include "os/process_unwinder.h"

#define VARNOK_EXPORT __attribute__((visibility("default")))

extern "C" {
VARNOK_EXPORT _Unwind_Reason_Code varnok_Unwind_RaiseException(_Unwind_Exception* exception) {
    return _Unwind_RaiseException(exception);
}
VARNOK_EXPORT void varnok_Unwind_Resume(_Unwind_Exception* exception) {
    _Unwind_Resume(exception);
    __builtin_unreachable();
}
VARNOK_EXPORT _Unwind_Reason_Code varnok_Unwind_Resume_or_Rethrow(_Unwind_Exception* exception) {
    return _Unwind_Resume_or_Rethrow(exception);
}
VARNOK_EXPORT void varnok_Unwind_DeleteException(_Unwind_Exception* exception) { _Unwind_DeleteException(exception); }
VARNOK_EXPORT void* varnok_Unwind_GetLanguageSpecificData(_Unwind_Context* context) {
    return _Unwind_GetLanguageSpecificData(context);
}
VARNOK_EXPORT _Unwind_Ptr varnok_Unwind_GetRegionStart(_Unwind_Context* context) {
    return _Unwind_GetRegionStart(context);
}
VARNOK_EXPORT _Unwind_Ptr varnok_Unwind_GetIPInfo(_Unwind_Context* context, int* beforeInstruction) {
    return _Unwind_GetIPInfo(context, beforeInstruction);
}
VARNOK_EXPORT void varnok_Unwind_SetGR(_Unwind_Context* context, int index, _Unwind_Word value) {
    _Unwind_SetGR(context, index, value);
}
VARNOK_EXPORT void varnok_Unwind_SetIP(_Unwind_Context* context, _Unwind_Ptr value) { _Unwind_SetIP(context, value); }
VARNOK_EXPORT _Unwind_Ptr varnok_Unwind_GetDataRelBase(_Unwind_Context* context) {
    return _Unwind_GetDataRelBase(context);
}
VARNOK_EXPORT _Unwind_Ptr varnok_Unwind_GetTextRelBase(_Unwind_Context* context) {
    return _Unwind_GetTextRelBase(context);
}
}
