#pragma once

#include "afx/CFileException.h"
#include "afx/CObject.h"
#include "afx/CString.h"

// The operating-system calls through which CFile reaches the disk: the ones that can fail.
// The library uses the Windows functions of the same names. A test may put a table of its own
// in place (see CFile::ExchangeOsCalls) to make a call fail part-way, or to count calls, and
// check what the caller is left with.
struct CFileOsCalls {
    HANDLE(WINAPI* createFile)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI* readFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* writeFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* flushFileBuffers)(HANDLE);
    BOOL(WINAPI* setFilePointerEx)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD);
    BOOL(WINAPI* getFileSizeEx)(HANDLE, PLARGE_INTEGER);
    BOOL(WINAPI* closeHandle)(HANDLE);
    BOOL(WINAPI* setEndOfFile)(HANDLE);
};

// One open disk file, read and written as raw bytes (there is no text mode: typeText and
// typeBinary are accepted and change nothing).
//
// The object owns its handle and closes it exactly once: in Close, in Abort, or when it is
// destroyed open (errors ignored then). Failures raise CFileException* carrying the cause,
// the Windows error number and the path given to Open; only Open with an exception object
// reports by its result instead. An operation on a file that is not open raises invalidFile.
// One object is used by one thread at a time.
class AFX_API CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,     // treated as shareExclusive
        shareExclusive = 0x0010,  // no other opener at all while this one is open
        shareDenyWrite = 0x0020,  // others may open for reading only
        shareDenyRead = 0x0030,   // others may open for writing only
        shareDenyNone = 0x0040,   // others may open for anything
        modeCreate = 0x1000,      // create the file; an existing one is cut to zero length...
        modeNoTruncate = 0x2000,  // ...unless this is given too: then it is opened as it is
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    // Not open.
    CFile();
    // Opens as Open does; raises the CFileException* that Open would have filled in.
    CFile(const char* fileName, UINT openFlags);
    // Takes over `hFile`, a handle its caller opened (INVALID_HANDLE_VALUE: not open), and
    // closes it as a file this object opened. GetFilePath is empty: errors carry no path.
    explicit CFile(HANDLE hFile);
    // Closes an open file, ignoring errors: call Close first to learn of them.
    ~CFile() override;

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens or creates the file. Without modeCreate the file must exist; the position is
    // at its start. TRUE on success. On failure returns FALSE and, when `error` is given,
    // fills in its cause, Windows error number and file name; nothing is raised. If this
    // object already had a file open, that file stays open and in use when the new one
    // fails, and is closed (errors ignored) when it succeeds.
    BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);

    // Reads up to `count` bytes at the position; returns how many were read, 0 at the end.
    UINT Read(void* buffer, UINT count);
    // Writes all `count` bytes at the position, or raises: a write that the system reports
    // as short raises diskFull. Never returns having written only part.
    void Write(const void* buffer, UINT count);
    // Hands the system's buffers of this file to the disk. Does nothing when not open.
    void Flush();

    // Moves the position; returns the new position counted from the start. A position
    // before the start raises badSeek and leaves the position where it was.
    ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin();
    ULONGLONG SeekToEnd();
    ULONGLONG GetLength() const;
    // Makes the file `length` bytes long, cutting it or extending it; the position is then at
    // the new end. Raises on failure (the length may then be either).
    void SetLength(ULONGLONG length);
    ULONGLONG GetPosition() const;

    // Closes the file. Does nothing when not open. The handle is given up before the
    // system's result is known, so a failing close raises but never closes twice.
    void Close();
    // Closes the file ignoring every error; never raises. Does nothing when not open.
    void Abort();

    BOOL IsOpen() const;
    // The handle, still owned by this object (INVALID_HANDLE_VALUE when not open): for the
    // system calls that the class does not offer.
    operator HANDLE() const;
    // The path as given to Open; empty when not open.
    const CString& GetFilePath() const;

    // The calls in use: DefaultOsCalls unless a test has put a table of its own in place.
    static const CFileOsCalls& GetOsCalls();
    // Puts `calls` in place for every CFile of the process (null: the Windows calls) and
    // returns the table in use until now. For tests, which do it for a scope:
    //     mendwell::ScopedTableOverride<CFileOsCalls> full(
    //         &CFile::ExchangeOsCalls,
    //         mendwell::WithEntry(CFile::GetOsCalls(), &CFileOsCalls::writeFile, &FillTheDisk));
    // A call that has started finishes with the table it read. `calls` must stay alive and
    // unchanged while it is in use, with every entry set.
    static const CFileOsCalls* ExchangeOsCalls(const CFileOsCalls* calls) noexcept;
    // The Windows functions of the same names.
    static const CFileOsCalls& DefaultOsCalls();

private:
    void CheckOpen() const;
    [[noreturn]] void ThrowLastError() const;

    HANDLE m_hFile;
    CString m_strFileName;
};
