/*
 * Wraps a Windows file handle and turns failed system calls into exceptions, except in Open, which
 * reports through its result and an optional error object. File operations reach the system
 * through a replaceable table of functions, held in one atomic pointer shared by all files.
 * INVALID_HANDLE_VALUE marks an object without a file: reading, writing, seeking and length
 * queries then throw, while Flush, Close and Abort simply return. Close reports a failed close,
 * whereas Abort ignores it.
 */
#include "afx/CFile.h"

#include <atomic>
#include <utility>

IMPLEMENT_DYNAMIC(CFile, CObject)

namespace {

// Filled by position, so the entries must stay in the order of the members of CFileOsCalls.
const CFileOsCalls kWindowsCalls = {
    &::CreateFileA,      &::ReadFile,        &::WriteFile, &::FlushFileBuffers,
    &::SetFilePointerEx, &::GetFileSizeEx,   &::CloseHandle, &::SetEndOfFile,
};

// The table in use. Its initial value, the address of the Windows table, is a constant, so no
// code of the library runs before it is set.
std::atomic<const CFileOsCalls*> s_calls{&kWindowsCalls};

// The acquire pairs with the release in ExchangeOsCalls, so a table filled in before it was
// installed is seen complete by other threads.
const CFileOsCalls& Calls() { return *s_calls.load(std::memory_order_acquire); }

// The largest piece handed to one WriteFile or ReadFile; keeps each call's count in a DWORD
// whatever the platform, and lets a short transfer be noticed early.
const DWORD kMaxTransfer = 0x10000000;

struct AccessAndShare {
    DWORD access;
    DWORD share;
    bool valid;
};

// Splits the flags into the two arguments CreateFile wants: the low two bits choose the access,
// the bits under 0x70 the sharing. The flags say what others are denied, Windows what they are
// allowed, so shareDenyWrite becomes FILE_SHARE_READ. A combination matching no case clears
// `valid`, and Open then fails before any system call.
AccessAndShare Translate(UINT flags) {
    AccessAndShare result = {0, 0, true};
    switch (flags & 0x3) {
        case CFile::modeRead: result.access = GENERIC_READ; break;
        case CFile::modeWrite: result.access = GENERIC_WRITE; break;
        case CFile::modeReadWrite: result.access = GENERIC_READ | GENERIC_WRITE; break;
        default: result.valid = false; break;
    }
    switch (flags & 0x70) {
        case CFile::shareCompat:
        case CFile::shareExclusive: result.share = 0; break;
        case CFile::shareDenyWrite: result.share = FILE_SHARE_READ; break;
        case CFile::shareDenyRead: result.share = FILE_SHARE_WRITE; break;
        case CFile::shareDenyNone: result.share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
        default: result.valid = false; break;
    }
    return result;
}

}  // namespace

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE) {}

CFile::CFile(const char* fileName, UINT openFlags) : m_hFile(INVALID_HANDLE_VALUE) {
    CFileException error;
    if (!Open(fileName, openFlags, &error)) {
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
    }
}

// The object takes the handle over: its destructor closes it. Null is stored as
// INVALID_HANDLE_VALUE, so that the single test for an open file covers both.
CFile::CFile(HANDLE hFile) : m_hFile(hFile ? hFile : INVALID_HANDLE_VALUE) {}

// Abort rather than Close, because Close can throw and a destructor must not.
CFile::~CFile() { Abort(); }

BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* error) {
    if (error) {
        error->m_cause = CFileException::none;
        error->m_lOsError = -1;
        error->m_strFileName = fileName;
    }
    AccessAndShare mode = Translate(openFlags);
    if (!fileName || !mode.valid) {
        if (error) {
            error->m_cause = CFileException::genericException;
            error->m_lOsError = ERROR_INVALID_PARAMETER;
        }
        return FALSE;
    }
    DWORD disposition = OPEN_EXISTING;
    if (openFlags & modeCreate) {
        // modeNoTruncate counts only together with modeCreate: an existing file then keeps its
        // contents. Without modeCreate the file must already exist.
        disposition = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    }
    CString name(fileName);  // before the handle exists, so running out of memory leaks none
    HANDLE opened = Calls().createFile(fileName, mode.access, mode.share, nullptr, disposition,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        if (error) {
            LONG osError = static_cast<LONG>(GetLastError());
            error->m_cause = CFileException::OsErrorToException(osError);
            error->m_lOsError = osError;
        }
        return FALSE;
    }
    // The former file is let go only now, so an Open that fails leaves the object on the file it
    // had.
    Abort();
    m_hFile = opened;
    m_strFileName = std::move(name);
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
    CheckOpen();
    BYTE* at = static_cast<BYTE*>(buffer);
    UINT total = 0;
    while (total < count) {
        // A count of 0x18000000, for example, is read as 0x10000000 bytes and then 0x08000000. A
        // count of zero makes no system call.
        DWORD want = count - total < kMaxTransfer ? count - total : kMaxTransfer;
        DWORD got = 0;
        if (!Calls().readFile(m_hFile, at + total, want, &got, nullptr)) ThrowLastError();
        total += got;
        if (got < want) break;  // the end of the file
    }
    return total;
}

// Either all the bytes are written or an exception is thrown; pieces written before the failure
// stay in the file.
void CFile::Write(const void* buffer, UINT count) {
    CheckOpen();
    const BYTE* at = static_cast<const BYTE*>(buffer);
    UINT total = 0;
    while (total < count) {
        DWORD want = count - total < kMaxTransfer ? count - total : kMaxTransfer;
        DWORD put = 0;
        if (!Calls().writeFile(m_hFile, at + total, want, &put, nullptr)) ThrowLastError();
        // A write reported as successful but short did not put all the bytes in the file:
        // treated as a full disk, so that no caller takes it for success.
        if (put != want) AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL,
                                               m_strFileName);
        total += put;
    }
}

void CFile::Flush() {
    if (m_hFile == INVALID_HANDLE_VALUE) return;
    if (!Calls().flushFileBuffers(m_hFile)) ThrowLastError();
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    CheckOpen();
    DWORD method = FILE_BEGIN;
    switch (from) {
        case begin: method = FILE_BEGIN; break;
        case current: method = FILE_CURRENT; break;
        case end: method = FILE_END; break;
        default:
            AfxThrowFileException(CFileException::badSeek, ERROR_INVALID_PARAMETER,
                                  m_strFileName);
    }
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    position.QuadPart = 0;
    if (!Calls().setFilePointerEx(m_hFile, distance, &position, method)) ThrowLastError();
    return static_cast<ULONGLONG>(position.QuadPart);
}

void CFile::SeekToBegin() { Seek(0, begin); }

ULONGLONG CFile::SeekToEnd() { return Seek(0, end); }

ULONGLONG CFile::GetLength() const {
    CheckOpen();
    LARGE_INTEGER size;
    size.QuadPart = 0;
    if (!Calls().getFileSizeEx(m_hFile, &size)) ThrowLastError();
    return static_cast<ULONGLONG>(size.QuadPart);
}

// Windows sets the end of a file at the current position, so the position is moved first. It stays
// at the new end afterwards, and a caller that needs the old position must seek back.
void CFile::SetLength(ULONGLONG length) {
    Seek(static_cast<LONGLONG>(length), begin);
    if (!Calls().setEndOfFile(m_hFile)) ThrowLastError();
}

ULONGLONG CFile::GetPosition() const {
    CheckOpen();
    LARGE_INTEGER none;
    none.QuadPart = 0;
    LARGE_INTEGER position;
    position.QuadPart = 0;
    // Moving by zero from the current position changes nothing but reports where the file stands.
    if (!Calls().setFilePointerEx(m_hFile, none, &position, FILE_CURRENT)) ThrowLastError();
    return static_cast<ULONGLONG>(position.QuadPart);
}

void CFile::Close() {
    if (m_hFile == INVALID_HANDLE_VALUE) return;
    HANDLE closing = m_hFile;
    // Cleared before the handle is closed, so that if the close fails and throws, the object
    // already counts as closed and the destructor does not close the handle again. The name is
    // moved to a local for the exception to use.
    m_hFile = INVALID_HANDLE_VALUE;
    CString name = std::move(m_strFileName);
    if (!Calls().closeHandle(closing)) {
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), name);
    }
}

void CFile::Abort() {
    if (m_hFile == INVALID_HANDLE_VALUE) return;
    HANDLE closing = m_hFile;
    m_hFile = INVALID_HANDLE_VALUE;
    m_strFileName.Empty();
    Calls().closeHandle(closing);
}

BOOL CFile::IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }

CFile::operator HANDLE() const { return m_hFile; }

const CString& CFile::GetFilePath() const { return m_strFileName; }

const CFileOsCalls& CFile::GetOsCalls() { return Calls(); }

// Returns the former table so that the caller can put it back; null restores the Windows one. Only
// the pointer is kept, so a table must outlive its use here. Files already open switch too, as
// each call looks the table up afresh.
const CFileOsCalls* CFile::ExchangeOsCalls(const CFileOsCalls* calls) noexcept {
    return s_calls.exchange(calls ? calls : &kWindowsCalls, std::memory_order_acq_rel);
}

const CFileOsCalls& CFile::DefaultOsCalls() { return kWindowsCalls; }

void CFile::CheckOpen() const {
    if (m_hFile == INVALID_HANDLE_VALUE) {
        AfxThrowFileException(CFileException::invalidFile, ERROR_INVALID_HANDLE);
    }
}

// Must be called straight after the failed system call, before another one can replace the
// thread's last error code.
void CFile::ThrowLastError() const {
    CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
}
