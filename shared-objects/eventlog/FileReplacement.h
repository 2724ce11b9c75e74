#pragma once

#include <windows.h>

#include "afx/CFile.h"
#include "afx/CString.h"

// Replaces a file's whole contents; where it can, so that a failure at any point leaves the
// previous contents in place. Internal to Quillet.
//
//     FileReplacement replacement;
//     if (!replacement.Begin(path)) return 0;   // nothing opened, nothing changed
//     read replacement.Existing() ...            // optional: the file as it is now
//     write to replacement.File() ...            // may throw: the destructor cleans up
//     if (!replacement.Commit()) return 0;       // busy: the old file is still intact
//
// Begin holds the existing file open for reading and writing without sharing, so that no
// other program reads or writes it while the new contents are prepared, and creates a new
// file beside it (same folder, a name of its own that fits wherever the path fits), also
// without sharing. Commit flushes the new file to the disk, releases the old one and moves
// the new file over it in one step. Until Commit has succeeded the destructor deletes the new
// file; it never throws.
//
// Where no new file can be made in the folder (a folder in which the user may change the
// file but not create one, such as the root of the system drive for a standard user), the
// existing file itself is written instead: File() is the existing file rewound, and Commit
// cuts it at the end of what was written and flushes it. That write is not crash-safe, but
// it works wherever a plain write would. One thread at a time.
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
    // reading and writing without sharing (open elsewhere past a brief retry, read-only, a
    // bad path), or when there is no existing file and no new one can be made. A missing
    // file is no obstacle. Call once.
    BOOL Begin(const char* path);
    // The existing file, open for reading and writing, or null when there was none. Valid
    // between a successful Begin and Commit; read it before calling File().
    CFile* Existing();
    // Where the new contents go, at its start: the new file, or the existing file (rewound)
    // when it is written in place. Open for reading too, so the caller may read back what it
    // wrote. The contents end at the file's position when Commit is called.
    CFile& File();
    // Whether the existing file is written in place (no new file could be made beside it).
    bool InPlace() const;
    // Gives up the hold on the existing file before Commit (so that it may be renamed); the
    // new file still replaces whatever has the name then. Not for in-place writes.
    void ReleaseExisting();
    // Finishes the write. Replacing: flushes (unless `flushed`: the caller flushed File()
    // to the disk after its last write, as closing a storing CArchive does) and closes the
    // new file, then moves it over the old one, retrying briefly while another program holds
    // the old one; FALSE when that program still holds it (the old file untouched, the new
    // one removed). In place: cuts the file at the position and flushes it; TRUE. Other
    // failures raise CFileException*; when replacing, the old file is then untouched and the
    // new one removed.
    BOOL Commit(bool flushed = false);

    // The new file's path for `path` and `attempt`: in the same folder, never longer than
    // the longest path Windows opens (MAX_PATH - 1 characters) when `path` is not, and
    // different for every process and attempt. Exposed for tests.
    static CString NewFilePath(const CString& path, unsigned attempt);

private:
    void Discard();  // closes and deletes the new file, ignoring errors

    CString m_path;
    CString m_newPath;
    CFile m_old;  // the existing file, held for exclusion and read by the caller
    CFile m_new;
    bool m_pending;  // the new file exists and is not yet moved into place
    bool m_inPlace;
};
