#pragma once

#include <functional>
#include <vector>

#include "scanner/ScanPlatform.h"

// A platform for the scanner in which a test decides everything: which top-level windows the
// walk lists and how each answers its two message tests, and a clock that runs hours in no
// time. Each part can instead be handed to a real platform (realWalk, realSend, realClock),
// so one object also records what the scanner does with real windows and real time.
//
// Recorded: every walk (its fake or real time), every message test with its reply, and every
// wait with its deadline and how it ended. Fake time moves only when the scanner waits,
// straight to the end of the wait, so the scanner sees exactly the times a perfect clock gives.
//
// A scanner that walks ten thousand times without one wait of positive length spins: the
// platform then records `spun` and deletes HKCU\Software\Tarvel, which ends any scanner at its
// next wait (and makes an unopenable key openable), so such a fault fails a test instead of
// hanging it. Used on the scanner's thread only.
class FakeScanPlatform : public ScanPlatform {
public:
    static const Reply kAnswers;     // processed in time
    static const Reply kTimesOut;    // ERROR_TIMEOUT
    static const Reply kSilentTimeout;  // failed without an error: how older systems time out
    static const Reply kGone;        // ERROR_INVALID_WINDOW_HANDLE: destroyed since the walk
    static const Reply kDenied;      // ERROR_ACCESS_DENIED: a window of a higher integrity level

    struct Window {
        HWND handle;
        Reply first;   // to SMTO_ABORTIFHUNG
        Reply second;  // to SMTO_NORMAL
    };
    struct Sent {
        size_t scan;  // the walk it was made in, from 1
        HWND window;
        UINT flags;
        UINT timeoutMs;
        Reply reply;
        ULONGLONG startMs;  // on the platform's clock (real or fake)
        ULONGLONG endMs;
    };
    struct Wait {
        ULONGLONG startMs;
        ULONGLONG deadlineMs;
        ULONGLONG endMs;
        bool watched;  // a change event was given
        bool woken;    // the change ended it (the result TRUE)
    };

    // Fake handles 0x1000, 0x1010, ... that answer or time out as given.
    static Window MakeWindow(int index, Reply first, Reply second = kTimesOut);

    explicit FakeScanPlatform(ScanPlatform* real = nullptr);

    BOOL EnumTopWindows(WNDENUMPROC visit, LPARAM context) override;
    Reply SendNullMessage(HWND window, UINT flags, UINT timeoutMs) override;
    ULONGLONG NowMs() override;
    BOOL WaitUntil(ULONGLONG deadlineMs, HANDLE change) override;

    // The fake desktop, in walk order (null handles are passed on as they are). Tests may
    // change it in beforeScan.
    std::vector<Window> windows;
    // The walk reports FALSE without visiting anything.
    bool walkFails = false;
    // What the walk reports when `visit` stopped it: EnumWindows gives FALSE.
    BOOL stoppedWalkResult = FALSE;
    // Hand the walk, the message tests or the clock to the real platform given at construction.
    bool realWalk = false;
    bool realSend = false;
    bool realClock = false;
    // With realWalk: only this process's windows are passed on (0: every window).
    DWORD walkProcess = 0;

    // Called at the start of each walk with its number, from 1.
    std::function<void(size_t scan)> beforeScan;
    // Called before each message test is made.
    std::function<void(HWND window, UINT flags)> beforeSend;
    // Called at the start of each fake wait with its number, from 1: returns true when it
    // changed a value of the scanner's key. The change then counts as made changeDelayMs into
    // the wait, and the wait ends there if it is watched and the change comes before its
    // deadline.
    std::function<bool(size_t wait)> duringWait;
    ULONGLONG changeDelayMs = 0;

    ULONGLONG fakeNow = 1000000;
    std::vector<ULONGLONG> scanTimes;  // the clock at the start of each walk
    std::vector<Sent> sent;
    std::vector<Wait> waits;
    bool spun = false;

    // The message tests of one walk, or of one window.
    std::vector<Sent> SentInScan(size_t scan) const;
    std::vector<Sent> SentTo(HWND window) const;

private:
    ScanPlatform* m_real;
    size_t m_walksSinceWait = 0;
};
