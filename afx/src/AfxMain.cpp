#include <windows.h>

// Afx.dll keeps no per-process state that needs its entry point; static objects are made and
// destroyed by the runtime around it.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
