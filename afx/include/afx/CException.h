#pragma once

#include "afx/CObject.h"

// The base of the library's exceptions. They are thrown by pointer, made on the heap, and
// the code that catches one frees it with Delete():
//
//     try { ... } catch (CException* e) { e->Delete(); }
class AFX_API CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    explicit CException(BOOL autoDelete = TRUE);
    ~CException() override;

    // Frees a heap exception; does nothing for one that is not to be deleted (a static).
    void Delete();
    // A short text for the user; FALSE when there is none. The base has none.
    virtual BOOL GetErrorMessage(LPSTR message, UINT maxChars, PUINT helpContext = nullptr) const;

    BOOL m_bAutoDelete;
};

// Out of memory. One static object is thrown, so that throwing needs no memory.
class AFX_API CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    CMemoryException();
    BOOL GetErrorMessage(LPSTR message, UINT maxChars, PUINT helpContext = nullptr) const override;
};

[[noreturn]] AFX_API void AfxThrowMemoryException();
