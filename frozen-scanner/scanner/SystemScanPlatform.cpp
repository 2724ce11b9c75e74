/*
 * Carries out the scanner's walk, message tests, clock and sleep with Win32 calls; WaitUntil
 * measures against NowMs, so a deadline has to be a time on that same clock.
 */
#include "scanner/SystemScanPlatform.h"

SystemScanPlatform& SystemScanPlatform::Instance() {
    static SystemScanPlatform s_platform;
    return s_platform;
}

// The comparison is made in 64 bits, so the cast only sees values that fit: 3,000,000,000 ms left
// gives a step of 2,147,483,647, and the next covers the other 852,516,353.
DWORD SystemScanPlatform::StepMs(ULONGLONG remainingMs) {
    return remainingMs < kLongestStepMs ? static_cast<DWORD>(remainingMs) : kLongestStepMs;
}

BOOL SystemScanPlatform::EnumTopWindows(WNDENUMPROC visit, LPARAM context) {
    return EnumWindows(visit, context);
}

ScanPlatform::Reply SystemScanPlatform::SendNullMessage(HWND window, UINT flags, UINT timeoutMs) {
    DWORD_PTR result = 0;
    // A stale error from an earlier call must not be taken for this call's reason.
    SetLastError(ERROR_SUCCESS);
    if (SendMessageTimeoutA(window, WM_NULL, 0, 0, flags, timeoutMs, &result)) {
        return {TRUE, ERROR_SUCCESS};
    }
    return {FALSE, GetLastError()};
}

ULONGLONG SystemScanPlatform::NowMs() { return GetTickCount64(); }

BOOL SystemScanPlatform::WaitUntil(ULONGLONG deadlineMs, HANDLE change) {
    for (ULONGLONG now = NowMs(); now < deadlineMs; now = NowMs()) {
        const DWORD step = StepMs(deadlineMs - now);
        if (!change) {
            Sleep(step);
            continue;
        }
        switch (WaitForSingleObject(change, step)) {
        // The scanner's event is auto-reset, so this wait also clears it, and the next change
        // needs a new arming.
        case WAIT_OBJECT_0:
            return TRUE;
        case WAIT_TIMEOUT:
            break;
        default:
            change = nullptr;  // cannot be waited on: sleep out the rest
            break;
        }
    }
    return FALSE;
}
