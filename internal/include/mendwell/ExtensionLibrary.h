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
