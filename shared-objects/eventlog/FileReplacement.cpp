#include "FileReplacement.h"

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "EventLogHash.h"
#include "EventLogPaths.h"
#include "EventLogPendingFiles.h"
#include "EventLogRewriteCopy.h"
#include "SharingRetry.h"
#include "afx/CFileException.h"
#include "mendwell/UniqueHandle.h"

mendwell::Seam<FileReplacement::RenameFunction> FileReplacement::s_renameFile{&FileReplacement::RenameOpenFile};
mendwell::Seam<FileReplacement::StepFunction> FileReplacement::s_afterStep{nullptr};
mendwell::Seam<FileReplacement::TickFunction> FileReplacement::s_ticks{&GetTickCount64};
mendwell::Seam<FileReplacement::DeleteFileFunction> FileReplacement::s_deleteFile{&DeleteFileA};

namespace {

// New files tried before the folder counts as one in which no file can be made.
const unsigned kNewFileAttempts = 16;
const int kLongestPath = MAX_PATH - 1;
// A left-over older than this is removed even when its process cannot be told ended.
const unsigned long long kLeftOverAge = 10ULL * 60 * 10000000;  // FILETIME units

const UINT kChunk = 65536;

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

void AfterStep(FileReplacement::Step step) {
    if (const FileReplacement::StepFunction after = FileReplacement::s_afterStep.get()) after(step);
}

std::unique_ptr<BYTE[]> Buffer() {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kChunk]);
    if (!buffer) AfxThrowMemoryException();
    return buffer;
}

// Whether the process that made a left-over "~mw" file (its id in the name) has ended.
bool MakerEnded(const char* name) {
    if (lstrlenA(name) != 15) return false;  // a name cut to fit: its process is not known
    DWORD process = 0;
    for (int i = 3; i < 11; ++i) {
        const char c = name[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1);
        if (digit < 0) return false;
        process = (process << 4) | static_cast<DWORD>(digit);
    }
    if (process == GetCurrentProcessId()) return false;
    mendwell::UniqueHandle handle(OpenProcess(SYNCHRONIZE, FALSE, process));
    if (!handle) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    return WaitForSingleObject(handle.get(), 0) == WAIT_OBJECT_0;
}

}  // namespace

CString FileReplacement::NewFilePath(const CString& path, unsigned attempt) {
    int folderEnd = path.GetLength();
    while (folderEnd > 0 && !IsSeparator(path[folderEnd - 1])) --folderEnd;
    const CString folder = path.Left(folderEnd);
    // "~mw", the process and the attempt, cut from the left (the attempt's digits stay) to
    // what still fits beside the folder, but never shorter than the file's own name, which
    // fits wherever the path does.
    char unique[40];
    wsprintfA(unique, "~mw%08lX%04X", GetCurrentProcessId(), attempt & 0xFFFF);
    const int nameLength = lstrlenA(unique);
    int room = kLongestPath - folderEnd;
    const int ownName = path.GetLength() - folderEnd;
    if (room < ownName) room = ownName;
    if (room < 1) room = 1;
    const int keep = nameLength < room ? nameLength : room;
    return folder + CString(unique + (nameLength - keep), keep);
}

void FileReplacement::RemoveLeftOvers(const CString& path) {
    int folderEnd = path.GetLength();
    while (folderEnd > 0 && !IsSeparator(path[folderEnd - 1])) --folderEnd;
    const std::string folder(static_cast<const char*>(path.Left(folderEnd)));
    FILETIME nowTime;
    GetSystemTimeAsFileTime(&nowTime);
    const unsigned long long now = (static_cast<unsigned long long>(nowTime.dwHighDateTime) << 32) | nowTime.dwLowDateTime;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "~mw*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const unsigned long long written =
            (static_cast<unsigned long long>(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime;
        if (!MakerEnded(found.cFileName) && !(now > written && now - written > kLeftOverAge)) continue;
        // A writer that still has its file open holds it without delete sharing: the
        // removal then fails and the file stays.
        DeleteFileA((folder + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

namespace {

// New files of this process whose deletion failed, to be tried again (RemoveNewFile).
std::mutex s_undeletedLock;
char s_undeleted[16][MAX_PATH];
volatile LONG s_undeletedCount = 0;

using EventLogPaths::IsGone;

// The answers of a system or file system that cannot rename a file by its handle.
bool CannotRenameOpenFile(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Deletes `path`; true once it is gone (also when it was not there). A reported success is
// checked: the file may still be there (see RemoveNewFile).
bool DeleteAndCheck(const char* path) {
    if (!FileReplacement::s_deleteFile(path)) return IsGone(GetLastError());
    return GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES && IsGone(GetLastError());
}

void RetryRemovals() {
    if (s_undeletedCount == 0) return;
    std::lock_guard<std::mutex> hold(s_undeletedLock);
    LONG kept = 0;
    for (LONG i = 0; i < s_undeletedCount; ++i) {
        if (DeleteAndCheck(s_undeleted[i])) continue;
        if (kept != i) lstrcpynA(s_undeleted[kept], s_undeleted[i], MAX_PATH);
        ++kept;
    }
    s_undeletedCount = kept;
}

// Removes an in-place rewrite's copy that is finished or not to be finished. Where it stays
// (held open by another program, or a deletion that reports success and leaves it), it is
// emptied instead: a copy that is not whole is never finished over the file, whereas a whole
// one left behind would later be finished over newer contents.
void DropCopy(const char* path) {
    if (DeleteAndCheck(path)) return;
    mendwell::UniqueFile copy(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (copy) {
        SetEndOfFile(copy.get());
        FlushFileBuffers(copy.get());
    }
}

}  // namespace

void FileReplacement::RemoveNewFile(const char* path) {
    if (DeleteAndCheck(path) || lstrlenA(path) >= MAX_PATH) return;
    std::lock_guard<std::mutex> hold(s_undeletedLock);
    if (s_undeletedCount >= 16) return;  // the next process's RemoveLeftOvers finds it
    lstrcpynA(s_undeleted[s_undeletedCount], path, MAX_PATH);
    s_undeletedCount = s_undeletedCount + 1;
}

FileReplacement::FileReplacement() : m_pending(false), m_inPlace(false), m_copying(false), m_busy(false) {}

FileReplacement::~FileReplacement() {
    if (m_pending) Discard();
    m_old.Abort();
}

BOOL FileReplacement::Begin(const char* path) {
    m_path = path;
    // Left-overs come from writers that were killed: looking in each folder at the first
    // write of a process and again at its first write after kLeftOverRecheckMs finds them
    // without a folder search at every write, also those of writers killed while a long-lived
    // process (an agent) keeps writing. A fixed table of the folders' hashes, so that
    // remembering takes no memory; a hash that two folders share only spares the second its
    // search until the next look.
    static std::mutex s_lock;
    struct Cleaned {
        unsigned long long hash;
        ULONGLONG at;
    };
    static Cleaned s_cleaned[64] = {};
    static size_t s_next = 0;
    int folderEnd = m_path.GetLength();
    while (folderEnd > 0 && !IsSeparator(m_path[folderEnd - 1])) --folderEnd;
    unsigned long long hash = 1469598103934665603ULL;
    for (int i = 0; i < folderEnd; ++i) {
        const char c = m_path[i];
        hash ^= static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        hash *= 1099511628211ULL;
    }
    hash |= 1;  // never the empty slot's 0
    bool clean = true;
    {
        const ULONGLONG now = s_ticks();
        std::lock_guard<std::mutex> hold(s_lock);
        for (Cleaned& known : s_cleaned) {
            if (known.hash != hash) continue;
            clean = now - known.at >= kLeftOverRecheckMs;
            if (clean) known.at = now;
            break;
        }
        bool remembered = !clean;
        for (const Cleaned& known : s_cleaned) remembered = remembered || known.hash == hash;
        if (!remembered) {
            s_cleaned[s_next] = Cleaned{hash, now};
            s_next = (s_next + 1) % 64;
        }
    }
    if (clean) RemoveLeftOvers(m_path);
    RetryRemovals();

    CFileException oldError;
    const bool opened = SharingRetry::Run([&] {
        if (m_old.Open(m_path, CFile::modeReadWrite | CFile::shareDenyWrite, &oldError)) return true;
        SetLastError(static_cast<DWORD>(oldError.m_lOsError));
        return false;
    });
    if (!opened && oldError.m_cause != CFileException::fileNotFound) {
        m_busy = SharingRetry::IsSharingError(static_cast<DWORD>(oldError.m_lOsError));
        return FALSE;
    }

    // A name that exists is never reused, whatever it is (a left-over, a folder, another
    // writer's file): the file is made only where the name is free. Any other failure to
    // create means that this folder takes no new file. DELETE access lets Commit rename it
    // while it is open.
    static volatile LONG s_attempts = 0;
    for (unsigned tried = 0; tried < kNewFileAttempts; ++tried) {
        CString candidate = NewFilePath(m_path, static_cast<unsigned>(InterlockedIncrement(&s_attempts)));
        const HANDLE made = CFile::GetOsCalls().createFile(candidate, GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made != INVALID_HANDLE_VALUE) {
            m_new.emplace(made);
            m_newPath = candidate;
            m_pending = true;
            return TRUE;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
            m_old.Abort();
            m_noSpace = true;
            return FALSE;
        }
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || SharingRetry::IsSharingError(error)) {
            continue;
        }
        // A folder of that name is refused as access denied.
        if (GetFileAttributesA(candidate) != INVALID_FILE_ATTRIBUTES) continue;
        break;
    }
    if (!m_old.IsOpen()) return FALSE;
    m_inPlace = true;
    return TRUE;
}

CFile* FileReplacement::Existing() { return m_old.IsOpen() ? &m_old : nullptr; }

CFile& FileReplacement::File() {
    if (!m_inPlace) return *m_new;
    if (!m_copying && !(m_new && m_new->IsOpen())) {
        const std::string copy = EventLogPendingFiles::RewriteCopyPath(m_path, true);
        CFileException copyError;
        m_new.emplace();
        if (!copy.empty() &&
            m_new->Open(copy.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive, &copyError)) {
            m_copyPath = copy.c_str();
            m_newPath = m_copyPath;
            m_copying = true;
            // Not whole until its trailer is written: the destructor removes it until then.
            m_pending = true;
        } else if (!copy.empty() && copyError.m_cause == CFileException::diskFull) {
            AfxThrowFileException(CFileException::diskFull, copyError.m_lOsError, copy.c_str());
        }
    }
    if (m_copying) return *m_new;
    m_old.SeekToBegin();
    return m_old;
}

bool FileReplacement::InPlace() const { return m_inPlace; }

void FileReplacement::ReleaseExisting() {
    if (!m_inPlace) m_old.Abort();
}

BOOL FileReplacement::CommitInPlace() {
    if (!m_copying) {
        m_old.SetLength(m_old.GetPosition());
        m_old.Flush();
        m_old.Close();
        return TRUE;
    }
    // 1. The copy, whole and flushed, with a trailer that says so.
    const ULONGLONG length = m_new->GetPosition();
    std::unique_ptr<BYTE[]> buffer = Buffer();
    EventLogHash hash;
    m_new->SeekToBegin();
    for (ULONGLONG left = length; left > 0;) {
        const UINT want = left < kChunk ? static_cast<UINT>(left) : kChunk;
        const UINT got = m_new->Read(buffer.get(), want);
        if (got == 0) AfxThrowFileException(CFileException::endOfFile, -1, m_copyPath);
        hash.Add(buffer.get(), got);
        left -= got;
    }
    BYTE trailer[EventLogRewriteCopy::kTrailerSize];
    EventLogRewriteCopy::Trailer(length, hash.Result(), trailer);
    m_new->Seek(static_cast<LONGLONG>(length), CFile::begin);
    m_new->Write(trailer, EventLogRewriteCopy::kTrailerSize);
    m_new->SetLength(length + EventLogRewriteCopy::kTrailerSize);
    m_new->Flush();
    m_pending = false;  // whole: from here on it is what the file is to hold
    AfterStep(kCopyWritten);

    // 2. The file overwritten from the copy; 3. cut at the new end and flushed.
    m_new->SeekToBegin();
    m_old.SeekToBegin();
    for (ULONGLONG left = length; left > 0;) {
        const UINT want = left < kChunk ? static_cast<UINT>(left) : kChunk;
        const UINT got = m_new->Read(buffer.get(), want);
        if (got == 0) AfxThrowFileException(CFileException::endOfFile, -1, m_copyPath);
        m_old.Write(buffer.get(), got);
        left -= got;
    }
    AfterStep(kFileOverwritten);
    m_old.SetLength(length);
    m_old.Flush();
    m_old.Close();
    AfterStep(kFileCut);

    // 4. The copy is no longer needed.
    m_new->Close();
    DropCopy(m_copyPath);
    AfterStep(kCopyRemoved);
    return TRUE;
}

BOOL FileReplacement::Commit(bool flushed) {
    if (m_inPlace) return CommitInPlace();
    try {
        // The new contents must be on the disk before the name points at them; otherwise a
        // crash right after the rename could leave a short file under the old name.
        if (!flushed) m_new->Flush();
    } catch (...) {
        Discard();
        throw;
    }
    m_old.Abort();  // held without delete sharing, it would refuse the rename
    const HANDLE file = *m_new;
    bool moved = SharingRetry::RunBusy([&] { return s_renameFile(file, m_newPath, m_path) != FALSE; });
    if (!moved && CannotRenameOpenFile(GetLastError())) {
        // A system or file system that cannot rename an open file: closed, then moved.
        try {
            m_new->Close();
        } catch (...) {
            Discard();
            throw;
        }
        moved = SharingRetry::RunBusy([&] {
            return MoveFileExA(m_newPath, m_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        });
    }
    if (!moved) {
        LONG error = static_cast<LONG>(GetLastError());
        Discard();
        if (SharingRetry::IsBusyError(static_cast<DWORD>(error))) {
            m_busy = true;
            return FALSE;
        }
        AfxThrowFileException(CFileException::OsErrorToException(error), error, m_path);
    }
    m_pending = false;
    // Renamed, and flushed before: whatever the close says, the file holds the new contents.
    m_new->Abort();
    return TRUE;
}

BOOL WINAPI FileReplacement::RenameOpenFile(HANDLE file, LPCSTR, LPCSTR to) {
    // The full path, as a move by name would resolve it, in UTF-16.
    const std::wstring wide = EventLogPaths::Widen(to, AreFileApisANSI() ? CP_ACP : CP_OEMCP);
    if (wide.empty()) return FALSE;
    const std::wstring full = EventLogPaths::FullPath(wide);
    if (full.empty()) return FALSE;
    // The name follows the fixed part of the structure.
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + full.size() * sizeof(wchar_t));
    FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
    memcpy(rename->FileName, full.c_str(), (full.size() + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
}

void FileReplacement::Discard() {
    if (m_new) m_new->Abort();
    RemoveNewFile(m_newPath);
    m_pending = false;
}

bool FileReplacement::FinishInterruptedRewrite(const char* path, bool* busy) {
    if (busy) *busy = false;
    const std::string copy = EventLogPendingFiles::RewriteCopyPath(path, false);
    if (copy.empty()) return true;
    std::string bytes;
    EventLogRewriteCopy::Outcome found = EventLogRewriteCopy::kNone;
    try {
        found = EventLogRewriteCopy::Read(copy.c_str(), bytes);
    } catch (...) {
        return false;  // no memory: the copy stays for a later try
    }
    // No copy (the usual case); one that cannot be opened is being written by nobody (the
    // lock is held) and stays for a later try.
    if (found == EventLogRewriteCopy::kNone) return true;
    if (found == EventLogRewriteCopy::kUnreadable) return false;
    if (found == EventLogRewriteCopy::kWhole) {
        mendwell::UniqueFile target(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!target) {
            const DWORD error = GetLastError();
            // The file was removed since: its contents went with it, and the copy must not
            // come back over a later file of that name.
            if (IsGone(error)) {
                DropCopy(copy.c_str());
                return true;
            }
            // Busy: the copy stays for a later try.
            if (busy) *busy = SharingRetry::IsSharingError(error);
            return false;
        }
        DWORD written = 0;
        if (!bytes.empty() && (!WriteFile(target.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                               written != bytes.size())) {
            return false;
        }
        if (!SetEndOfFile(target.get()) || !FlushFileBuffers(target.get())) return false;
    }
    DropCopy(copy.c_str());
    return true;
}
