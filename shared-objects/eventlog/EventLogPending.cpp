#include "EventLogPending.h"

#include <memory>
#include <new>

#include "EventLogHash.h"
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
const char kMarkMagic[8] = {'M', 'W', 'M', 'A', 'R', 'K', '0', '1'};
const DWORD kMarkSize = 32;

void Put64(BYTE* at, unsigned long long value) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}
unsigned long long Get64(const BYTE* at) {
    unsigned long long value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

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

// One entry of a mark: the magic word, the length and hash of the contents it names, and a
// check of those 24 bytes, so that a torn or foreign entry never counts.
void FormatMarkEntry(const EventLogFileState::Contents& contents, BYTE (&bytes)[kMarkSize]) {
    memcpy(bytes, kMarkMagic, 8);
    Put64(bytes + 8, contents.length);
    Put64(bytes + 16, contents.hash);
    EventLogHash check;
    check.Add(bytes, 24);
    Put64(bytes + 24, check.Result());
}

bool ParseMarkEntry(const BYTE* bytes, EventLogFileState::Contents& contents) {
    if (memcmp(bytes, kMarkMagic, 8) != 0) return false;
    EventLogHash check;
    check.Add(bytes, 24);
    if (check.Result() != Get64(bytes + 24)) return false;
    contents.length = Get64(bytes + 8);
    contents.hash = Get64(bytes + 16);
    return true;
}

// The most of a mark that is read: its newest entries. A mark gains one entry per write of
// the log while its pending file cannot be removed, so this is days of such writes.
const DWORD kMarkReadLimit = 1u << 20;

bool IsGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

mendwell::Seam<EventLogPending::DeleteFileFunction> EventLogPending::s_deleteFile{&DeleteFileA};

void EventLogPending::Mark(const std::string& pendingPath, const EventLogFileState::Contents& contents) {
    BYTE bytes[kMarkSize];
    FormatMarkEntry(contents, bytes);
    CFile mark(EventLogPendingFiles::MarkPath(pendingPath).c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
    mark.Write(bytes, sizeof bytes);
    mark.Flush();
    mark.Close();
}

void EventLogPending::AddToMark(const std::string& pendingPath, const EventLogFileState::Contents& contents) {
    const std::string path = EventLogPendingFiles::MarkPath(pendingPath);
    BYTE bytes[kMarkSize];
    FormatMarkEntry(contents, bytes);
    // Written past the last whole entry's slot, so that an entry cut short by a crash is
    // left behind as one that does not count and every later entry stays whole.
    mendwell::UniqueFile mark(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    DWORD written = 0;
    OVERLAPPED at = {};
    if (mark && GetFileSizeEx(mark.get(), &size)) {
        const ULONGLONG slot = (static_cast<ULONGLONG>(size.QuadPart) + kMarkSize - 1) / kMarkSize * kMarkSize;
        at.Offset = static_cast<DWORD>(slot);
        at.OffsetHigh = static_cast<DWORD>(slot >> 32);
        if (WriteFile(mark.get(), bytes, kMarkSize, &written, &at) && written == kMarkSize &&
            FlushFileBuffers(mark.get())) {
            return;
        }
    }
    const DWORD error = GetLastError();
    AfxThrowFileException(CFileException::OsErrorToException(static_cast<LONG>(error)), static_cast<LONG>(error),
                          path.c_str());
}

bool EventLogPending::MarkNames(const std::string& pendingPath, const EventLogFileState::Contents& contents) {
    mendwell::UniqueFile mark(CreateFileA(EventLogPendingFiles::MarkPath(pendingPath).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!mark) return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(mark.get(), &size) || size.QuadPart < kMarkSize) return false;
    const ULONGLONG whole = static_cast<ULONGLONG>(size.QuadPart) / kMarkSize * kMarkSize;
    const ULONGLONG from = whole > kMarkReadLimit ? whole - kMarkReadLimit : 0;
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[static_cast<size_t>(whole - from)]);
    if (!bytes) AfxThrowMemoryException();
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD got = 0;
    if (!ReadFile(mark.get(), bytes.get(), static_cast<DWORD>(whole - from), &got, &at)) return false;
    for (DWORD offset = 0; offset + kMarkSize <= got; offset += kMarkSize) {
        EventLogFileState::Contents named;
        if (ParseMarkEntry(bytes.get() + offset, named) && named == contents) return true;
    }
    return false;
}

bool EventLogPending::Remove(const std::string& pendingPath) {
    s_deleteFile(pendingPath.c_str());
    // A deletion's answer is not taken for the outcome: under Wine a folder that refuses
    // removals has DeleteFileA report success and leave the file, and on Windows a file
    // that another program holds open stays until it is closed.
    if (GetFileAttributesA(pendingPath.c_str()) != INVALID_FILE_ATTRIBUTES || !IsGone(GetLastError())) return false;
    s_deleteFile(EventLogPendingFiles::MarkPath(pendingPath).c_str());
    return true;
}
