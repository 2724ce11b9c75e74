#include <windows.h>

#include "mendwell/ExtensionLibrary.h"

namespace {

AFX_EXTENSION_MODULE s_module = {FALSE, nullptr, nullptr};

}  // namespace

// Glacine joins the class library's chain of extension libraries while it is loaded. Nothing
// here waits or starts threads: this runs under the loader lock. When the link cannot be made
// (no memory), the load fails rather than run half set up.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    return mendwell::ExtensionLibraryMain(s_module, instance, reason);
}
