#pragma once

#include <windows.h>

#include <vector>

#include "EventObject_List.h"
#include "afx/CFile.h"
#include "mendwell/UniqueHandle.h"

// What one event log knows of its file, so that a write adds to the file only what the log
// added itself (internal to Quillet):
//  - the records of its list that came from the file (read, or written by this log) — every
//    other record of the list is one the log added since;
//  - the file as the log last read or wrote it: its length, a hash of its bytes, and the
//    records that stand for it, in file order; when the file still has those bytes and the
//    list still holds those records in that order, a write need not read the file again;
//  - whether a Clear is pending: the next write then keeps nothing of the file.
// Records are known by address only while they are in the list; every write or read
// rebuilds the sets from the list. One thread at a time, as the log.
class EventLogFileState {
public:
    // A file's bytes as far as a write needs them.
    //  - `length`, `count` (its first two bytes, the record count) and `records` (a quick hash
    //    of the bytes after the count, which stay the same when records are appended) tell
    //    whether a file is the one a log knows (Same);
    //  - `hash`, the hash of all the bytes that the marks of pending files keep, is worked
    //    out only when asked for (`full`), since only a merge of pending files needs it;
    //    operator== compares it, with the length.
    struct Contents {
        ULONGLONG length = 0;
        unsigned long long hash = 0;
        unsigned long long records = 0;
        WORD count = 0;
        bool operator==(const Contents& other) const {
            return length == other.length && hash == other.hash;
        }
        bool Same(const Contents& other) const {
            return length == other.length && count == other.count && records == other.records;
        }
    };

    // The bytes from the start of `file` to `length`, read and hashed (`hash` only when
    // `full`); the position is then at `length`. A missing or empty file is the default
    // Contents. Raises CFileException*. `prefix`, when given: the quick hash of the bytes
    // after the count up to `prefixLength`, as `records` of a file that ends there (0 when
    // the file is shorter or `prefixLength` below 2).
    static Contents Measure(CFile& file, ULONGLONG length, bool full, ULONGLONG prefixLength = 0,
                            unsigned long long* prefix = nullptr);
    // The same for bytes in memory: equal to Measure of a file that holds these bytes.
    static Contents Of(const BYTE* bytes, size_t length, bool full);

    // Nothing known; a Clear is pending: the next write keeps nothing of the file and writes
    // the list as it is then (records read after the Clear included).
    void Clear();
    // The log now works on `path`. When that is not the file the state describes (by
    // EventLogFileLock::SameFile, which every spelling of one file passes), nothing
    // of the list is known to be in it: every record counts as added, and the file is read.
    void Relocate(const CString& path);
    // The file is unknown (a read failed): the next write reads it again. Records known to
    // be from the file stay known.
    void ForgetContents();
    // The records of `list` are all from the file at `path`, as another log knew them (a
    // copy of its list): none is written as an addition, and the next write reads the file.
    void KnowAllButNotTheFile(EventObject_List& list, const CString& path);
    // `records`, just appended to the list, are the file as it is: `contents`. A pending Clear
    // stays. Raises CMemoryException* with nothing changed.
    void Read(const std::vector<EventObject*>& records, const Contents& contents);
    // The list now holds exactly `records`, and they are the file: `contents`. `sorted` is
    // the same records sorted by address (prepared by the caller, so that nothing here can
    // fail); both vectors are taken over.
    void Wrote(std::vector<EventObject*>& records, std::vector<EventObject*>& sorted,
               const Contents& contents) noexcept;
    // A record the log is given: from now on it counts as added, whatever its address was.
    void Added(EventObject* record);

    // `records` of the list were kept in a pending file: they count as the file's from now
    // on (the merge of the pending file writes them), the file is to be read again, and a
    // pending Clear is dropped (its records went to the pending file). Raises
    // CMemoryException* with nothing changed.
    void KeptPending(const std::vector<EventObject*>& records);

    bool ClearPending() const { return m_clearPending; }
    bool IsKnown(EventObject* record) const;
    // Appends to `additions` the records of `list` that the log added (those not known, or
    // all while a Clear is pending), in the list's order. Raises std::bad_alloc.
    void Additions(EventObject_List& list, std::vector<EventObject*>& additions) const;
    // Whether the file still has `now` as its contents (Contents::Same) and the list's known records are
    // still the ones that stand for it, in order: then they are the file's records.
    bool FileUnchanged(const Contents& now, EventObject_List& list) const;
    // False when the file is known and has another length than `length`: then it changed.
    bool MayBeUnchanged(ULONGLONG length) const { return m_contentsKnown && m_contents.length == length; }
    // Whether a file of `length` may be the known file with records appended: the known file
    // holds records (so the appended ones follow its class description) and is shorter.
    bool MayBeAppended(ULONGLONG length) const {
        return m_contentsKnown && !m_fileRecords.empty() && m_contents.length > 2 && length > m_contents.length;
    }
    // Whether the list's known records are still the ones that stand for the known file, in
    // its order (FileUnchanged without the test of the file itself).
    bool KnownInOrder(EventObject_List& list) const;
    const Contents& KnownContents() const { return m_contents; }
    const std::vector<EventObject*>& FileRecords() const { return m_fileRecords; }

private:
    std::vector<EventObject*> m_known;        // sorted by address
    std::vector<EventObject*> m_fileRecords;  // file order
    CString m_path;  // the file described
    Contents m_contents;
    bool m_contentsKnown = false;
    bool m_clearPending = false;
};
