/*
 * Builds and throws the exception for a failed archive operation, carrying a cause number and a
 * file name, and words its message from a table of phrases looked up by cause.
 */
#include "afx/CArchiveException.h"

#include <new>

#include "AfxCauseMessage.h"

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

// The file name may be null: CArchive::Throw passes null once the archive has no file.
CArchiveException::CArchiveException(int cause, const char* fileName)
    : m_cause(cause), m_strFileName(fileName) {}

CArchiveException::~CArchiveException() = default;

BOOL CArchiveException::GetErrorMessage(LPSTR message, UINT maxChars, PUINT helpContext) const {
    return AfxFormatCauseMessage(kCauseTexts, m_cause, genericException, m_strFileName, message,
                                 maxChars, helpContext);
}

void AfxThrowArchiveException(int cause, const char* fileName) {
    // Without memory for the exception, the out-of-memory exception stands in for it.
    CArchiveException* e = new (std::nothrow) CArchiveException(cause, fileName);
    if (!e) AfxThrowMemoryException();
    // Reached only with a real object, since AfxThrowMemoryException does not return. What is
    // thrown is a pointer, so a handler must catch a pointer type.
    throw e;
}
