#pragma once

#include <string>

#include "EventObject_List.h"
#include "afx/CFile.h"

// Reads an event-log file exactly as the log reads it (the record list's own Serialize on a
// loading archive, then no byte may follow the counted records), but only reads: the file's
// bytes are taken whole under the file's lock, sharing read, write and delete
// (EventLogSnapshot: it waits for writers and never makes one fail), and parsed after the
// lock is let go; the file is never written, renamed or moved, also when it cannot be parsed
// (the log's own construction sets such a file aside; a viewer must not).
//
// One object reads one file once. Failures of the file itself (it is missing, held open by
// another program, unreadable) are kCannotOpen; data that the log would refuse is kMalformed
// with the archive exception's cause and the byte offset where reading stopped. Running out
// of memory passes on as CMemoryException*.
class EventFileReader {
public:
    enum Outcome { kRead, kMalformed, kCannotOpen };

    // Where and why reading stopped, for kMalformed.
    struct Fault {
        int cause = 0;              // CArchiveException's cause
        std::string causeName;      // "endOfFile", "badClass", ...
        std::string message;        // the exception's own sentence, or what follows the data
        unsigned long long offset = 0;  // bytes of the file read when reading stopped
        int wholeRecords = 0;       // records read completely before the fault
        bool exactOffset = false;   // whether `offset` is known to the byte
    };

    EventFileReader() = default;
    EventFileReader(const EventFileReader&) = delete;
    EventFileReader& operator=(const EventFileReader&) = delete;

    // Appends the file's records to `records` (a zero-length file is an empty log and gives
    // kRead with no records). On kMalformed the records read before the fault are in
    // `records`; on kCannotOpen nothing is added.
    Outcome Read(const std::string& path, EventObject_List& records);
    // The same for bytes already taken (an EventLogSnapshot of the file): parses `bytes` as
    // the file's contents. kCannotOpen only when no temporary file can be had for parsing.
    // `source` is the file the bytes came from: messages name it (never the private copy
    // that the archive reads).
    Outcome Parse(const std::string& bytes, EventObject_List& records,
                  const std::string& source = std::string());
    // The sentence for an EventLogSnapshot outcome other than kRead and its error.
    static std::string SnapshotError(int outcome, unsigned long error);

    const Fault& LastFault() const { return m_fault; }
    // Why the file could not be opened or read, for kCannotOpen.
    const std::string& OpenError() const { return m_openError; }
    // The file's length in bytes, once it was opened.
    unsigned long long FileLength() const { return m_length; }

    static const char* CauseName(int cause);

private:
    Outcome ReadRecords(CFile& file, EventObject_List& records, int bufferSize);

    Fault m_fault;
    std::string m_openError;
    unsigned long long m_length = 0;
};
