#pragma once

#include <vector>

#include "EventObject_List.h"

class FileReplacement;

// The event records of one problem context and the file that keeps them.
//
// The file's path comes from the registry value "EventLog_Location" (REG_SZ) of the key
// "Context_EventLog" below HKEY_CURRENT_USER\Software\Tarvel\Mendwell\. The log reads the
// file when it is made and writes it back when it is destroyed or asked to. The file is the
// list's archive (count, then the records) and nothing else; an empty log is an empty file.
//
// Several logs may work on one file at once (every context owns a log; other processes have
// theirs). No log loses another's records: every read and write takes the file's lock (a
// byte-range lock on "<location>.lock" that holds across processes and sessions), and a write
// reads the file as it is then, merges the records waiting in the file's pending files, adds
// the records that this log added since it last read or wrote the file, trims, and writes the
// result. The list then holds what the file holds. A log that could not read the file when it
// was made (another program had it open, another holder kept the lock) merges in the same
// way, so it never replaces what it did not see. Records that came from the file are the
// file's: a write takes them from the file as it is, so removing or changing them in the list
// is not carried into the file, and records added in the middle of the list are written after
// the file's. Every spelling of the file's path that Windows resolves alike is the same file.
//
// Records that cannot be written now (the file held by another program past the retries, the
// lock held elsewhere past its bound, a refusal, a full disk) are not lost: they go to a
// pending file of the log file, written crash-safely, which the next write of that file by any
// log merges exactly once; where not even a pending file can be written, the process holds
// them in memory for its next write of the file. Readers of the project copy the file under the lock, sharing
// everything, so no reader makes a write fail.
//
// One thread at a time per log; the file is opened for the span of one read or one write only
// (others may read it meanwhile, nobody may write it).
//
// Layout: a virtual table, the list and the location, as hosts built against this class
// expect. What each log knows of its file (which records are the file's, the file as the log
// last saw it, a pending Clear) is kept by Quillet outside the object, made by the
// constructors and dropped by the destructor, so the operations below add no field. A log
// is therefore used at the address it was made at: it is not copied byte by byte.
class QUILLET_API EventLog {
public:
    // A write with more than this many records trims the list first (the list's trim rule).
    enum { kTrimThreshold = EventObject_List::kTrimThreshold };

    // Finds the location (GetEventLogLocation), then reads the file. A file that cannot be
    // parsed does not make construction fail: the log then starts empty and the unreadable
    // file is kept, renamed to "<location>.unreadable" (or ".unreadable.2", ".3", ... when
    // that name is taken), so that the next write cannot overwrite it. A file that another
    // program holds open gives an empty log that merges with the file at its first write.
    // Memory exhaustion passes on as CMemoryException*, with nothing of the log left behind.
    EventLog();
    // An empty list and location, then assignment from the source. Neither the registry nor
    // the file is read. Memory exhaustion passes on as CMemoryException*, as above.
    EventLog(EventLog& source);
    // Unless source is this log: a deep copy of the records, then the location. The copies
    // count as the file's, not as this log's additions: the source writes its own additions,
    // and this log adds to the file only what is added to it afterwards.
    EventLog& operator=(EventLog& source);
    // WriteSelf, then the records are deleted. A failed write is swallowed here (the previous
    // file is intact and the records wait in a pending file, see WriteSelf): no exception
    // leaves the destructor.
    virtual ~EventLog();

    // Appends the record itself, not a copy, at the tail; from then on the log owns it. The
    // caller made it with new and must neither delete it nor add it again. Always 1; if
    // memory runs out, CMemoryException* passes on and the caller still owns the record.
    int Add(EventObject& record);
    // Deletes every record. The file keeps its contents until the next write, which leaves
    // it holding only what this log added after the Clear (another log's records written in
    // between included). A ReadSelf that reads records ends that. Always 1.
    int Clear();

    // Merges the waiting records and this log's additions into the file (see the class
    // comment) and writes it.
    //  - 1: written. The list then holds what the file holds: the file's records, the waiting
    //    ones, then this log's additions, trimmed to the newest 300 when there were more than
    //    kTrimThreshold. The pending files merged are removed.
    //  - 0: the file was not written and the list is unchanged; this log's additions were
    //    kept in a pending file (from then on they count as written: the next write of the
    //    file, by any log, puts them there). Reasons: another program held the file past the
    //    retries (about 300 ms to open it, about 1.3 s at the final replace, where access
    //    denied counts as busy too), another holder kept the lock for more than 2 s (1 s when
    //    a wait for it ran out lately), the file or its folder refused (a read-only file, a
    //    folder, a bad path), or the write failed half-way (a full disk). 0 also when not even
    //    a pending file could be written (a completely full disk): the additions are then
    //    held in memory by the process, and its next write of the file, by any log, puts them
    //    in first (include/EventLogHeld.h; bounded, what goes beyond is counted and reported).
    //  - The new contents go to a new file beside the log first (a name that always fits),
    //    are flushed to the disk, and only then replace the file, so a failure half-way (a
    //    full disk, a crash) leaves the previous file as it was. Where no new file can be made
    //    in the folder, the file itself is rewritten, through a whole copy in the user's local
    //    application-data folder that a later read or write finishes from after a crash.
    //  - Pending records reach the file exactly once: a crash at any moment of keeping them
    //    or merging them loses none that a returned call kept and doubles none.
    //  - A file that another program left unparseable is set aside as a constructor sets it
    //    aside, and the log's whole list is written.
    int WriteSelf();
    // Appends the file's records at the tail, after those already held (records waiting in
    // pending files are not among them until a write merges them).
    //  - 0: no file, a file open elsewhere (past a brief retry), the lock held elsewhere past
    //    its bound, or a zero-length file; the list is unchanged.
    //  - 1: read.
    //  - A file that cannot be parsed (cut short, wrong class or schema, a bad tag or length,
    //    bytes after the last record) raises CArchiveException*; records read before the
    //    fault stay in the list and the file is left untouched.
    // Records read count as the file's, not as additions.
    int ReadSelf();

    // Sets the location from the registry (EventLogLocationCheck judges the value). An absent
    // value gives "C:\EventLog.dat", which is also written back as the value. A value that
    // counts as not set (a key that cannot be opened, a read that fails, a type other than
    // REG_SZ, an empty text, a value too long for the 261-character buffer) and a value that
    // is refused (a folder, a device, a wildcard, a folder that does not exist or cannot be
    // reached) give "C:\EventLog.dat" too, and the registry is left alone. Otherwise the
    // location is the value's text up to its first zero byte.
    void GetEventLogLocation();
    CString& EventLogLocation();
    // Sets the path that the next read or write uses; touches neither registry nor file.
    CString& EventLogLocation(CString& location);

    EventObject_List& GetEventList();
    // Always 0, whatever the log holds.
    int DataToOld();

private:
    int ReadFromFile(bool setAsideUnreadable);
    std::vector<EventObject*> Additions();
    int KeepPending(unsigned reason, bool* kept = nullptr);
    bool WriteLocked(FileReplacement& replacement, void* companion);

    EventObject_List m_eventList;
    CString m_location;
};
