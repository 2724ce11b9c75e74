/*
 * Turns Windows error numbers into file exceptions that carry a cause, the original number and a
 * file name. ThrowOsError gets the cause from OsErrorToException and passes it on to
 * AfxThrowFileException, which creates the exception on the heap and throws the pointer. The
 * wording is chosen only when GetErrorMessage hands the stored cause and the phrase table to the
 * shared formatter.
 */
#include "afx/CFileException.h"

#include <new>

#include "AfxCauseMessage.h"

IMPLEMENT_DYNAMIC(CFileException, CException)

namespace {

// Pairs one Windows error number with its cause. Several numbers may share a cause, so the mapping
// cannot be reversed; this is why the exception also keeps the original number.
struct OsErrorCause {
    LONG osError;
    int cause;
};

// Windows error numbers that have a cause of their own; every other number is generic.
const OsErrorCause kOsErrorCauses[] = {
    {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
    {ERROR_PATH_NOT_FOUND, CFileException::badPath},
    {ERROR_INVALID_DRIVE, CFileException::badPath},
    {ERROR_INVALID_NAME, CFileException::badPath},
    {ERROR_BAD_PATHNAME, CFileException::badPath},
    {ERROR_BAD_NETPATH, CFileException::badPath},
    {ERROR_FILENAME_EXCED_RANGE, CFileException::badPath},
    {ERROR_DIRECTORY, CFileException::badPath},
    {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
    {ERROR_ACCESS_DENIED, CFileException::accessDenied},
    {ERROR_WRITE_PROTECT, CFileException::accessDenied},
    {ERROR_NETWORK_ACCESS_DENIED, CFileException::accessDenied},
    {ERROR_INVALID_HANDLE, CFileException::invalidFile},
    {ERROR_INVALID_ACCESS, CFileException::invalidFile},
    {ERROR_CURRENT_DIRECTORY, CFileException::removeCurrentDir},
    {ERROR_CANNOT_MAKE, CFileException::directoryFull},
    {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
    {ERROR_SEEK, CFileException::badSeek},
    {ERROR_SEEK_ON_DEVICE, CFileException::badSeek},
    {ERROR_NOT_READY, CFileException::hardIO},
    {ERROR_CRC, CFileException::hardIO},
    {ERROR_SECTOR_NOT_FOUND, CFileException::hardIO},
    {ERROR_WRITE_FAULT, CFileException::hardIO},
    {ERROR_READ_FAULT, CFileException::hardIO},
    {ERROR_GEN_FAILURE, CFileException::hardIO},
    {ERROR_IO_DEVICE, CFileException::hardIO},
    {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
    {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
    {ERROR_DRIVE_LOCKED, CFileException::lockViolation},
    {ERROR_DISK_FULL, CFileException::diskFull},
    {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
    {ERROR_HANDLE_EOF, CFileException::endOfFile},
};

// One phrase per cause, in the order of the cause numbers.
const char* const kCauseTexts[] = {
    "No error occurred",
    "An unspecified error occurred",
    "The file was not found",
    "The path is not valid",
    "Too many files are open",
    "Access was denied",
    "The file is not open or its handle is not valid",
    "The current directory cannot be removed",
    "The directory is full",
    "A seek went to a position that is not valid",
    "The device reported an input/output error",
    "A sharing violation occurred",
    "A lock violation occurred",
    "The disk is full",
    "The end of the file was reached",
};

}  // namespace

CFileException::CFileException(int cause, LONG osError, const char* fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

CFileException::~CFileException() = default;

// Success is tested before the search because it is not in the table and would otherwise come out
// as genericException. The table is scanned from the top and the first match wins:
// ERROR_WRITE_PROTECT gives accessDenied, while a number without an entry, such as
// ERROR_ALREADY_EXISTS, falls through to genericException.
int CFileException::OsErrorToException(LONG osError) {
    if (osError == ERROR_SUCCESS) return none;
    for (const OsErrorCause& entry : kOsErrorCauses) {
        if (entry.osError == osError) return entry.cause;
    }
    return genericException;
}

// Throws whatever the number is: ERROR_SUCCESS raises an exception too, with cause none. Callers
// must therefore test for failure first.
void CFileException::ThrowOsError(LONG osError, const char* fileName) {
    AfxThrowFileException(OsErrorToException(osError), osError, fileName);
}

// The cause selects the phrase by position, so a new cause needs its phrase at the matching place
// in kCauseTexts.
BOOL CFileException::GetErrorMessage(LPSTR message, UINT maxChars, PUINT helpContext) const {
    return AfxFormatCauseMessage(kCauseTexts, m_cause, genericException, m_strFileName, message,
                                 maxChars, helpContext);
}

void AfxThrowFileException(int cause, LONG osError, const char* fileName) {
    // Without memory for the exception, the out-of-memory exception stands in for it.
    CFileException* e = new (std::nothrow) CFileException(cause, osError, fileName);
    // This call must not return, or the throw below would raise a null pointer.
    if (!e) AfxThrowMemoryException();
    // A pointer is thrown, so handlers have to catch CFileException* or a pointer to a base class;
    // a catch by reference does not match.
    throw e;
}
