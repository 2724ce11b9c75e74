#include <windows.h>

#include "mendwell/ExtensionLibrary.h"
#include "comserver/ComModule.h"
#include "comserver/RegistrationTable.h"
#include "mendwell/Boundary.h"

namespace {

AFX_EXTENSION_MODULE s_module = {FALSE, nullptr, nullptr};

}  // namespace

// Tempora joins the class library's chain of extension libraries while it is loaded. Nothing
// here waits or starts threads: this runs under the loader lock. An exception (no memory for
// the link at load) refuses the load rather than running half set up; the loader then calls
// the detach, which undoes the set-up.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    return mendwell::GuardResult<BOOL>(
        [&]() -> BOOL {
            if (reason == DLL_PROCESS_ATTACH) {
                if (!mendwell::JoinExtensionChain(s_module, instance)) return FALSE;
                ComModule::Attach(instance, TemporaClassTable());
            } else if (reason == DLL_PROCESS_DETACH) {
                ComModule::Detach();  // releases the cached class object
                mendwell::LeaveExtensionChain(s_module);
            }
            return TRUE;
        },
        FALSE);
}
