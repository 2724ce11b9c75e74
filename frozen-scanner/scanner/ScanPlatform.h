#pragma once

#include <windows.h>

// What the scanner asks of the platform besides the registry: the walk over the top-level
// windows, the timed WM_NULL test of one window, and its clock and sleep. The scanner asks for
// nothing else, so a test can stand in for the desktop (windows that answer, time out or
// vanish on cue), for the message timeouts and for the clock, and run hours of scanning in no
// time while it records every test and every sleep.
//
// All operations are called on the scanner's thread. A test or benchmark that links Glacine's
// objects puts its own in place with ScopedScanPlatform; Glacine.dll exports nothing of it.
class ScanPlatform {
public:
    // How one timed message test ended.
    struct Reply {
        BOOL answered;  // the window's thread processed the message in time
        DWORD error;    // when it did not: the thread's last error after the call (0 if none
                        // was set); 0 when it answered
    };

    virtual ~ScanPlatform() = default;

    // Calls `visit(window, context)` for each top-level window, in the platform's order, until
    // it returns FALSE. Returns what EnumWindows returns: FALSE when the walk could not be made,
    // and also when `visit` stopped it.
    virtual BOOL EnumTopWindows(WNDENUMPROC visit, LPARAM context) = 0;

    // Sends WM_NULL (both parameters 0) to `window` with SendMessageTimeoutA, `flags` and a
    // time limit of `timeoutMs`, and reports how it ended.
    virtual Reply SendNullMessage(HWND window, UINT flags, UINT timeoutMs) = 0;

    // Milliseconds on a clock that only goes forward (not the calendar).
    virtual ULONGLONG NowMs() = 0;

    // Returns FALSE when NowMs() has reached `deadlineMs` (at once when it already has), or
    // TRUE as soon as `change` (an event, may be null) is signalled before that. A deadline of
    // any distance is waited for in full.
    virtual BOOL WaitUntil(ULONGLONG deadlineMs, HANDLE change) = 0;

protected:
    ScanPlatform() = default;
    ScanPlatform(const ScanPlatform&) = default;
    ScanPlatform& operator=(const ScanPlatform&) = default;
};
