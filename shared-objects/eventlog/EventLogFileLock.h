#pragma once

#include <windows.h>

#include <string>

#include "mendwell/LockGuards.h"
#include "mendwell/UniqueHandle.h"

// Excludes every other log, in this process or another, that works on the same event-log
// file, for the lock's lifetime: a named mutex derived from the file's full path, so that a
// read-merge-write of the file is one step for everyone who takes it. Internal to Quillet.
//
//     EventLogFileLock lock(path);
//     if (!lock.Held()) return 0;   // another log kept the file for too long
//
// The name is the same for every spelling of one path that Windows resolves alike: relative
// or full, either case, short (8.3) or long components, '/' or '\'. It stays the same
// however long the path (the path's hash, not the path, is in the name). Two paths to one
// file through different drives, shares or links get different locks. The mutex is taken in
// the global namespace, so that logs of all sessions on the machine exclude one another;
// where that namespace refuses (another user made the mutex there first and it is not open
// to this one), the session's own namespace is used instead. A holder that ended without
// releasing the mutex leaves it to the next waiter.
class EventLogFileLock {
public:
    // How long a log waits for another log's read or write to finish.
    enum { kWaitMs = 10000 };

    // Makes (or opens) the mutex of `path` and waits for it.
    explicit EventLogFileLock(const char* path, DWORD waitMs = kWaitMs);
    // Waits for `mutex`, which the caller keeps open (see MutexFor) for the lock's lifetime.
    EventLogFileLock(HANDLE mutex, DWORD waitMs);
    EventLogFileLock(const EventLogFileLock&) = delete;
    EventLogFileLock& operator=(const EventLogFileLock&) = delete;
    ~EventLogFileLock() = default;  // releases, then closes

    // Whether the lock is held; false when no mutex could be made or the wait timed out.
    bool Held() const;

    // The mutex name for `path`, without its namespace prefix ("Mendwell.EventLog." and 16
    // hexadecimal digits): a valid object name for any path.
    static std::wstring NameFor(const char* path);
    // The mutex of `path`, made or opened; empty when neither works. Working out the name
    // touches the file system, so a log keeps the mutex of its file open between writes.
    static mendwell::UniqueHandle MutexFor(const char* path);

private:
    mendwell::UniqueHandle m_ownMutex;  // empty when the caller keeps the mutex
    mendwell::MutexGuard m_guard;
};
