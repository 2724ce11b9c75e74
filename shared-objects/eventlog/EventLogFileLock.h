#pragma once

#include <windows.h>

#include <string>

#include "mendwell/Seam.h"
#include "mendwell/UniqueHandle.h"

// Excludes every other user of the same event-log file, in this process or another, for the
// lock's lifetime, so that a read-merge-write of the file (or a reader's copy of its bytes) is
// one step for everyone who takes it. Built into each program that uses it (Quillet, the
// viewer); no DLL exports it.
//
//     EventLogFileLock lock(path, EventLogFileLock::kWriteWaitMs);
//     if (!lock.Held()) ...   // another holder kept it past the bound: keep the records pending
//
// The lock is a byte-range lock far beyond any data on the companion file "<path>.lock"
// beside the log, opened for reading and writing, so that only those who may write there
// take part; where that file neither exists nor can be made (a folder that takes no new
// file), on the log file itself, opened for reading (so that the log's own opens, which let
// others read, still work beside it); where there is no log file either, or the companion's
// name would be too long, on a companion of the user's own in the local application-data
// folder (EventLogPendingFiles::KeptFolder, named by NameFor), which then excludes that
// user's logs only. The system
// releases the lock when its holder ends, however it ends. The companion file is made once
// and left in place; its bytes (a 16-byte record and one byte per pending file ever kept)
// tell writes whether to search for pending files (EventLogPendingSignal).
//
// A wait that runs out is remembered by the process: while the same holder keeps the lock,
// later waits for that file only probe briefly (kProbeMs) instead of waiting their whole
// bound again, until the lock has been had once more. Two logs of one process exclude each
// other too. Any thread; one object per holder.
class EventLogFileLock {
public:
    // Bounds of the waits: a log being made (its read), a write, a reader of the project
    // (the viewer), and the probe after a wait ran out.
    enum { kReadWaitMs = 1000, kWriteWaitMs = 2000, kViewerWaitMs = 10000, kProbeMs = 50 };

    // Opens the companion file (or the log file) and waits up to `waitMs` for the lock.
    EventLogFileLock(const char* path, DWORD waitMs);
    EventLogFileLock(const EventLogFileLock&) = delete;
    EventLogFileLock& operator=(const EventLogFileLock&) = delete;
    ~EventLogFileLock();  // releases, then closes

    // Whether the lock is held.
    bool Held() const { return m_held; }
    // When not held: ERROR_TIMEOUT when another holder kept it past the bound, otherwise
    // why neither file could be opened.
    DWORD Error() const { return m_error; }
    // While held on the companion beside the log: that file, open for reading and writing
    // (its bytes are free for the holder's bookkeeping, EventLogPendingSignal). Null when the
    // lock is on the log file itself or on the user's own companion, or not held.
    HANDLE Companion() const { return m_held && m_beside ? m_file.get() : nullptr; }

    // A name for the file at `path` that is the same for every spelling Windows resolves
    // alike: relative or full, either case, short (8.3) or long components, '/' or '\'; any
    // length ("Mendwell.EventLog." and 16 hexadecimal digits). Two paths to one file through
    // different drives, shares or links get different names.
    static std::wstring NameFor(const char* path);
    // Whether `a` and `b` name one file by NameFor.
    static bool SameFile(const char* a, const char* b);
    // "<path>.lock".
    static std::string CompanionPath(const char* path);

    // The pause between attempts; a seam for tests. Same contract as Sleep.
    typedef void(WINAPI* PauseFunction)(DWORD milliseconds);
    static mendwell::Seam<PauseFunction> s_pause;

private:
    mendwell::UniqueFile m_file;
    bool m_held = false;
    bool m_beside = false;  // m_file is the companion beside the log
    DWORD m_error = ERROR_SUCCESS;
};
