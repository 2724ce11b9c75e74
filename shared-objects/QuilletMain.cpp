#include <windows.h>

#include <new>

#include "QuilletModule.h"
#include "mendwell/ExtensionLibrary.h"

namespace {

AFX_EXTENSION_MODULE s_module = {};

// Joins the platform library's chain of extension libraries, so that its run-time classes
// and resources are found through this module. FALSE (the load fails) when that cannot be
// done; no exception leaves the entry point.
BOOL Attach(HINSTANCE instance) {
    QuilletModule::Instance(instance);
    return mendwell::JoinExtensionChain(s_module, instance);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return Attach(instance);
        case DLL_PROCESS_DETACH:
            mendwell::LeaveExtensionChain(s_module);
            break;
        default:
            break;
    }
    return TRUE;
}
