#pragma once

#include <windows.h>

#include <cstddef>
#include <ctime>

#include "mendwell/Seam.h"

// The calls of the debug log that tests replace: memory for its state blocks, the clock of the
// file entries, loading the rich-edit library, registering the window class, starting a log
// thread, its post of the window's handle, its message loop, and closing its handle. Internal
// to Quillet.
//
// Tests put a table of their own in place with a mendwell::ScopedOverride (or
// ScopedTableOverride) of s_inUse while no log thread is running, and let it go once the log
// threads that used it have ended (log threads read it). Every entry of a table put in place
// must be set.
struct DebugLogOsCalls {
    // Memory for a state block: same contract as malloc (the block is freed with free).
    void* (*allocate)(size_t size);
    // Seconds since 1970-01-01 00:00:00 UTC, as _time64 gives them.
    __time64_t (*now)();
    // Loads "RICHED32.DLL" for one log window; same contract as LoadLibraryA.
    HMODULE(WINAPI* loadLibrary)(LPCSTR name);
    // Makes sure the window class "Tarvel_DebugLog" exists on the instance: non-zero done,
    // 0 failed. Default: RegisterLogWindowClass.
    int (*registerWindowClass)(HINSTANCE instance);
    // Starts a log thread; same contract as CreateThread.
    HANDLE(WINAPI* createThread)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID,
                                 DWORD, LPDWORD);
    // The log thread posts its window's handle to the owner thread with this; same contract as
    // PostThreadMessageA.
    BOOL(WINAPI* postThreadMessage)(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam);
    // The log thread's message loop takes its messages with this; same contract as GetMessageA.
    BOOL(WINAPI* getMessage)(LPMSG message, HWND window, UINT first, UINT last);
    // Closes a log thread's handle; same contract as CloseHandle.
    BOOL(WINAPI* closeHandle)(HANDLE handle);

    // The table in use: Defaults() unless a test has put another in place.
    static const DebugLogOsCalls& Get() { return *s_inUse.get(); }
    static const DebugLogOsCalls& Defaults();
    static mendwell::Seam<const DebugLogOsCalls*> s_inUse;
};
