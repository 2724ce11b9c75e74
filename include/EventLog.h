#pragma once

#include "EventObject_List.h"

// The event records of one problem context and the file that keeps them.
//
// The file's path comes from the registry value "EventLog_Location" (REG_SZ) of the key
// "Context_EventLog" below HKEY_CURRENT_USER\Software\Tarvel\Mendwell\. The log reads the
// file when it is made and writes its whole list back when it is destroyed or asked to. The
// file is the list's archive (count, then the records) and nothing else; an empty log is an
// empty file.
//
// Every log writes at destruction, copies included, so the file ends up holding the list of
// the log destroyed last. One thread at a time; the file is opened without sharing for the
// span of one read or one write only.
class QUILLET_API EventLog {
public:
    // A write with more than this many records trims the list first.
    enum { kTrimThreshold = 1000 };

    // Finds the location (GetEventLogLocation), then reads the file. A file that cannot be
    // parsed does not make construction fail: the log then starts empty and the unreadable
    // file is kept, renamed to "<location>.unreadable" (or ".unreadable.2", ".3", ... when
    // that name is taken), so that the next write cannot overwrite it. Memory exhaustion
    // passes on as CMemoryException*.
    EventLog();
    // An empty list and location, then assignment from the source. Neither the registry nor
    // the file is read.
    EventLog(EventLog& source);
    // Unless source is this log: a deep copy of the records, then the location.
    EventLog& operator=(EventLog& source);
    // WriteSelf, then the records are deleted. A failed write is swallowed here (the previous
    // file is intact, see WriteSelf): no exception leaves the destructor.
    virtual ~EventLog();

    // Appends the record itself, not a copy, at the tail; from then on the log owns it. The
    // caller made it with new and must neither delete it nor add it again. Always 1; if
    // memory runs out, CMemoryException* passes on and the caller still owns the record.
    int Add(EventObject& record);
    // Deletes every record. The file keeps its contents until the next write. Always 1.
    int Clear();

    // Writes the list to the file at the location, replacing its contents.
    //  - 0: the file could not be opened for writing (another process has it open, a
    //    read-only file, a bad path); nothing is written and the list is unchanged.
    //  - 1: written. When the list held more than kTrimThreshold records, it was trimmed
    //    to the oldest 300 first, in memory as well.
    //  - The new contents go to "<location>.new" first, are flushed to the disk, and only then
    //    replace the file, so a failure half-way (a full disk, a crash) leaves the previous
    //    file as it was. Such a failure raises CFileException* or CArchiveException*.
    int WriteSelf();
    // Appends the file's records at the tail, after those already held.
    //  - 0: no file, a file open elsewhere, or a zero-length file; the list is unchanged.
    //  - 1: read.
    //  - A file that cannot be parsed (cut short, wrong class or schema, a bad tag or length,
    //    bytes after the last record) raises CArchiveException*; records read before the
    //    fault stay in the list and the file is left untouched.
    int ReadSelf();

    // Sets the location from the registry. An absent value gives "C:\EventLog.dat", which is
    // also written back as the value. A key that cannot be opened, a read that fails, a
    // value of zero bytes, or a value too long for the 261-character buffer gives
    // "C:\EventLog.dat" too, and the registry is left alone. Otherwise the location is the
    // value's text up to its first zero byte (the value's type is not tested).
    void GetEventLogLocation();
    CString& EventLogLocation();
    // Sets the path that the next read or write uses; touches neither registry nor file.
    CString& EventLogLocation(CString& location);

    EventObject_List& GetEventList();
    // Always 0, whatever the log holds.
    int DataToOld();

private:
    EventObject_List m_eventList;
    CString m_location;
};
