/*
 * Hands out the recorded instance; while none is recorded, each call looks the module up afresh.
 */
#include "QuilletModule.h"

namespace {

HINSTANCE s_instance = nullptr;  // written once at process attach, read afterwards

}  // namespace

HINSTANCE QuilletModule::Instance() {
    if (s_instance) return s_instance;
    HMODULE holder = nullptr;
    // The address of s_instance itself identifies the module; the reference count stays unchanged,
    // so no FreeLibrary is due.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&s_instance), &holder);
    return holder ? holder : GetModuleHandleA(nullptr);
}

HINSTANCE QuilletModule::Instance(HINSTANCE instance) { return s_instance = instance; }
