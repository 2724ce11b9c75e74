#pragma once

#include <windows.h>

#include "afx/CDynLinkLibrary.h"
#include "mendwell/Boundary.h"

namespace mendwell {

// The class library's extension-library set-up that every one of our DLLs does in its entry
// point: records the module and joins the process's chain of extension libraries with one
// library object, which the chain owns until LeaveExtensionChain. FALSE (the load is to fail)
// when the module cannot be recorded or the object cannot be made; no exception leaves it.
// Nothing here waits or starts threads, so it is safe under the loader lock.
inline BOOL JoinExtensionChain(AFX_EXTENSION_MODULE& module, HINSTANCE instance) noexcept {
    if (!AfxInitExtensionModule(module, instance)) return FALSE;
    return GuardFlag([&module] { return new CDynLinkLibrary(module) ? TRUE : FALSE; });
}

// Unlinks and frees the module's library objects at process detach (or after a failed attach).
inline void LeaveExtensionChain(AFX_EXTENSION_MODULE& module) noexcept {
    GuardVoid([&module] { AfxTermExtensionModule(module); });
}

}  // namespace mendwell

namespace mendwell {

// The whole entry point of a DLL whose set-up is the extension chain and a record of its own:
// at process attach `recordInstance(instance)` runs first, then the module joins the chain
// (FALSE, and the load fails, when it cannot); at process detach the module leaves the chain
// and then `forgetInstance()` runs. Thread attach and detach do nothing. Both callbacks must
// not throw; nothing here waits or starts threads (the loader lock is held).
//
//     BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
//         return mendwell::ExtensionLibraryMain(s_module, instance, reason,
//                                               [](HINSTANCE i) { Module::Instance(i); });
//     }
template <typename RecordInstance, typename ForgetInstance>
BOOL ExtensionLibraryMain(AFX_EXTENSION_MODULE& module, HINSTANCE instance, DWORD reason,
                          RecordInstance recordInstance, ForgetInstance forgetInstance) noexcept {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            recordInstance(instance);
            return JoinExtensionChain(module, instance);
        case DLL_PROCESS_DETACH:
            LeaveExtensionChain(module);
            forgetInstance();
            break;
        default:
            break;
    }
    return TRUE;
}

template <typename RecordInstance>
BOOL ExtensionLibraryMain(AFX_EXTENSION_MODULE& module, HINSTANCE instance, DWORD reason,
                          RecordInstance recordInstance) noexcept {
    return ExtensionLibraryMain(module, instance, reason, recordInstance, [] {});
}

inline BOOL ExtensionLibraryMain(AFX_EXTENSION_MODULE& module, HINSTANCE instance,
                                 DWORD reason) noexcept {
    return ExtensionLibraryMain(module, instance, reason, [](HINSTANCE) {}, [] {});
}

}  // namespace mendwell
