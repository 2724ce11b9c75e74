#include <windows.h>

#include "VespenModule.h"
#include "mendwell/ExtensionLibrary.h"

namespace {

AFX_EXTENSION_MODULE s_module = {};

}  // namespace

// Records the instance for the window class "Monitor" and joins the platform library's chain
// of extension libraries; the record goes again at detach. FALSE (the load fails) when the
// chain cannot take the library; no exception leaves the entry point.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    return mendwell::ExtensionLibraryMain(
        s_module, instance, reason, [](HINSTANCE i) { VespenModule::Instance(i); },
        [] { VespenModule::Instance(nullptr); });
}
