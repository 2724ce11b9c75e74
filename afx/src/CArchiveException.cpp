#include "afx/CArchiveException.h"

#include <cstdio>
#include <new>

IMPLEMENT_DYNAMIC(CArchiveException, CException)

namespace {

// One phrase per cause, in the order of the cause numbers.
const char* const kCauseTexts[] = {
    "No error occurred",
    "An unspecified archive error occurred",
    "An archive opened for loading was written to",
    "The archive ended before the data it announced",
    "An archive opened for storing was read from",
    "The archive refers to a class or object that it has not described",
    "The archive names a class that cannot be read here",
    "The archive holds a class in another version",
};

}  // namespace

CArchiveException::CArchiveException(int cause, const char* fileName)
    : m_cause(cause), m_strFileName(fileName) {}

CArchiveException::~CArchiveException() = default;

BOOL CArchiveException::GetErrorMessage(LPSTR message, UINT maxChars, PUINT helpContext) const {
    if (helpContext) *helpContext = 0;
    if (!message || maxChars == 0) return FALSE;
    int count = static_cast<int>(sizeof kCauseTexts / sizeof kCauseTexts[0]);
    const char* text = (m_cause >= 0 && m_cause < count) ? kCauseTexts[m_cause]
                                                         : kCauseTexts[genericException];
    if (m_strFileName.IsEmpty()) {
        std::snprintf(message, maxChars, "%s.", text);
    } else {
        std::snprintf(message, maxChars, "%s: '%s'.", text, m_strFileName.GetString());
    }
    return TRUE;
}

void AfxThrowArchiveException(int cause, const char* fileName) {
    // Without memory for the exception, the out-of-memory exception stands in for it.
    CArchiveException* e = new (std::nothrow) CArchiveException(cause, fileName);
    if (!e) AfxThrowMemoryException();
    throw e;
}
