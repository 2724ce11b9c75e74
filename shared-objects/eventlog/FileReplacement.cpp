#include "FileReplacement.h"

#include "afx/CFileException.h"

FileReplacement::MoveFileFunction FileReplacement::s_moveFile = &MoveFileExA;

FileReplacement::FileReplacement() : m_pending(false) {}

FileReplacement::~FileReplacement() {
    if (m_pending) Discard();
    m_old.Abort();
}

BOOL FileReplacement::Begin(const char* path) {
    m_path = path;
    m_newPath = m_path + ".new";

    CFileException oldError;
    if (!m_old.Open(m_path, CFile::modeWrite | CFile::shareExclusive, &oldError) &&
        oldError.m_cause != CFileException::fileNotFound) {
        return FALSE;
    }
    if (!m_new.Open(m_newPath, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive)) {
        m_old.Abort();
        return FALSE;
    }
    m_pending = true;
    return TRUE;
}

CFile& FileReplacement::File() { return m_new; }

void FileReplacement::Commit() {
    try {
        // The new contents must be on the disk before the name points at them; otherwise a
        // crash right after the move could leave a short file under the old name.
        m_new.Flush();
        m_new.Close();
    } catch (...) {
        Discard();
        throw;
    }
    m_old.Abort();
    if (!s_moveFile(m_newPath, m_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        LONG error = static_cast<LONG>(GetLastError());
        Discard();
        AfxThrowFileException(CFileException::OsErrorToException(error), error, m_path);
    }
    m_pending = false;
}

void FileReplacement::Discard() {
    m_new.Abort();
    DeleteFileA(m_newPath);
    m_pending = false;
}
