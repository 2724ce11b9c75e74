/*
 * Supplies the base of the exceptions thrown by pointer, and one shared out-of-memory exception
 * that needs no heap allocation when thrown.
 */
#include "afx/CException.h"

#include <cstdio>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)

CException::CException(BOOL autoDelete) : m_bAutoDelete(autoDelete) {}

CException::~CException() = default;

void CException::Delete() {
    // Nothing may touch the object after this.
    if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(LPSTR message, UINT maxChars, PUINT helpContext) const {
    if (helpContext) *helpContext = 0;
    if (message && maxChars > 0) message[0] = '\0';
    return FALSE;
}

// FALSE keeps Delete from freeing the static object that AfxThrowMemoryException throws.
CMemoryException::CMemoryException() : CException(FALSE) {}

BOOL CMemoryException::GetErrorMessage(LPSTR message, UINT maxChars, PUINT helpContext) const {
    if (helpContext) *helpContext = 0;
    if (!message || maxChars == 0) return FALSE;
    std::snprintf(message, maxChars, "%s", "Out of memory.");
    return TRUE;
}

void AfxThrowMemoryException() {
    static CMemoryException s_outOfMemory;
    throw &s_outOfMemory;
}
