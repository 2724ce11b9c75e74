#pragma once

#include "scanner/ScanPlatform.h"

// The real platform: EnumWindows, SendMessageTimeoutA, the tick count and kernel waits.
//
// WaitUntil waits on the change event (or sleeps, without one) in steps of at most
// kLongestStepMs, reading the tick count after each step, so that a deadline of any distance
// is reached in full without a 32-bit count of milliseconds overflowing: a step never comes
// near INFINITE. A wait on the event that fails (an invalid handle) goes on as a plain sleep.
//
// Stateless: one object serves any number of scanners on any threads.
class SystemScanPlatform : public ScanPlatform {
public:
    // The longest single wait: about 24.8 days, well below INFINITE (0xFFFFFFFF).
    static constexpr DWORD kLongestStepMs = 0x7FFFFFFF;

    // The process's real platform.
    static SystemScanPlatform& Instance();

    // The length of the next wait step when `remainingMs` are left: the remainder, at most
    // kLongestStepMs.
    static DWORD StepMs(ULONGLONG remainingMs);

    BOOL EnumTopWindows(WNDENUMPROC visit, LPARAM context) override;
    Reply SendNullMessage(HWND window, UINT flags, UINT timeoutMs) override;
    ULONGLONG NowMs() override;
    BOOL WaitUntil(ULONGLONG deadlineMs, HANDLE change) override;
};
