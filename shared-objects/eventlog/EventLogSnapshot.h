#pragma once

#include <windows.h>

#include <string>

// A whole-file copy of an event-log file's bytes, taken the way every reader of the project
// must take it so that no writer ever fails because of it: under the file's lock
// (EventLogFileLock, waiting for writers up to a bound), with the file opened sharing read,
// write and delete, read whole and closed at once; the lock is let go before the caller
// parses anything. Where an in-place rewrite of the file was cut short and its copy is whole
// (EventLogRewriteCopy), the copy's contents are the file's: the next write puts them in the
// file. The file is never changed. Built into each program that uses it.
//
//     std::string bytes;
//     EventLogSnapshot snapshot;
//     if (snapshot.Read(path, bytes) != EventLogSnapshot::kRead) ... snapshot.Error() ...
class EventLogSnapshot {
public:
    enum Outcome {
        kRead,     // `bytes` holds the whole file (empty for a zero-length file)
        kMissing,  // no file at the path (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND)
        kBusy,     // writers kept the lock past the bound (Error() is ERROR_TIMEOUT)
        kFailed,   // the file could not be opened or read; Error() says why
    };

    // Reads the file at `path` into `bytes` (replacing what it held). `lockWaitMs`: how long
    // to wait for writers. Without the lock (neither the companion file nor the log could be
    // opened for writing: a reader with read rights only) the bytes are read all the same,
    // since a write replaces the file in one step. On any outcome but kRead `bytes` is empty.
    // Memory exhaustion raises std::bad_alloc.
    Outcome Read(const char* path, std::string& bytes, DWORD lockWaitMs = 10000);

    DWORD Error() const { return m_error; }

private:
    DWORD m_error = ERROR_SUCCESS;
};
