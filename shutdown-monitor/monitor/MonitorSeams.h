#pragma once

#include <windows.h>

#include "mendwell/Seam.h"

// The Windows calls of the monitor that a test must be able to stand in for: where the Windows
// directory is, when this Windows session started, when a file was last written, and the
// start of the monitor thread. Each is a seam holding the real call; tests put one of their own
// in place with a mendwell::ScopedOverride, which puts back what was there when it goes, while
// no monitor thread runs that uses it. Internal to Vespen.
class MonitorSeams {
public:
    // Same contract as GetWindowsDirectoryA: the length written, 0 on failure, or the size
    // needed (terminator included) when the buffer is too small.
    typedef UINT(WINAPI* WindowsDirectoryFunction)(LPSTR buffer, UINT size);
    // TRUE with the time (UTC) this Windows session started; FALSE when it cannot be told.
    typedef BOOL (*BootTimeFunction)(FILETIME* boot);
    // TRUE with the last write time (UTC) of the open file; FALSE when it cannot be had.
    typedef BOOL (*LastWriteTimeFunction)(HANDLE file, FILETIME* lastWrite);
    // Same contract as CreateThread.
    typedef HANDLE(WINAPI* CreateThreadFunction)(LPSECURITY_ATTRIBUTES, SIZE_T,
                                                 LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD);

    static mendwell::Seam<WindowsDirectoryFunction> s_windowsDirectory;  // GetWindowsDirectoryA
    static mendwell::Seam<BootTimeFunction> s_bootTime;                  // SystemBootTime
    static mendwell::Seam<LastWriteTimeFunction> s_lastWriteTime;        // FileLastWriteTime
    static mendwell::Seam<CreateThreadFunction> s_createThread;          // CreateThread

    // The real boot time: now minus the milliseconds Windows has been running.
    static BOOL SystemBootTime(FILETIME* boot);
    // The real last write time, from GetFileTime.
    static BOOL FileLastWriteTime(HANDLE file, FILETIME* lastWrite);
};
