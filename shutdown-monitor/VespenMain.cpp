#include <windows.h>

#include "VespenModule.h"
#include "afx/CDynLinkLibrary.h"
#include "mendwell/Boundary.h"

namespace {

AFX_EXTENSION_MODULE s_module = {};

// Records the instance for the window class "Monitor" and joins the platform library's chain
// of extension libraries. FALSE (the load fails) when the chain cannot take the library; no
// exception leaves the entry point.
BOOL Attach(HINSTANCE instance) {
    VespenModule::Instance(instance);
    if (!AfxInitExtensionModule(s_module, instance)) return FALSE;
    return mendwell::GuardFlag([] {
        new CDynLinkLibrary(s_module);  // owned by the chain until AfxTermExtensionModule
        return TRUE;
    });
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return Attach(instance);
        case DLL_PROCESS_DETACH:
            AfxTermExtensionModule(s_module);
            VespenModule::Instance(nullptr);
            break;
        default:
            break;
    }
    return TRUE;
}
