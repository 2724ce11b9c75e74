#pragma once

#include <windows.h>

#include <cstring>

// How to find a process's monitor window: the one window of the class "Monitor" that belongs
// to it. The helper programs look for their own (each runs one monitor); the tests' monitor
// file reader looks for an agent's.
namespace ownmonitor {

struct Search {
    DWORD process;
    HWND window;
};

inline BOOL CALLBACK FindInProcess(HWND window, LPARAM parameter) {
    Search* search = reinterpret_cast<Search*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[32] = {};
    GetClassNameA(window, name, sizeof name);
    if (process == search->process && std::strcmp(name, "Monitor") == 0) {
        search->window = window;
        return FALSE;
    }
    return TRUE;
}

// Waits up to 30 s for the window and for its creation to be done (a WM_NULL sent to it has
// come back, so its start bit is written). Null when none came.
inline HWND WaitForWindow() {
    Search search = {GetCurrentProcessId(), nullptr};
    for (int attempt = 0; attempt < 3000 && !search.window; ++attempt) {
        EnumWindows(&FindInProcess, reinterpret_cast<LPARAM>(&search));
        if (!search.window) Sleep(10);
    }
    if (search.window) SendMessageA(search.window, WM_NULL, 0, 0);
    return search.window;
}

}  // namespace ownmonitor
