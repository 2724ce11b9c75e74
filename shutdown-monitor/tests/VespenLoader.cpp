// Loads Vespen.dll at run time, starts a monitor through its exports, frees the library and
// checks that the library stayed loaded for its monitor thread and window:
//
//   vespen_loader PATH-OF-VESPEN.DLL
//
// Exit codes: 0 the library stayed and its window still answers; 2 bad arguments; 3 the
// library did not load; 4 an export is missing; 5 no monitor thread; 6 no window; 7 the
// library was unloaded under its monitor; 8 the window stopped answering.
#include <windows.h>

#include "OwnMonitorWindow.h"

// The exported members are called as the compiler calls members: thiscall on x86.
#if defined(__i386__)
#define MEMBER_CALL __attribute__((thiscall))
#else
#define MEMBER_CALL
#endif

typedef void(MEMBER_CALL* Constructor)(void* object);
typedef int(MEMBER_CALL* ScanShutdown)(void* object);
typedef int(MEMBER_CALL* WaitForVerdict)(const void* object, unsigned long timeoutMs);

namespace {

// Room for the object (a virtual table pointer and one string); it lives until the process
// ends, as the class asks.
alignas(16) unsigned char s_object[64];

template <typename Function>
Function Export(HMODULE library, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    HMODULE library = LoadLibraryA(argv[1]);
    if (!library) return 3;
    const Constructor construct = Export<Constructor>(library, "_ZN11ShutdownChkC1Ev");
    const ScanShutdown scan = Export<ScanShutdown>(library, "_ZN11ShutdownChk12ScanShutdownEv");
    const WaitForVerdict wait =
        Export<WaitForVerdict>(library, "_ZNK11ShutdownChk14WaitForVerdictEm");
    if (!construct || !scan || !wait) return 4;

    construct(s_object);
    if (scan(s_object) != 1) return 5;
    wait(s_object, 30000);
    HWND window = ownmonitor::WaitForWindow();
    if (!window) return 6;

    FreeLibrary(library);  // the only reference this program holds
    if (!GetModuleHandleA("Vespen.dll")) return 7;
    // The window procedure is the library's code: it must still be there to answer.
    SendMessageA(window, WM_ENDSESSION, 1, 0);
    SendMessageA(window, WM_CLOSE, 0, 0);
    return IsWindow(window) ? 8 : 0;
}
