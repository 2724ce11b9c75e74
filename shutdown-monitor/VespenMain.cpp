#include <windows.h>

#include "VespenModule.h"
#include "mendwell/ExtensionLibrary.h"

namespace {

AFX_EXTENSION_MODULE s_module = {};

// Records the instance for the window class "Monitor" and joins the platform library's chain
// of extension libraries. FALSE (the load fails) when the chain cannot take the library; no
// exception leaves the entry point.
BOOL Attach(HINSTANCE instance) {
    VespenModule::Instance(instance);
    return mendwell::JoinExtensionChain(s_module, instance);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return Attach(instance);
        case DLL_PROCESS_DETACH:
            mendwell::LeaveExtensionChain(s_module);
            VespenModule::Instance(nullptr);
            break;
        default:
            break;
    }
    return TRUE;
}
