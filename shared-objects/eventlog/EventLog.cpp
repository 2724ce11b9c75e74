#include "EventLog.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "EventListBytes.h"
#include "EventLogContentsHash.h"
#include "EventLogFileLock.h"
#include "EventLogFileState.h"
#include "EventLogHolding.h"
#include "EventLogStates.h"
#include "FileReplacement.h"
#include "SharingRetry.h"
#include "EventLogLocationCheck.h"
#include "EventLogPending.h"
#include "EventLogPendingFiles.h"
#include "EventLogPendingSignal.h"
#include "EventLogScratch.h"
#include "mendwell/Boundary.h"
#include "Registry.h"
#include "afx/CArchive.h"
#include "afx/CArchiveException.h"
#include "afx/CFile.h"
#include "afx/CFileException.h"
#include "mendwell/ProductKeys.h"
#include "registry/RegistryAccess.h"

namespace {

const char* const kBasePath = mendwell::kProductKeyPath;
const char kKeyName[] = "Context_EventLog";
const char kValueName[] = "EventLog_Location";
const char kDefaultLocation[] = "C:\\EventLog.dat";
const int kLocationBufferSize = 261;
// The archive's buffer. The bytes of the file do not depend on it; 64 KB keeps a write of
// 1,000 records to a few system calls.
const UINT kArchiveBufferSize = 65536;

// Renames an unreadable log file to "<path>.unreadable" (or ".unreadable.2", ...) so that it is
// kept for inspection and the next write does not overwrite it. Best effort: when no name can
// be had, the file stays where it is.
void SetAsideUnreadableFile(const CString& path) {
    CString aside = path + ".unreadable";
    for (int n = 2; n <= 1000; ++n) {
        if (MoveFileExA(path, aside, MOVEFILE_WRITE_THROUGH)) return;
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return;
        aside.Format("%s.unreadable.%d", static_cast<const char*>(path), n);
    }
}

// The largest buffer a reading archive takes to hold a whole file: every further piece of a
// larger file costs a read, and a text that crosses a piece's end two more calls to learn
// the file's length and position.
const ULONGLONG kLargestReadBuffer = 4u << 20;

// Parses one list from `file` through `bytes`, of which the first `loaded` are the file's
// from its start up to its position (the caller read them; none when it read nothing): the
// record count, the records, nothing after them. Appends to `list`; raises
// CArchiveException* on anything else, with the records read before the fault left in
// `list`.
void ParseList(CFile& file, EventLogScratch& bytes, UINT loaded, EventObject_List& list, const CString& path) {
    CArchive ar(&file, CArchive::load, static_cast<int>(bytes.Size()), bytes.Data(), loaded);
    try {
        list.Serialize(ar);
        // The file is the list and nothing else: bytes after the counted records mean a
        // count or a record that does not say what the writer meant, so the file is refused
        // rather than silently shortened by the next write.
        BYTE extra = 0;
        if (ar.Read(&extra, 1) != 0) AfxThrowArchiveException(CArchiveException::genericException, path);
        ar.Close();
    } catch (...) {
        ar.Abort();
        throw;
    }
}

// Reads `file` (`length` bytes) from its start as one list, as ParseList. A file of the
// usual size is read in one piece (and one more read that finds its end), into the
// process's spare scratch buffer.
void ReadList(CFile& file, ULONGLONG length, EventObject_List& list, const CString& path) {
    file.SeekToBegin();
    const ULONGLONG wanted = length < kLargestReadBuffer ? length + 1 : kLargestReadBuffer;
    EventLogScratch buffer(static_cast<size_t>(wanted > kArchiveBufferSize ? wanted : kArchiveBufferSize));
    ParseList(file, buffer, 0, list, path);
}

// Reads what others appended to the file that `state` knows, when that is all that happened
// to it: the bytes after the count up to the known file's end are the known file's (by their
// hash), the count is the known records' and the appended ones', and each appended record is
// the class tag 0x8001 (the class the file described first) and a body, up to the file's end.
// The appended records go to `appended` (empty before), `now` gets the file's contents. False,
// with `appended` empty, when the file is anything else: the caller then reads it whole, which
// also judges a file that cannot be parsed. `old`: the file's `length` bytes, which the caller
// read from its start (the file's position is then at its end), or null: the file is read.
// Raises CFileException* and CMemoryException*.
bool ReadAppended(CFile& file, ULONGLONG length, const EventLogFileState& state, EventObject_List& appended,
                  EventLogFileState::Contents& now, EventLogScratch* old) {
    const EventLogFileState::Contents& known = state.KnownContents();
    unsigned long long prefix = 0;
    WORD count = 0;
    if (old) {
        // As Measure would tell them, the known file's part hashed on its own first.
        EventLogContentsHash hasher(false);
        hasher.Add(old->Data(), static_cast<size_t>(known.length));
        prefix = hasher.Records();
        hasher.Add(old->Data() + known.length, static_cast<size_t>(length - known.length));
        now = EventLogFileState::Contents();
        now.length = length;
        hasher.Fill(now);
        std::memcpy(&count, old->Data(), sizeof count);
    } else {
        now = EventLogFileState::Measure(file, length, false, known.length, &prefix);
    }
    if (prefix != known.records) return false;
    if (!old) {
        file.SeekToBegin();
        if (file.Read(&count, sizeof count) != sizeof count) return false;
    }
    const size_t knownCount = state.FileRecords().size();
    if (count == 0xFFFF || count <= knownCount) return false;
    if (!old) file.Seek(static_cast<LONGLONG>(known.length), CFile::begin);
    // The appended part is parsed where it lies in `old`, the file's position being after it.
    std::unique_ptr<CArchive> archive;
    try {
        archive.reset(old ? new CArchive(&file, CArchive::load, static_cast<int>(old->Size() - known.length),
                                         old->Data() + known.length, static_cast<UINT>(length - known.length))
                          : new CArchive(&file, CArchive::load, kArchiveBufferSize));
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    CArchive& ar = *archive;
    try {
        for (size_t i = knownCount; i < count; ++i) {
            WORD tag = 0;
            ar >> tag;
            if (tag != 0x8001) AfxThrowArchiveException(CArchiveException::badIndex, file.GetFilePath());
            EventObject* record = nullptr;
            try {
                record = new EventObject;
                appended.AddTail(record);
            } catch (const std::bad_alloc&) {
                delete record;
                AfxThrowMemoryException();
            } catch (...) {
                delete record;
                throw;
            }
            record->Serialize(ar);
        }
        BYTE extra = 0;
        if (ar.Read(&extra, 1) != 0) AfxThrowArchiveException(CArchiveException::genericException, file.GetFilePath());
        ar.Close();
    } catch (CArchiveException* e) {
        e->Delete();
        ar.Abort();
        appended.Clear();
        return false;
    } catch (...) {
        ar.Abort();
        appended.Clear();
        throw;
    }
    return true;
}

// The pieces in which a write hands the new file its bytes: large enough for the whole file
// where it is of the usual size, so that it takes one call. `length`: the old file's;
// `records`: the new file's record count. The estimate is the old file and an eighth more,
// or 400 bytes a record where that is more; a file larger than the piece takes more pieces,
// nothing else.
size_t WritePieceSize(ULONGLONG length, size_t records) {
    ULONGLONG estimate = length + length / 8 + 8192;
    const ULONGLONG byRecords = static_cast<ULONGLONG>(records) * 400;
    if (estimate < byRecords) estimate = byRecords;
    if (estimate < EventListBytes::kPiece) estimate = EventListBytes::kPiece;
    return static_cast<size_t>(estimate < kLargestReadBuffer ? estimate : kLargestReadBuffer);
}

// The records of `list` from `from` to the tail, in order (none for a null position).
std::vector<EventObject*> RecordsFrom(EventObject_List& list, POSITION from) {
    std::vector<EventObject*> records;
    try {
        for (POSITION at = from; at;) records.push_back(static_cast<EventObject*>(list.GetNext(at)));
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    return records;
}

// Writes `records` as the list's archive: the count, then each record, exactly as
// CObList::Serialize writes a list.
void StoreRecords(CArchive& ar, const std::vector<EventObject*>& records) {
    ar.WriteCount(static_cast<DWORD>(records.size()));
    for (EventObject* record : records) ar.WriteObject(record);
}

// Whether a write of this process has searched for the pending files of `path` and taken
// them all (`remember`: it has just done so). A fixed table of the lock's names for the
// files, so that remembering takes no memory; a hash that two files share only spares the
// second its first search.
bool SearchedInThisProcess(const CString& path, bool remember) {
    static std::mutex s_lock;
    static unsigned long long s_searched[64] = {};
    static size_t s_next = 0;
    unsigned long long hash = 1469598103934665603ULL;
    try {
        for (wchar_t c : EventLogFileLock::NameFor(path)) {
            hash ^= static_cast<unsigned short>(c);
            hash *= 1099511628211ULL;
        }
    } catch (...) {
        return false;  // no memory for the name: search
    }
    hash |= 1;  // never the empty slot's 0
    std::lock_guard<std::mutex> hold(s_lock);
    for (unsigned long long known : s_searched) {
        if (known == hash) return true;
    }
    if (remember) {
        s_searched[s_next] = hash;
        s_next = (s_next + 1) % 64;
    }
    return false;
}

template <class Work>
void OrOutOfMemory(Work work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

// One write of `path` by a log that adds nothing of its own: the file's records, those of its
// pending files and those the process holds in memory (EventLogHolding::WriteAll, at the end
// of the process). The log is made as every log is, then let go of what it read: the write
// reads the file again as it is then.
bool WriteHeldRecords(const char* path) {
    EventLog log;
    EventObject_List& list = log.GetEventList();
    while (!list.IsEmpty()) delete static_cast<EventObject*>(list.RemoveHead());
    CString location(path);
    log.EventLogLocation(location);
    return log.WriteSelf() == 1;
}

const bool s_heldRecordsWriter = (EventLogHolding::s_write = &WriteHeldRecords, true);

}  // namespace

// Each constructor makes the log's state first; an exception after that drops it again, since
// no destructor runs for a log whose constructor did not return. Memory exhaustion leaves as
// CMemoryException* whichever allocation it met.
EventLog::EventLog() {
    EventLogStates::Make(this);
    try {
        OrOutOfMemory([&] {
            GetEventLogLocation();
            ReadFromFile(true);
        });
    } catch (...) {
        EventLogStates::Drop(this);
        throw;
    }
}

EventLog::EventLog(EventLog& source) {
    EventLogStates::Make(this);
    try {
        OrOutOfMemory([&] { *this = source; });
    } catch (...) {
        EventLogStates::Drop(this);
        throw;
    }
}

EventLog& EventLog::operator=(EventLog& source) {
    if (this != &source) {
        m_eventList = source.m_eventList;
        m_location = source.m_location;
        EventLogStates::Of(this).KnowAllButNotTheFile(m_eventList, m_location);
    }
    return *this;
}

EventLog::~EventLog() {
    // An exception leaving a destructor ends the process; the previous file is intact after
    // any failed write, so dropping the error loses nothing that was on the disk.
    mendwell::GuardVoid([&] { WriteSelf(); });
    EventLogStates::Drop(this);
}

int EventLog::Add(EventObject& record) {
    m_eventList.AddTail(&record);
    EventLogStates::Of(this).Added(&record);
    return 1;
}

int EventLog::Clear() {
    m_eventList.Clear();
    EventLogStates::Of(this).Clear();
    return 1;
}

// The records of the list that this log added since it last read or wrote the file: those
// not known to be the file's, or the whole list while a Clear is pending.
std::vector<EventObject*> EventLog::Additions() {
    std::vector<EventObject*> additions;
    const EventLogFileState& state = EventLogStates::Of(this);
    OrOutOfMemory([&] { state.Additions(m_eventList, additions); });
    return additions;
}

// The write could not be done: the records this process holds in memory for the file, then
// this log's additions, go to a pending file of the log file, which the next write of that
// file (by any log, in any process) merges. Where not even a pending file can be written (a
// full disk), the additions are held in memory by the process (EventLogHolding) for its next
// write of the file. 0 either way; the list is unchanged. True in `kept` when the additions
// are in a pending file (or there were none); false when they are only held in memory.
int EventLog::KeepPending(unsigned reason, bool* kept) {
    const std::vector<EventObject*> additions = Additions();
    EventLogHolding::Claim held(m_location);
    std::vector<EventObject*> keeping;
    OrOutOfMemory([&] {
        keeping = held.Records();
        keeping.insert(keeping.end(), additions.begin(), additions.end());
    });
    const bool done = EventLogPending::Keep(m_location, keeping, reason);
    if (done) {
        for (EventObject* record : held.Records()) delete record;  // copies, now on the disk
        held.Taken();
    } else {
        EventLogHolding::Hold(m_location, additions, reason);
    }
    if (!additions.empty()) EventLogStates::Of(this).KeptPending(additions);
    if (kept) *kept = done;
    return 0;
}

int EventLog::WriteSelf() {
    EventLogFileLock lock(m_location, EventLogFileLock::kWriteWaitMs);
    if (!lock.Held()) {
        return KeepPending(lock.Error() == ERROR_TIMEOUT ? EventLogPendingFiles::kLockHeld
                                                         : EventLogPendingFiles::kRefused);
    }
    EventLogStates::Of(this).Relocate(m_location);
    bool rewriteBusy = false;
    if (!FileReplacement::FinishInterruptedRewrite(m_location, &rewriteBusy)) {
        // An interrupted rewrite's new contents are not in the file yet: writing now would
        // build on a file that may be a mix of two generations.
        return KeepPending(rewriteBusy ? EventLogPendingFiles::kBusy : EventLogPendingFiles::kFailed);
    }
    FileReplacement replacement;
    if (!replacement.Begin(m_location)) {
        return KeepPending(replacement.Busy()      ? EventLogPendingFiles::kBusy
                           : replacement.NoSpace() ? EventLogPendingFiles::kNoSpace
                                                   : EventLogPendingFiles::kRefused);
    }
    try {
        if (WriteLocked(replacement, lock.Companion())) return 1;
        return KeepPending(replacement.Busy() ? EventLogPendingFiles::kBusy : EventLogPendingFiles::kRefused);
    } catch (CFileException* e) {
        if (replacement.Decided()) {
            // The new contents are whole in the rewrite's copy: the file gets them from it
            // now or at the next read or write, so this log's additions are the file's.
            FileReplacement::FinishInterruptedRewrite(m_location);
            EventLogStates::Of(this).KeptPending(Additions());
            e->Delete();
            return 0;
        }
        const unsigned reason = e->m_cause == CFileException::diskFull ? EventLogPendingFiles::kNoSpace
                                                                       : EventLogPendingFiles::kFailed;
        e->Delete();
        return KeepPending(reason);
    } catch (CArchiveException* e) {
        e->Delete();
        return KeepPending(EventLogPendingFiles::kFailed);
    }
}

// The write itself, under the lock, with `replacement` begun: the file's records as they are
// now, then the pending files' records, then this log's additions, trimmed. True when
// written; false when the final move found the file busy (nothing changed then). `companion`:
// the lock's companion beside the log, or null (EventLogPendingSignal).
bool EventLog::WriteLocked(FileReplacement& replacement, void* companion) {
    EventLogFileState& state = EventLogStates::Of(this);

    // The file as it is now, unless a Clear said to keep nothing of it: then the list as it
    // is goes to the file.
    EventObject_List fresh;             // records read now; deleted unless kept
    EventObject_List waiting;           // records of pending files; deleted unless kept
    std::vector<EventObject*> outgoing;  // the file's records, the pending ones, this log's additions
    bool unreadable = false;
    const bool replaceAll = state.ClearPending();
    CFile* existing = replacement.Existing();
    // A file of the usual size is read once, from its start where Begin opened it, into a
    // buffer larger than the file this log knows: a file shorter than the buffer then tells
    // its length by that one read, and its hashes and records are taken from that copy (a
    // longer one is asked for its length and read on). A file of 4 MB or more is judged as a
    // file, each step reading it from its start. Nothing is read while a Clear is pending
    // (only a pending file's mark may need the file's hash then). The copy goes before the
    // new bytes are made, which take the process's spare buffer.
    std::unique_ptr<EventLogScratch> oldBytes;
    ULONGLONG length = 0;
    bool inMemory = false;
    if (existing && !replaceAll) {
        const ULONGLONG known = state.KnownContents().length;
        ULONGLONG room = known + known / 8 + EventListBytes::kPiece;
        if (room > kLargestReadBuffer) room = kLargestReadBuffer;
        OrOutOfMemory([&] { oldBytes.reset(new EventLogScratch(static_cast<size_t>(room))); });
        UINT got = existing->Read(oldBytes->Data(), static_cast<UINT>(room));
        length = got < room ? got : existing->GetLength();
        if (length > got && length < kLargestReadBuffer) {
            std::unique_ptr<EventLogScratch> whole;
            OrOutOfMemory([&] { whole.reset(new EventLogScratch(static_cast<size_t>(length) + 1)); });
            std::memcpy(whole->Data(), oldBytes->Data(), got);
            oldBytes.reset();
            oldBytes.swap(whole);
            got += existing->Read(oldBytes->Data() + got, static_cast<UINT>(length - got));
        }
        // Shorter than it said (it cannot change while Begin holds it): judged as a file.
        inMemory = length != 0 && length == got;
        if (!inMemory) oldBytes.reset();
    } else if (existing) {
        length = existing->GetLength();
    }
    auto readOld = [&]() -> EventLogScratch* { return inMemory ? oldBytes.get() : nullptr; };
    // The file's hashes are worked out only when something needs them: a file of another
    // length than the one this log knows has changed without them, and only a pending file's
    // mark needs the hash of all its bytes.
    auto measureOld = [&](bool full) {
        if (EventLogScratch* bytes = readOld()) return EventLogFileState::Of(bytes->Data(), static_cast<size_t>(length), full);
        return EventLogFileState::Measure(*existing, length, full);
    };
    EventLogFileState::Contents now;
    bool measured = false;
    auto measure = [&]() -> const EventLogFileState::Contents& {
        if (!measured && existing) now = measureOld(false);
        measured = true;
        return now;
    };
    EventLogFileState::Contents nowFull;
    bool measuredFull = false;
    auto measureFull = [&]() -> const EventLogFileState::Contents& {
        if (!measuredFull && existing) nowFull = measureOld(true);
        measuredFull = true;
        return nowFull;
    };
    if (!replaceAll) {
        if (state.MayBeUnchanged(length) && state.FileUnchanged(measure(), m_eventList)) {
            OrOutOfMemory([&] { outgoing = state.FileRecords(); });
        } else if (state.MayBeAppended(length) && state.KnownInOrder(m_eventList) && [&] {
                       measured = true;  // whatever the answer, `now` is the file's
                       return ReadAppended(*existing, length, state, fresh, now, readOld());
                   }()) {
            // Others only appended to the file this log knows: its records stand for the
            // file's head, and only what was appended was read.
            OrOutOfMemory([&] {
                outgoing = state.FileRecords();
                std::vector<EventObject*> appended = RecordsFrom(fresh, fresh.GetHeadPosition());
                outgoing.insert(outgoing.end(), appended.begin(), appended.end());
            });
        } else if (length != 0) {
            try {
                if (EventLogScratch* bytes = readOld()) {
                    ParseList(*existing, *bytes, static_cast<UINT>(length), fresh, m_location);
                } else {
                    ReadList(*existing, length, fresh, m_location);
                }
                outgoing = RecordsFrom(fresh, fresh.GetHeadPosition());
            } catch (CArchiveException* e) {
                // Someone left a file that cannot be parsed: it is set aside below, and the
                // records this log knows from the file stand for it.
                e->Delete();
                fresh.Clear();
                unreadable = true;
                OrOutOfMemory([&] {
                    for (POSITION at = m_eventList.GetHeadPosition(); at;) {
                        EventObject* record = static_cast<EventObject*>(m_eventList.GetNext(at));
                        if (state.IsKnown(record)) outgoing.push_back(record);
                    }
                });
            }
        }
    }

    // Pending files: those whose mark names the file as it is now were merged by a write that
    // ended before it could remove them; the others are merged now, oldest first.
    // The folders are searched unless the companion tells that no pending file came since a
    // write of this process last merged them all (the first write of each file in a process
    // always searches, so that even a file whose announcement a crash cut off is found).
    std::vector<std::string> merging;
    // Pending files merged before that could not be removed: their marks must name the new
    // contents too, or a later write would take their records for unmerged.
    std::vector<std::string> mergedBefore;
    bool noneSince = false;
    const ULONGLONG signalLength = EventLogPendingSignal::Length(companion, noneSince);
    const bool search = !(noneSince && SearchedInThisProcess(m_location, false));
    bool allTaken = search;  // every pending file found is merged now or was merged before
    if (search) OrOutOfMemory([&] {
        bool whole = true;
        for (const EventLogPendingFiles::Entry& entry : EventLogPendingFiles::List(m_location, &whole)) {
            // (The file's whole hash is worked out only when a mark is there to compare.)
            const bool marked =
                GetFileAttributesA(EventLogPendingFiles::MarkPath(entry.path).c_str()) != INVALID_FILE_ATTRIBUTES;
            if (marked && EventLogPending::MarkNames(entry.path, measureFull())) {
                if (!EventLogPending::Remove(entry.path)) {
                    allTaken = false;
                    mergedBefore.push_back(entry.path);
                }
                continue;
            }
            // A mark that names nothing the file is belongs to a merge that never replaced
            // the file: the records are not in it. (Mark replaces it below.)
            const POSITION lastBefore = waiting.GetTailPosition();
            if (!EventLogPending::Load(entry, waiting)) {  // not whole: left alone
                allTaken = false;
                continue;
            }
            POSITION first = lastBefore;
            if (first) {
                waiting.GetNext(first);
            } else {
                first = waiting.GetHeadPosition();
            }
            std::vector<EventObject*> loaded = RecordsFrom(waiting, first);
            outgoing.insert(outgoing.end(), loaded.begin(), loaded.end());
            merging.push_back(entry.path);
        }
        if (!whole) allTaken = false;
    });

    // Records this process holds in memory for the file (no disk took them earlier) come
    // next: they were added before this log's additions that are still unwritten. Once the
    // write is decided they are the file's; until then a failure puts them back.
    EventLogHolding::Claim held(m_location);
    struct HeldRecords {
        EventLogHolding::Claim& claim;
        const FileReplacement& replacement;
        ~HeldRecords() {
            if (!replacement.Decided()) return;
            for (EventObject* record : claim.Records()) delete record;
            claim.Taken();
        }
    } heldRecords{held, replacement};
    OrOutOfMemory([&] {
        outgoing.insert(outgoing.end(), held.Records().begin(), held.Records().end());
        for (EventObject* record : Additions()) outgoing.push_back(record);
        // More than the threshold: the newest kTrimTarget stay (the oldest are at the head).
        if (outgoing.size() > static_cast<size_t>(EventObject_List::kTrimThreshold)) {
            outgoing.erase(outgoing.begin(), outgoing.end() - EventObject_List::kTrimTarget);
        }
    });

    // Everything the list needs after the write is allocated now, so that once the file is
    // written nothing can fail: the records sorted, and nodes for the list's new length.
    std::vector<EventObject*> sorted;
    OrOutOfMemory([&] {
        sorted = outgoing;
        std::sort(sorted.begin(), sorted.end());
    });
    const int before = m_eventList.GetCount();
    int spare = 0;  // placeholder nodes at the list's tail
    struct SpareNodes {
        EventObject_List& list;
        int& count;
        ~SpareNodes() {
            for (; count > 0; --count) list.RemoveTail();
        }
    } spareNodes{m_eventList, spare};
    for (; before + spare < static_cast<int>(outgoing.size()); ++spare) m_eventList.AddTail(nullptr);

    oldBytes.reset();
    CFile& file = replacement.File();
    EventLogFileState::Contents contents;
    if (EventListBytes::Distinct(sorted)) {
        // The bytes made in memory, written in the archive's pieces and hashed where they
        // are; the marks below need the hash of all of them, otherwise the quick one does.
        struct Target {
            CFile& file;
            EventLogContentsHash hash;
            ULONGLONG length;
        } target{file, EventLogContentsHash(!merging.empty() || !mergedBefore.empty()), 0};
        EventListBytes::Write(
            outgoing,
            [](void* context, const BYTE* bytes, size_t count) {
                Target& to = *static_cast<Target*>(context);
                to.file.Write(bytes, static_cast<UINT>(count));
                to.hash.Add(bytes, count);
                to.length += count;
            },
            &target, WritePieceSize(length, outgoing.size()));
        file.Flush();
        contents.length = target.length;
        if (target.length != 0) target.hash.Fill(contents);
    } else {
        // A record given twice (against Add's contract) is stored as the archive stores it.
        CArchive ar(&file, CArchive::store, kArchiveBufferSize);
        try {
            // An empty list writes nothing at all: an empty log is a zero-length file.
            if (!outgoing.empty()) StoreRecords(ar, outgoing);
            ar.Close();
        } catch (...) {
            ar.Abort();
            throw;
        }
        contents = EventLogFileState::Measure(file, file.GetPosition(), true);
    }
    if (unreadable && !replacement.InPlace()) {
        replacement.ReleaseExisting();
        SetAsideUnreadableFile(m_location);
    }

    // The pending files merged now are marked with the new contents before the file gets
    // them: a write after a crash from here on tells by the mark whether they are in the file.
    struct Marks {
        const std::vector<std::string>& paths;
        const FileReplacement& replacement;
        bool keep = false;
        ~Marks() {
            // Once an in-place rewrite's copy is whole, the file is to get the new contents:
            // the marks must say so.
            if (keep || replacement.Decided()) return;
            // (The marks of files merged before still name the file as it is.)
            for (const std::string& path : paths) {
                EventLogPending::s_deleteFile(EventLogPendingFiles::MarkPath(path).c_str());
            }
        }
    } marks{merging, replacement};
    for (const std::string& path : merging) EventLogPending::Mark(path, contents);
    for (const std::string& path : mergedBefore) EventLogPending::AddToMark(path, contents);
    if (!merging.empty() || !mergedBefore.empty()) EventLogPending::AfterStep(EventLogPending::kMarked);
    // The file was flushed to the disk after its last write.
    if (!replacement.Commit(true)) return false;
    marks.keep = true;
    if (!merging.empty()) EventLogPending::AfterStep(EventLogPending::kMerged);
    for (const std::string& path : merging) {
        if (!EventLogPending::Remove(path)) allTaken = false;
    }
    if (!merging.empty()) EventLogPending::AfterStep(EventLogPending::kRemoved);
    if (allTaken) {
        EventLogPendingSignal::Merged(companion, signalLength);
        SearchedInThisProcess(m_location, true);
    }

    // The file holds `outgoing`; from here on nothing fails. Records that are neither kept
    // nor still wanted go: the list's own that were trimmed or replaced by the file's, and
    // those read now that were trimmed.
    auto kept = [&](EventObject* record) { return std::binary_search(sorted.begin(), sorted.end(), record); };
    // The list's records mostly come in the order the file now has them: those need no search.
    size_t next = 0;
    for (POSITION at = m_eventList.GetHeadPosition(); at;) {
        EventObject* record = static_cast<EventObject*>(m_eventList.GetNext(at));
        if (!record) continue;
        if (next < outgoing.size() && outgoing[next] == record) {
            ++next;
        } else if (!kept(record)) {
            delete record;
        }
    }
    for (EventObject_List* read : {&fresh, &waiting}) {
        for (POSITION at = read->GetHeadPosition(); at;) {
            EventObject* record = static_cast<EventObject*>(read->GetNext(at));
            if (!kept(record)) delete record;
        }
        read->RemoveAll();
    }
    for (EventObject* record : held.Records()) {
        if (!kept(record)) delete record;
    }
    held.Taken();
    spare = 0;  // the placeholders become the list's nodes
    POSITION at = m_eventList.GetHeadPosition();
    for (EventObject* record : outgoing) {
        m_eventList.SetAt(at, record);
        m_eventList.GetNext(at);
    }
    while (m_eventList.GetCount() > static_cast<int>(outgoing.size())) m_eventList.RemoveTail();
    state.Wrote(outgoing, sorted, contents);
    return true;
}

int EventLog::ReadSelf() { return ReadFromFile(false); }

// Reads the file under the lock. `setAsideUnreadable` (construction): a file that cannot be
// parsed or read leaves the log empty and is set aside while the lock is still held, so that
// no other log's good file is renamed by mistake; otherwise the exception passes on.
int EventLog::ReadFromFile(bool setAsideUnreadable) {
    EventLogFileLock lock(m_location, EventLogFileLock::kReadWaitMs);
    if (!lock.Held() && lock.Error() == ERROR_TIMEOUT) return 0;  // merged at the write, as a busy file
    EventLogFileState& state = EventLogStates::Of(this);
    state.Relocate(m_location);
    // A rewrite that cannot be finished now leaves the file unfit to read, as a busy file:
    // the write merges it once it is finished.
    if (lock.Held() && !FileReplacement::FinishInterruptedRewrite(m_location)) return 0;

    CFile file;
    CFileException openError;
    const bool opened = SharingRetry::Run([&] {
        if (file.Open(m_location, CFile::modeRead | CFile::shareDenyWrite, &openError)) return true;
        SetLastError(static_cast<DWORD>(openError.m_lOsError));
        return false;
    });
    if (!opened) {
        if (openError.m_cause == CFileException::fileNotFound) state.Read({}, EventLogFileState::Contents());
        return 0;
    }

    // The records read are those after the tail as it was before.
    const POSITION lastBefore = m_eventList.GetTailPosition();
    auto firstRead = [&] {
        POSITION first = lastBefore;
        if (!first) return m_eventList.GetHeadPosition();
        m_eventList.GetNext(first);
        return first;
    };
    try {
        const ULONGLONG length = file.GetLength();
        if (length == 0) {
            file.Close();
            state.Read({}, EventLogFileState::Contents());
            return 0;
        }
        // A file of the usual size is read once, at its start where it was just opened: its
        // bytes are measured where they lie and then parsed there.
        const bool whole = length < kLargestReadBuffer;
        EventLogScratch bytes(whole ? static_cast<size_t>(length) + 1 : 1);
        UINT got = 0;
        EventLogFileState::Contents contents;
        if (whole) {
            got = file.Read(bytes.Data(), static_cast<UINT>(length));
            contents = EventLogFileState::Of(bytes.Data(), got, false);
            contents.length = length;  // as Measure tells a file shorter than it said
        } else {
            contents = EventLogFileState::Measure(file, length, false);
        }
        try {
            if (whole) {
                ParseList(file, bytes, got, m_eventList, m_location);
            } else {
                ReadList(file, length, m_eventList, m_location);
            }
        } catch (...) {
            // What was read before the fault came from the file: never an addition. The file
            // itself is not known, so the next write reads it again.
            state.Read(RecordsFrom(m_eventList, firstRead()), contents);
            state.ForgetContents();
            throw;
        }
        file.Close();
        state.Read(RecordsFrom(m_eventList, firstRead()), contents);
    } catch (CException* e) {
        if (!setAsideUnreadable || (!e->IsKindOf(RUNTIME_CLASS(CArchiveException)) &&
                                    !e->IsKindOf(RUNTIME_CLASS(CFileException)))) {
            throw;
        }
        e->Delete();
        file.Abort();
        m_eventList.Clear();
        state.Clear();
        SetAsideUnreadableFile(m_location);
        // The file is gone, unless it could not be renamed; either way the next write reads
        // whatever is there then, and nothing of it is to be dropped.
        state.KnowAllButNotTheFile(m_eventList, m_location);
        return 0;
    }
    return 1;
}

void EventLog::GetEventLogLocation() {
    Registry key(kKeyName, HKEY_CURRENT_USER, kBasePath);
    unsigned char buffer[kLocationBufferSize];
    int stored = key.GetValue(kValueName, buffer, sizeof buffer);
    if (stored == -1) {
        m_location = kDefaultLocation;
        key.SetValue(kValueName, REG_SZ, reinterpret_cast<const unsigned char*>(kDefaultLocation),
                     sizeof kDefaultLocation);
        return;
    }
    // The type decides too: a value that is not a string counts as not set.
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (!key.key() ||
        mendwell::registry::QueryValue(key.key(), kValueName, &type, nullptr, &size) != ERROR_SUCCESS) {
        m_location = kDefaultLocation;
        return;
    }
    // Nothing read (empty, too long, or the read failed): not set, whatever it holds.
    const EventLogLocationCheck::Judgement judgement =
        stored > 0 ? EventLogLocationCheck::Judge(true, type, buffer, static_cast<DWORD>(stored))
                   : EventLogLocationCheck::Judge(true, type, nullptr, 0);
    m_location = judgement.path.c_str();
}

CString& EventLog::EventLogLocation() { return m_location; }

CString& EventLog::EventLogLocation(CString& location) {
    m_location = location;
    return m_location;
}

EventObject_List& EventLog::GetEventList() { return m_eventList; }

int EventLog::DataToOld() { return 0; }
