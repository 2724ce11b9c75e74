#pragma once

#include "afx/CException.h"
#include "afx/CString.h"

// A file operation failed. Raised by CFile (thrown by pointer, freed with Delete()); Open
// fills one in instead of raising when the caller passes one.
class AFX_API CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    // What went wrong, independent of the operating system's own error number.
    enum {
        none,
        genericException,  // an error with no more specific cause
        fileNotFound,
        badPath,           // the path, or a directory in it, is not valid or does not exist
        tooManyOpenFiles,
        accessDenied,
        invalidFile,       // the operation needs an open file, or the handle is not valid
        removeCurrentDir,
        directoryFull,
        badSeek,           // a position before the start of the file or otherwise not valid
        hardIO,            // the device failed
        sharingViolation,  // another opener's sharing mode forbids it
        lockViolation,
        diskFull,          // also a write that wrote fewer bytes than asked for
        endOfFile,
    };

    explicit CFileException(int cause = none, LONG osError = -1, const char* fileName = nullptr);
    ~CFileException() override;

    // The cause that a Windows error number (GetLastError) stands for; genericException for
    // numbers without a more specific cause, none for 0 (ERROR_SUCCESS).
    static int OsErrorToException(LONG osError);
    // Raises a CFileException* for a Windows error number.
    [[noreturn]] static void ThrowOsError(LONG osError, const char* fileName = nullptr);

    // A sentence naming the cause and, when known, the file.
    BOOL GetErrorMessage(LPSTR message, UINT maxChars, PUINT helpContext = nullptr) const override;

    int m_cause;
    LONG m_lOsError;          // the Windows error number, or -1 when there was none
    CString m_strFileName;    // the file's path as it was given, or empty
};

// Raises a CFileException* with these fields; `osError` -1 means no Windows error number.
[[noreturn]] AFX_API void AfxThrowFileException(int cause, LONG osError = -1,
                                                const char* fileName = nullptr);
