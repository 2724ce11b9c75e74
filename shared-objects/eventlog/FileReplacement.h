#pragma once

#include <windows.h>

#include <optional>

#include "afx/CFile.h"
#include "afx/CString.h"
#include "mendwell/Seam.h"

// Replaces a file's whole contents so that a failure or a crash at any point leaves the file
// with its previous contents or its new ones, never a mix. Internal to Quillet.
//
//     FileReplacement replacement;
//     if (!replacement.Begin(path)) return 0;   // nothing opened, nothing changed; Busy() says why
//     read replacement.Existing() ...            // optional: the file as it is now
//     write to replacement.File() ...            // may throw: the destructor cleans up
//     if (!replacement.Commit()) return 0;       // busy: the old file is still intact
//
// The caller holds the file's EventLogFileLock throughout. Begin removes the left-overs of
// writers that ended half-way ("~mw..." files beside the file that no process holds open; at
// a process's first write in each folder, and again once kLeftOverRecheckMs have passed),
// holds the existing file open for reading and writing (others may read it, nobody may write
// it), and creates a new file beside it (same folder, a name of its own that fits wherever the
// path fits, never one that exists) without sharing. Commit flushes the new file to the disk,
// releases the old one and renames the new file over it in one step while it still has the
// new file open (where the system cannot rename an open file, it closes it and moves it by
// name). Until Commit has succeeded the destructor deletes the new file; it never throws.
//
// Where no new file can be made in the folder (the root of the system drive for a standard
// user), the existing file is rewritten in place, crash-safely: the new contents go first to a
// copy in the user's local application-data folder (EventLogPendingFiles::RewriteCopyPath),
// flushed with a trailer that proves it whole; then the file is overwritten, cut and flushed;
// then the copy is removed. FinishInterruptedRewrite, called under the lock before every read
// and write, completes a rewrite that a crash cut short from a whole copy, and drops a copy
// that is not whole (the file then still has its previous contents). Where not even the copy
// can be made, the file is rewritten without it. One thread at a time.
class FileReplacement {
public:
    // The call that puts the finished file in place: `file`, the new file still open (its
    // path `from`), renamed to `to` over the old one; a seam for tests that must see the last
    // step fail. Same contract as RenameOpenFile.
    typedef BOOL(WINAPI* RenameFunction)(HANDLE file, LPCSTR from, LPCSTR to);
    static mendwell::Seam<RenameFunction> s_renameFile;
    // Renames the open file `file` (opened with DELETE access) to `to`, a path as MoveFileExA
    // takes it, replacing a file of that name, by the handle: a move by name would open the
    // file again first. FALSE with GetLastError as MoveFileExA sets it; the file is then
    // where it was. (`from` is not used.)
    static BOOL WINAPI RenameOpenFile(HANDLE file, LPCSTR from, LPCSTR to);
    // The call that deletes an unwanted new file; a seam for tests. Same contract as
    // DeleteFileA.
    typedef BOOL(WINAPI* DeleteFileFunction)(LPCSTR path);
    static mendwell::Seam<DeleteFileFunction> s_deleteFile;

    // The steps of an in-place rewrite, after each of which s_afterStep is called: a seam for
    // tests that stop the rewrite there (by throwing), as a crash would.
    enum Step { kCopyWritten = 1, kFileOverwritten = 2, kFileCut = 3, kCopyRemoved = 4 };
    typedef void (*StepFunction)(Step step);
    static mendwell::Seam<StepFunction> s_afterStep;  // null: nothing is called

    // How long a folder's search for left-overs holds before a write looks again.
    enum { kLeftOverRecheckMs = 60000 };
    // The clock of that rule; a seam for tests. Same contract as GetTickCount64.
    typedef ULONGLONG(WINAPI* TickFunction)();
    static mendwell::Seam<TickFunction> s_ticks;

    FileReplacement();
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // FALSE, with nothing left open or created, when the existing file cannot be opened for
    // reading and writing (open elsewhere past a brief retry, read-only, a bad path), or
    // when there is no existing file and no new one can be made. A missing file is no
    // obstacle. Call once.
    BOOL Begin(const char* path);
    // After a FALSE from Begin or Commit: whether another program held the file (a sharing
    // or lock violation, or access denied at the move) rather than a refusal.
    bool Busy() const { return m_busy; }
    // After a FALSE from Begin: whether the disk had no room for the new file. (A full disk
    // never makes the file be rewritten in place: a rewrite that ran out of room half-way
    // would leave a mix of old and new contents.)
    bool NoSpace() const { return m_noSpace; }
    // The existing file, open for reading and writing, or null when there was none. Valid
    // between a successful Begin and Commit; read it before calling File().
    CFile* Existing();
    // Where the new contents go, at its start: the new file, or for an in-place rewrite the
    // copy (or, without a copy, the existing file rewound). Open for reading too, so the
    // caller may read back what it wrote. The contents end at the file's position when
    // Commit is called. Raises CFileException* when the copy cannot be started (diskFull
    // when the disk has no room for it: the file is then never rewritten without it).
    CFile& File();
    // Whether an in-place rewrite's copy is whole: from then on the file is to get the new
    // contents, now or at the next FinishInterruptedRewrite, whatever fails.
    bool Decided() const { return m_copying && !m_pending; }
    // Whether the existing file is written in place (no new file could be made beside it).
    bool InPlace() const;
    // Gives up the hold on the existing file before Commit (so that it may be renamed); the
    // new file still replaces whatever has the name then. Not for in-place writes.
    void ReleaseExisting();
    // Finishes the write. Replacing: flushes the new file (unless `flushed`: the caller
    // flushed File() to the disk after its last write, as closing a storing CArchive does),
    // then renames it over the old one and closes it, retrying for a bounded time
    // (SharingRetry::RunBusy) while another program holds the old one; FALSE when it still
    // holds it (the old file untouched, the new one removed, Busy()). In place: the steps
    // above; TRUE. Other failures raise CFileException*; the old file then has its previous
    // contents (in place: or, once the copy is whole, the next FinishInterruptedRewrite gives
    // it the new ones).
    BOOL Commit(bool flushed = false);

    // Completes or drops an in-place rewrite of `path` that a crash interrupted (see above).
    // Call with the file's lock held. True when no rewrite is left to finish (there was none,
    // it is finished now, or its copy was not whole and is dropped). False while a whole copy
    // stays because the file could not take it now (another program holds it, no room, no
    // memory): the file may then hold a mix of old and new bytes, so it must be neither read
    // as the log nor written until a later call finishes the rewrite; `busy` then says
    // whether another program held the file. Never throws.
    static bool FinishInterruptedRewrite(const char* path, bool* busy = nullptr);

    // The new file's path for `path` and `attempt`: in the same folder, never longer than
    // the longest path Windows opens (MAX_PATH - 1 characters) when `path` is not, and
    // different for every process and attempt. Exposed for tests.
    static CString NewFilePath(const CString& path, unsigned attempt);
    // Removes the "~mw" files in the folder of `path` that no process holds open and that
    // were left by a process that has ended or are older than ten minutes. Never throws.
    static void RemoveLeftOvers(const CString& path);
    // Deletes `path`, a new file of this process that is no longer wanted. Where the deletion
    // fails (a folder that refuses it for a while), the path is remembered (up to 16) and
    // the deletion tried again at each later Begin in this process: RemoveLeftOvers leaves a
    // running maker's files alone, so nothing else would remove it while this process runs.
    // A deletion counts as done only once the file is gone: under Wine, DeleteFileA in a
    // folder that refuses removals reports success and leaves the file (the removal happens
    // when the file is closed, and its failure there is not reported). Never throws.
    static void RemoveNewFile(const char* path);

private:
    void Discard();  // closes and deletes the new file, ignoring errors
    BOOL CommitInPlace();

    CString m_path;
    CString m_newPath;
    CString m_copyPath;
    CFile m_old;  // the existing file, held for exclusion and read by the caller
    std::optional<CFile> m_new;  // the new file beside it, or the copy of an in-place rewrite
    bool m_pending;  // the new file exists and is not yet moved into place
    bool m_inPlace;
    bool m_copying;  // an in-place rewrite through the copy
    bool m_busy;
    bool m_noSpace = false;
};
