#pragma once

#include "afx/CException.h"
#include "afx/CString.h"

// An archive was used in the wrong mode or met data that it refuses. Raised by CArchive
// (thrown by pointer, freed with Delete()). Loading never trusts the data: every refusal of
// bad input is one of these, with the cause saying which kind of fault it was.
class AFX_API CArchiveException : public CException {
    DECLARE_DYNAMIC(CArchiveException)
public:
    enum {
        none = 0,
        genericException = 1,  // a fault with no more specific cause; also use after Close
        readOnly = 2,          // storing into an archive that loads
        endOfFile = 3,         // the data ends early, or a length runs past its end
        writeOnly = 4,         // loading from an archive that stores
        badIndex = 5,          // a tag names no class or object described so far, or the
                               // wrong kind of thing where a new object must come
        badClass = 6,          // an unknown or unusable class, or one of the wrong kind
        badSchema = 7,         // a class stored with another schema number than its own
    };

    explicit CArchiveException(int cause = none, const char* fileName = nullptr);
    ~CArchiveException() override;

    // A sentence naming the cause and, when known, the file.
    BOOL GetErrorMessage(LPSTR message, UINT maxChars, PUINT helpContext = nullptr) const override;

    int m_cause;
    CString m_strFileName;  // the archive's file when it had a name, or empty
};

// Raises a CArchiveException* with this cause and file name.
[[noreturn]] AFX_API void AfxThrowArchiveException(int cause, const char* fileName = nullptr);
