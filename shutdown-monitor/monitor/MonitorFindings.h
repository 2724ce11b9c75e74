#pragma once

#include <windows.h>

#include "ShutdownChk.h"
#include "afx/CString.h"

// What the monitor found for each ShutdownChk, kept by the library outside the objects so that
// the exported class keeps its layout (a virtual table and one field). Process-wide, guarded
// by one lock; every operation may be called on any thread and none throws. The table lives
// until the process ends, also past the library's static destructors, because monitor threads
// may still run then. Internal to Vespen.
class MonitorFindings {
public:
    struct Finding {
        SHUTDOWNVERDICT verdict;
        unsigned long word;  // the flag word as read; 0 when nothing was read
    };

    // Makes the entry of `object` (if it has none), so that a later Record cannot fail for
    // want of memory. FALSE when no memory was left.
    static BOOL Prepare(const ShutdownChk* object);
    // Sets the finding of `object` once and wakes its waiters; a second Record is ignored.
    static void Record(const ShutdownChk* object, const Finding& finding);
    // The finding of `object`; SHUTDOWNVERDICT_PENDING with word 0 when none was recorded.
    static Finding Get(const ShutdownChk* object);
    // Waits at most `timeoutMs` for the finding of `object`, then returns Get(object).
    static Finding Wait(const ShutdownChk* object, DWORD timeoutMs);
    // Gives `target` the finding of `source` as it stands (pending included).
    static void Copy(const ShutdownChk* target, const ShutdownChk* source);
    // Drops the entry of `object`.
    static void Forget(const ShutdownChk* object);

    // The monitor thread last started for `object` (0: none); for tests that find its window.
    static void MonitorThread(const ShutdownChk* object, DWORD threadId);
    static DWORD MonitorThread(const ShutdownChk* object);

    // The judgement of the monitor file `name` made first in this process. Judging runs under
    // JudgementLock(): a check takes the lock, asks Judged, and when there is no judgement yet
    // judges the file and calls Remember before it lets go.
    static CRITICAL_SECTION* JudgementLock();
    static BOOL Judged(const CString& name, Finding* finding);
    static void Remember(const CString& name, const Finding& finding);
};
