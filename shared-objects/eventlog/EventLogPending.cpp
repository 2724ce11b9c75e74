#include "EventLogPending.h"

#include <memory>
#include <new>

#include "EventLogHash.h"
#include "EventLogPaths.h"
#include "EventLogPendingMark.h"
#include "EventLogPendingSignal.h"
#include "FileReplacement.h"
#include "afx/CArchive.h"
#include "afx/CArchiveException.h"
#include "afx/CFile.h"
#include "afx/CFileException.h"
#include "mendwell/UniqueHandle.h"

mendwell::Seam<EventLogPending::StepFunction> EventLogPending::s_afterStep{nullptr};

namespace {

const UINT kArchiveBufferSize = 65536;

// The hash of `file` from `from` to its end; the position is then at the end.
unsigned long long HashFrom(CFile& file, ULONGLONG from, ULONGLONG& length) {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kArchiveBufferSize]);
    if (!buffer) AfxThrowMemoryException();
    file.Seek(static_cast<LONGLONG>(from), CFile::begin);
    EventLogHash hash;
    length = 0;
    for (;;) {
        const UINT got = file.Read(buffer.get(), kArchiveBufferSize);
        if (got == 0) break;
        hash.Add(buffer.get(), got);
        length += got;
    }
    return hash.Result();
}

// Writes one pending file under `temporary` and then names it `final`. True when named.
bool WriteAt(const CString& log, const std::string& final, const CString& temporary,
             const std::vector<EventObject*>& records, EventLogPendingFiles::Header header) {
    CFile file;
    if (!file.Open(temporary, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive)) return false;
    try {
        BYTE bytes[EventLogPendingFiles::kHeaderSize] = {};
        file.Write(bytes, sizeof bytes);
        {
            CObList list;
            for (EventObject* record : records) list.AddTail(record);
            CArchive ar(&file, CArchive::store, kArchiveBufferSize);
            try {
                list.Serialize(ar);
                ar.Close();
            } catch (...) {
                ar.Abort();
                throw;
            }
        }
        header.payloadHash = HashFrom(file, EventLogPendingFiles::kHeaderSize, header.payloadLength);
        EventLogPendingFiles::Format(header, bytes);
        file.SeekToBegin();
        file.Write(bytes, sizeof bytes);
        file.Flush();
        file.Close();
    } catch (CException* e) {
        e->Delete();
        file.Abort();
        FileReplacement::RemoveNewFile(temporary);
        return false;
    }
    EventLogPending::AfterStep(EventLogPending::kTemporaryWritten);
    // Announced before it is named too, so that a crash between the two cannot leave a
    // pending file that the companion does not tell of (a long-lived process would then not
    // search for it again); the announcement after the naming covers a write that searched
    // in between.
    EventLogPendingSignal::Announce(log);
    if (!MoveFileExA(temporary, final.c_str(), MOVEFILE_WRITE_THROUGH)) {
        FileReplacement::RemoveNewFile(temporary);
        return false;
    }
    // Named: the next write of the log must search for it.
    EventLogPendingSignal::Announce(log);
    EventLogPending::AfterStep(EventLogPending::kNamed);
    return true;
}

}  // namespace

bool EventLogPending::Keep(const CString& log, const std::vector<EventObject*>& records, unsigned reason) {
    if (records.empty()) return true;
    static volatile LONG s_attempts = 0;
    for (bool beside : {true, false}) {
        std::string final;
        EventLogPendingFiles::Header header =
            EventLogPendingFiles::NewHeader(static_cast<unsigned>(records.size()), reason);
        try {
            final = EventLogPendingFiles::PathFor(log, header, beside, !beside);
        } catch (...) {
            return false;
        }
        if (final.empty()) continue;
        const CString temporary =
            FileReplacement::NewFilePath(final.c_str(), static_cast<unsigned>(InterlockedIncrement(&s_attempts)));
        if (!beside) FileReplacement::RemoveLeftOvers(temporary);
        if (WriteAt(log, final, temporary, records, header)) return true;
    }
    return false;
}

bool EventLogPending::Load(const EventLogPendingFiles::Entry& entry, EventObject_List& list) {
    CFile file;
    if (!file.Open(entry.path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return false;
    EventObject_List read;
    try {
        ULONGLONG length = 0;
        const unsigned long long hash = HashFrom(file, EventLogPendingFiles::kHeaderSize, length);
        if (length != entry.header.payloadLength || hash != entry.header.payloadHash) return false;
        file.Seek(EventLogPendingFiles::kHeaderSize, CFile::begin);
        CArchive ar(&file, CArchive::load, kArchiveBufferSize);
        try {
            read.Serialize(ar);
            BYTE extra = 0;
            if (ar.Read(&extra, 1) != 0) AfxThrowArchiveException(CArchiveException::genericException, file.GetFilePath());
            ar.Close();
        } catch (...) {
            ar.Abort();
            throw;
        }
    } catch (CMemoryException*) {
        throw;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
    const int before = list.GetCount();
    try {
        for (POSITION at = read.GetHeadPosition(); at;) list.AddTail(read.GetNext(at));
    } catch (...) {
        while (list.GetCount() > before) list.RemoveTail();
        throw;
    }
    read.RemoveAll();
    return true;
}

namespace {

EventLogPendingMark::Named NamedBy(const EventLogFileState::Contents& contents) {
    return EventLogPendingMark::Named{contents.length, contents.hash};
}

}  // namespace

mendwell::Seam<EventLogPending::DeleteFileFunction> EventLogPending::s_deleteFile{&DeleteFileA};

void EventLogPending::Mark(const std::string& pendingPath, const EventLogFileState::Contents& contents) {
    BYTE bytes[EventLogPendingMark::kEntrySize];
    EventLogPendingMark::Format(NamedBy(contents), bytes);
    CFile mark(EventLogPendingFiles::MarkPath(pendingPath).c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
    mark.Write(bytes, sizeof bytes);
    mark.Flush();
    mark.Close();
}

void EventLogPending::AddToMark(const std::string& pendingPath, const EventLogFileState::Contents& contents) {
    if (EventLogPendingMark::Add(pendingPath, NamedBy(contents))) return;
    const DWORD error = GetLastError();
    AfxThrowFileException(CFileException::OsErrorToException(static_cast<LONG>(error)), static_cast<LONG>(error),
                          EventLogPendingFiles::MarkPath(pendingPath).c_str());
}

bool EventLogPending::MarkNames(const std::string& pendingPath, const EventLogFileState::Contents& contents) {
    try {
        return EventLogPendingMark::Names(pendingPath, NamedBy(contents));
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

bool EventLogPending::Remove(const std::string& pendingPath) {
    s_deleteFile(pendingPath.c_str());
    // A deletion's answer is not taken for the outcome: under Wine a folder that refuses
    // removals has DeleteFileA report success and leave the file, and on Windows a file
    // that another program holds open stays until it is closed.
    if (GetFileAttributesA(pendingPath.c_str()) != INVALID_FILE_ATTRIBUTES || !EventLogPaths::IsGone(GetLastError())) {
        return false;
    }
    s_deleteFile(EventLogPendingFiles::MarkPath(pendingPath).c_str());
    return true;
}
