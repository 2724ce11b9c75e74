#pragma once

#include <windows.h>

#include "afx/CFile.h"
#include "afx/CString.h"

// Replaces a file's whole contents so that a failure at any point leaves the previous
// contents in place. Internal to Quillet.
//
//     FileReplacement replacement;
//     if (!replacement.Begin(path)) return 0;   // nothing opened, nothing changed
//     write to replacement.File() ...            // may throw: the destructor cleans up
//     replacement.Commit();                      // may throw: the old file is still intact
//
// Begin holds the file itself without sharing, so that no other process reads or writes it
// while the new contents are prepared, and creates "<path>.new", also without sharing, for
// them. Commit flushes the new file to the disk, releases the old one and moves the new file
// over it in one step. Until Commit has succeeded the destructor deletes the new file; it
// never throws. One thread at a time.
class FileReplacement {
public:
    // The call that moves the finished file over the old one; a seam for tests that must
    // see the last step fail. Same contract as MoveFileExA.
    typedef BOOL(WINAPI* MoveFileFunction)(LPCSTR from, LPCSTR to, DWORD flags);
    static MoveFileFunction s_moveFile;

    FileReplacement();
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // FALSE, with nothing left open or created, when the existing file cannot be opened for
    // writing without sharing (open elsewhere, read-only, a bad path) or the new file cannot
    // be created. A missing file is no obstacle. Call once.
    BOOL Begin(const char* path);
    // The new file, open for writing; valid between a successful Begin and Commit.
    CFile& File();
    // Flushes and closes the new file and moves it over the old one. Raises CFileException*
    // on failure; the old file is then untouched and the new one removed.
    void Commit();

private:
    void Discard();  // closes and deletes the new file, ignoring errors

    CString m_path;
    CString m_newPath;
    CFile m_old;  // held for exclusion only; never written
    CFile m_new;
    bool m_pending;  // the new file exists and is not yet moved into place
};
