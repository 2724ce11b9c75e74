#pragma once

#include <windows.h>

#include <string>

// The copy that an in-place rewrite of an event-log file writes first (FileReplacement): the
// new contents, then a trailer that proves them whole (the magic "MWREWR01", the contents'
// length and their EventLogHash, little-endian). While a whole copy exists, it holds what the
// file is to hold: a crash or a full disk may have left the file itself half overwritten.
// Built into each program that reads the log (Quillet, the viewer); no state, any thread.
class EventLogRewriteCopy {
public:
    enum { kTrailerSize = 24 };

    // The trailer for contents of `length` bytes whose EventLogHash is `hash`.
    static void Trailer(unsigned long long length, unsigned long long hash, BYTE (&trailer)[kTrailerSize]);

    enum Outcome {
        kNone,        // no copy at the path
        kWhole,       // `contents` holds the copy's contents
        kNotWhole,    // a copy that cannot be read whole or that its trailer does not prove
                      // whole (its writer had not yet touched the file)
        kUnreadable,  // the copy could not be opened (`error` says why)
    };
    // Reads the copy at `path`. Raises std::bad_alloc.
    static Outcome Read(const char* path, std::string& contents, DWORD* error = nullptr);
};
