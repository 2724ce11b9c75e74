#include <windows.h>

#include "QuilletModule.h"
#include "eventlog/EventLogHolding.h"
#include "mendwell/ExtensionLibrary.h"

namespace {

AFX_EXTENSION_MODULE s_module = {};

}  // namespace

// Records the instance and joins the platform library's chain of extension libraries, so that
// its run-time classes and resources are found through this module. FALSE (the load fails)
// when that cannot be done; no exception leaves the entry point. When the library goes (the
// process ends or unloads it), event-log records still held in memory get one last write,
// while the module's classes can still be found; the debug file says what is lost.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) EventLogHolding::WriteAll();
    return mendwell::ExtensionLibraryMain(s_module, instance, reason,
                                          [](HINSTANCE i) { QuilletModule::Instance(i); });
}
