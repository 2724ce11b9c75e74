#pragma once

#include <windows.h>

// The export macro of Glacine.dll: its own sources are built with GLACINE_BUILD and export the
// class; hosts import it.
#include "DllApi.h"

#define GLACINE_API MENDWELL_DLL_API(GLACINE_BUILD)

// The frozen-application scanner: the whole of Glacine.dll.
//
// Constructing an object runs the scanner on the constructing thread and returns only when it
// has ended, so a host constructs it on a thread it can spare for that long. Each scan walks
// every top-level window of the desktop (visible or not, of every process, in the platform's
// order) and sends each window WM_NULL: first with SMTO_ABORTIFHUNG and 4,000 ms, then, only
// when that timed out, with SMTO_NORMAL and 30,000 ms. A window whose two tests both time out
// is frozen; the walk stops at the first such window, and the problem statement stored as
// "Problem" below HKCU\Software\Tarvel\Mendwell\Alarms\FrozenApp is handed to Remedian
// (priority 1, no notifier, synchronously). A window that stays frozen is reported at every
// scan. Only a timeout counts: a test that fails for another reason (the window was destroyed
// meanwhile, access to it is refused) means the window is not frozen.
//
// Between two scans the scanner reads "Scan Interval" (4 bytes, signed seconds) from the same
// key and sleeps that long; 0 scans again at once. Missing, unreadable or negative ends the
// scanner after the scan just made. The sleep also ends when the key's values change: the
// scanner then reads "Scan Interval" again. Missing or negative now: the sleep ends at once,
// one more scan is made, and (the value still missing or negative) the scanner ends - this is
// how a host ends it without waiting out a long interval. 0 or more: the sleep goes on until
// that many seconds after its start (at once if that has passed). Intervals of any length up
// to 2^31 - 1 seconds are slept in full. When the key cannot be opened or created, the
// scanner pauses kUnopenedKeyPause seconds before the next scan instead of spinning.
//
// "Problem" is read into 260 bytes: a text that does not fit them with its terminating zero
// is not handed over (NotifyRemedian reports 0), and the scanner goes on. A value that the
// registry hands back as exactly 260 bytes without a terminating zero is handed over as those
// 260 characters and never read beyond them. (Some registries count a zero they add to a
// string stored without one: such a string of 260 characters then does not fit.)
//
// The scanner only reads the registry, shows and logs nothing, and lets no exception out: one
// that escapes inside ends the scanner with the result 0. Everything runs on the constructing
// thread; an object is not used from two threads at once.
//
// Layout: a virtual table and the two int fields frozenFound and scanning, as hosts that make
// the object themselves (on their stack) expect; nothing else is kept in the object.
class GLACINE_API FrozenApp {
public:
    // Seconds of the pause between two scans when the key cannot be opened or created.
    static constexpr int kUnopenedKeyPause = 60;
    // The two tests of one window: flag and time limit in milliseconds.
    static constexpr UINT kFirstTestFlags = SMTO_ABORTIFHUNG;
    static constexpr UINT kFirstTestMs = 4000;
    static constexpr UINT kSecondTestFlags = SMTO_NORMAL;
    static constexpr UINT kSecondTestMs = 30000;
    // Bytes of "Problem" that are read, with the terminating zero.
    static constexpr DWORD kProblemBytes = 260;

    // Sets scanning to 1 and runs ScanSystemForFrozenApp on the platform's real windows,
    // messages and clock until the scanner ends.
    FrozenApp();
    // Copies `scanning`; does not scan. frozenFound starts at 0.
    FrozenApp(const FrozenApp& source);
    // Changes nothing.
    FrozenApp& operator=(const FrozenApp& source);
    // Nothing to release.
    virtual ~FrozenApp();

    // The scan loop: scan, hand over when a frozen window was found, wait, and again while
    // the wait says to go on. Returns the last scan's result (1: the walk was made, also when
    // it stopped at a frozen window; 0: the platform could not make it), and 0 at once when
    // scanning is not 1 (the scanner has ended). scanning holds 0 afterwards.
    int ScanSystemForFrozenApp();

    // 1 when the last scan found a frozen window, else 0.
    int frozenFound() const { return m_frozenFound; }
    // 1 while the scanner goes on (the report of the last wait); 0 once it has ended.
    int scanning() const { return m_scanning; }
    // Sets the flag and returns the value given. 1 lets ScanSystemForFrozenApp run an ended
    // scanner again (on the calling thread, to its end as before).
    int scanning(int value) {
        m_scanning = value;
        return value;
    }

private:
    int RunScans();
    int GetScanResult();
    int EnumAllTopWindows();
    int CheckThisApp(HWND window);
    int NotifyRemedian();
    int WaitForNextScan();
    // The walk's callback; `context` is the FrozenApp. Stops the walk (FALSE) at the first
    // frozen window.
    static BOOL CALLBACK VisitWindow(HWND window, LPARAM context);

    int m_frozenFound;
    int m_scanning;
};
