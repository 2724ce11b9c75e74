#pragma once

#include <windows.h>

// Tells a write of an event-log file whether pending files may have come since the last merge
// that took them all, so that the write searches the folders for them only then (two folder
// searches cost more than the rest of a small write). Internal to Quillet; any thread.
//
// The signal is kept in the lock's companion "<log>.lock" beside the log (EventLogFileLock):
//  - every pending file kept for the log appends one byte to the companion (Announce) just
//    before it takes its final name and one once it has it, in whichever of the two places
//    the file lies (a crash between naming and announcing cannot hide it then);
//  - a write, under the lock, takes the companion's length before it searches (Length); when
//    it has merged or removed every pending file it found, it records that length in the
//    companion's first 16 bytes (Merged);
//  - a later write whose companion still has the recorded length needs no search: a pending
//    file named after the search was taken appended a byte after it, so the lengths differ.
// Whatever cannot be told for certain means "search": no companion beside the log, a record
// that is not whole, a companion of another length (also a new or replaced one).
class EventLogPendingSignal {
public:
    // Appends the byte for a pending file of `log` that is about to be named or has just been.
    // Where the companion does not exist, no write of the log relies on it. Never throws.
    static void Announce(const char* log);
    // The length of `companion` (EventLogFileLock::Companion) now; `noneSince` whether it is
    // the length recorded by the last complete merge. 0 and false when it cannot be had.
    static ULONGLONG Length(HANDLE companion, bool& noneSince);
    // Records `length` (from Length, taken before the search) as merged. Ignores errors: the
    // next write then searches.
    static void Merged(HANDLE companion, ULONGLONG length);
};
