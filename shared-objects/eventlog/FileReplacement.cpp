#include "FileReplacement.h"

#include "SharingRetry.h"
#include "afx/CFileException.h"

FileReplacement::MoveFileFunction FileReplacement::s_moveFile = &MoveFileExA;

namespace {

// New files tried before the folder counts as one in which no file can be made.
const unsigned kNewFileAttempts = 16;
const int kLongestPath = MAX_PATH - 1;

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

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

FileReplacement::FileReplacement() : m_pending(false), m_inPlace(false) {}

FileReplacement::~FileReplacement() {
    if (m_pending) Discard();
    m_old.Abort();
}

BOOL FileReplacement::Begin(const char* path) {
    m_path = path;

    CFileException oldError;
    const bool opened = SharingRetry::Run([&] {
        if (m_old.Open(m_path, CFile::modeReadWrite | CFile::shareExclusive, &oldError)) return true;
        SetLastError(static_cast<DWORD>(oldError.m_lOsError));
        return false;
    });
    if (!opened && oldError.m_cause != CFileException::fileNotFound) return FALSE;

    // A name that exists is never reused, whatever it is (a left-over, a folder, another
    // writer's file); any other failure to create means that this folder takes no new file.
    static volatile LONG s_attempts = 0;
    for (unsigned tried = 0; tried < kNewFileAttempts; ++tried) {
        CString candidate = NewFilePath(m_path, static_cast<unsigned>(InterlockedIncrement(&s_attempts)));
        if (GetFileAttributesA(candidate) != INVALID_FILE_ATTRIBUTES) continue;
        CFileException newError;
        if (m_new.Open(candidate, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive,
                       &newError)) {
            m_newPath = candidate;
            m_pending = true;
            return TRUE;
        }
        const DWORD error = static_cast<DWORD>(newError.m_lOsError);
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
            !SharingRetry::IsSharingError(error)) {
            break;
        }
    }
    if (!m_old.IsOpen()) return FALSE;
    m_inPlace = true;
    return TRUE;
}

CFile* FileReplacement::Existing() { return m_old.IsOpen() ? &m_old : nullptr; }

CFile& FileReplacement::File() {
    if (m_inPlace) {
        m_old.SeekToBegin();
        return m_old;
    }
    return m_new;
}

bool FileReplacement::InPlace() const { return m_inPlace; }

void FileReplacement::ReleaseExisting() {
    if (!m_inPlace) m_old.Abort();
}

BOOL FileReplacement::Commit(bool flushed) {
    if (m_inPlace) {
        m_old.SetLength(m_old.GetPosition());
        m_old.Flush();
        m_old.Close();
        return TRUE;
    }
    try {
        // The new contents must be on the disk before the name points at them; otherwise a
        // crash right after the move could leave a short file under the old name.
        if (!flushed) m_new.Flush();
        m_new.Close();
    } catch (...) {
        Discard();
        throw;
    }
    m_old.Abort();
    const bool moved = SharingRetry::Run([&] {
        return s_moveFile(m_newPath, m_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    });
    if (!moved) {
        LONG error = static_cast<LONG>(GetLastError());
        Discard();
        if (SharingRetry::IsSharingError(static_cast<DWORD>(error))) return FALSE;
        AfxThrowFileException(CFileException::OsErrorToException(error), error, m_path);
    }
    m_pending = false;
    return TRUE;
}

void FileReplacement::Discard() {
    m_new.Abort();
    DeleteFileA(m_newPath);
    m_pending = false;
}
