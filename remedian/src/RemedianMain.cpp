#include <windows.h>

// The stand-in library keeps no per-process state that needs its entry point; its one
// reporter is made on first use and destroyed by the runtime at unload.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
