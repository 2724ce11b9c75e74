#pragma once

#include <windows.h>

#include <string>

// The mark "<pending file>.merged" of a pending file that a merge has put into the log (see
// EventLogPendingFiles): a list of 32-byte entries, each naming contents (length and whole
// hash) that the log file holds once the pending file's records are in it. Entries are only
// ever added, each at the next whole slot, so that one cut short by a crash never counts and
// never spoils those after it. Built into each program that needs it (Quillet, the viewer);
// any thread.
class EventLogPendingMark {
public:
    enum { kEntrySize = 32 };
    struct Named {
        ULONGLONG length;
        unsigned long long hash;
    };

    // One entry naming `named`.
    static void Format(const Named& named, BYTE (&entry)[kEntrySize]);
    // Adds an entry naming `named` to the mark of `pendingPath` (made when there is none),
    // flushed. False, with GetLastError set, when it could not be written.
    static bool Add(const std::string& pendingPath, const Named& named);
    // Whether a whole entry of the mark of `pendingPath` names `named` (false without a mark).
    // Raises std::bad_alloc when there is no memory to read the mark (never false for that:
    // false means "not merged").
    static bool Names(const std::string& pendingPath, const Named& named);
};
