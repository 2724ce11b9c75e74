#include <windows.h>

#include "QuilletModule.h"
#include "mendwell/ExtensionLibrary.h"

namespace {

AFX_EXTENSION_MODULE s_module = {};

}  // namespace

// Records the instance and joins the platform library's chain of extension libraries, so that
// its run-time classes and resources are found through this module. FALSE (the load fails)
// when that cannot be done; no exception leaves the entry point.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    return mendwell::ExtensionLibraryMain(s_module, instance, reason,
                                          [](HINSTANCE i) { QuilletModule::Instance(i); });
}
