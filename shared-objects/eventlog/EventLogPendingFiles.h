#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Where the records of an event-log file wait when they cannot be written to it, and how
// their files are named and framed. Built into each program that uses it (Quillet writes and
// merges the files; the solver stand-in and the agent count what waits); no DLL exports it.
//
// A pending file belongs to one log file. It lies beside the log, named
// "<log>.pending.<32 hexadecimal digits>", where a file can be made there; otherwise in the
// user's local application-data folder under "Tarvel\Mendwell", named
// "<EventLogFileLock::NameFor(log)>.pending.<32 digits>". The digits are the time it was
// made, the process and a counter, so names never repeat and sort in the order the records
// were kept. A file is complete once it has its final name: it is written under a temporary
// name in the same folder, flushed, then renamed.
//
// The file: a 48-byte header (below), then the records exactly as the event-log file holds
// them (record count, then the records). A merge that has written the new log file, before
// it replaces the log, leaves a mark "<pending file>.merged" holding the length and hash of
// the log's new contents; a pending file whose mark matches the log as it is was merged
// already (the process ended before it could remove the file) and is only removed.
class EventLogPendingFiles {
public:
    // Why records wait.
    enum Reason {
        kBusy = 1,       // another program held the log file past the retry
        kLockHeld = 2,   // another holder kept the file's lock past the bound
        kRefused = 3,    // the file or its folder refused the write
        kNoSpace = 4,    // the disk was full
        kFailed = 5,     // another failure of the write
    };

    enum { kHeaderSize = 48 };
    struct Header {
        unsigned records = 0;
        unsigned reason = 0;
        unsigned long long time = 0;  // FILETIME, UTC
        unsigned process = 0;
        unsigned sequence = 0;
        unsigned long long payloadLength = 0;
        unsigned long long payloadHash = 0;  // EventLogHash of the payload
    };
    struct Entry {
        std::string path;
        Header header;
    };

    // A new header for `records` kept for `reason` now, by this process (time, process and a
    // process-wide counter filled in).
    static Header NewHeader(unsigned records, unsigned reason);
    static void Format(const Header& header, BYTE out[kHeaderSize]);
    // False when the bytes are not a pending file's header.
    static bool Parse(const BYTE* bytes, size_t size, Header& header);

    // The final path of a pending file with `header` for `log`: beside it (`beside`) or in the
    // local application-data folder, which is made when `create`. Empty when there is no
    // such folder or the path would be too long.
    static std::string PathFor(const char* log, const Header& header, bool beside, bool create);
    // The pending files of `log` in both places, complete ones only, oldest first. Marks whose
    // pending file is gone are removed on the way. False in `whole` when a file with a pending
    // file's name could not be opened or read as one (it may be one later).
    static std::vector<Entry> List(const char* log, bool* whole = nullptr);
    // Removes every pending file of `log` (and its mark), for a command that empties the log
    // while it holds the file's lock; the number of records they held.
    static unsigned RemoveAll(const char* log);
    // Records waiting for `log`, and the reason of the newest file (0 when none wait).
    static unsigned CountRecords(const char* log, unsigned* newestReason = nullptr);
    static const char* ReasonText(unsigned reason);
    // One line about the records waiting for `log`, only when that changed since the last
    // line: "N event-log records wait to be written to <log>: <reason>" when records begin
    // to wait, "the event-log records that waited are written to <log>" once none wait;
    // empty otherwise (also while more records join the waiting ones). `reported` holds the
    // state between calls (start with 0); the caller serializes calls that share it.
    static std::string WaitingLine(const char* log, unsigned& reported);
    // What the last WaitingLine of a log said.
    struct WaitingReport {
        unsigned waiting = 0;  // records waiting, on the disk and in memory
        unsigned held = 0;     // of them in memory only
        unsigned lost = 0;     // records lost
    };
    // The same, with what the process holds in memory for `log` (QuilletHeldEventRecords):
    // `held` records kept for `heldReason`, and `lost` records that could be kept nowhere.
    // One line, only when something changed that the last line did not say: records begin
    // to wait ("...: <reason>", and how many of them are held in memory only, since no pending
    // file could be written either), records begin to be held in memory only while others
    // already wait, records are lost (the first time), or none wait any more (and how many
    // were lost); empty otherwise.
    static std::string WaitingLine(const char* log, unsigned held, unsigned heldReason, unsigned lost,
                                   WaitingReport& reported);

    static std::string MarkPath(const std::string& pendingPath);
    // Where an in-place rewrite of `log` keeps its copy of the new contents until it is done;
    // empty when there is no local application-data folder.
    static std::string RewriteCopyPath(const char* log, bool create);
    // "<local application data>\Tarvel\Mendwell\", made when `create`; empty when unknown.
    static std::string KeptFolder(bool create);

    // The folder that KeptFolder uses, for tests: a path ending in a backslash, or empty for
    // the user's own.
    static std::string s_keptFolderOverride;
};
