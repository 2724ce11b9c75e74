#include <windows.h>

#include <new>

#include "QuilletModule.h"
#include "mendwell/Boundary.h"

#include "afx/CDynLinkLibrary.h"

namespace {

AFX_EXTENSION_MODULE s_module = {};

// Joins the platform library's chain of extension libraries, so that its run-time classes
// and resources are found through this module. FALSE (the load fails) when that cannot be
// done; no exception leaves the entry point.
BOOL Attach(HINSTANCE instance) {
    QuilletModule::Instance(instance);
    if (!AfxInitExtensionModule(s_module, instance)) return FALSE;
    // The new library object is owned by the chain until AfxTermExtensionModule.
    return mendwell::GuardFlag([] { return new CDynLinkLibrary(s_module) ? TRUE : FALSE; });
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return Attach(instance);
        case DLL_PROCESS_DETACH:
            AfxTermExtensionModule(s_module);
            break;
        default:
            break;
    }
    return TRUE;
}
