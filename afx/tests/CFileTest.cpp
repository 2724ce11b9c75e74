/*
 * Checks CFile against real files in the current directory: opening, sharing, positions, lengths
 * and the exceptions that failures raise. FileFailure runs an action and turns a raised
 * CFileException into a plain Raised value, which most failure checks compare with an expected
 * cause and system error. Failures that a real disk will not produce on demand come from
 * replacement OS calls, steered by globals that the CFileWithOsCalls fixture resets before each of
 * its tests. Those tests also count closes, so a leaked or doubly closed handle shows up as a
 * wrong number.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "afx/CArchive.h"
#include "afx/CFile.h"
#include "mendwell/Seam.h"
#include "testsupport/Caller.h"

namespace {

const UINT kCreateWrite = CFile::modeCreate | CFile::modeWrite;

// The cause of the CFileException* that `action` raised, with its other fields; -1 when it
// raised none.
struct Raised {
    // Stays -1 when the action raises nothing; FileFailure stores -2 for an exception of another
    // type.
    int cause = -1;
    LONG osError = 0;
    CString fileName;
};

Raised FileFailure(const std::function<void()>& action, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    Raised raised;
    try {
        action();
    } catch (CFileException* e) {
        // The fields are copied out first, because Delete may free the exception object.
        raised.cause = e->m_cause;
        raised.osError = e->m_lOsError;
        raised.fileName = e->m_strFileName;
        e->Delete();
    } catch (CException* e) {
        // An exception of another kind fails the test at once, and -2 keeps it from passing as
        // "nothing raised" in the caller's check.
        ADD_FAILURE() << "unexpected " << e->GetRuntimeClass()->m_lpszClassName;
        e->Delete();
        raised.cause = -2;
    }
    return raised;
}

// Writes the characters without the terminating zero. Under the CFileWithOsCalls fixture its Close
// counts as one call in g_closeCalls, which the expected numbers there take into account.
void MakeFile(const char* name, const char* content) {
    CFile file(name, kCreateWrite);
    file.Write(content, static_cast<UINT>(std::strlen(content)));
    file.Close();
}

// Reads the whole file back as it is on disk, so a test must first close a writer that denies
// sharing. An empty file skips the read and gives an empty string.
std::string Content(const char* name) {
    CFile file(name, CFile::modeRead | CFile::shareDenyNone);
    std::string text(static_cast<size_t>(file.GetLength()), '\0');
    if (!text.empty()) file.Read(&text[0], static_cast<UINT>(text.size()));
    return text;
}

TEST(CFile, OpenFailureReportsCauseOsErrorAndName) {
    // A directory of this name has to exist for the row that opens "dir" for writing and expects
    // access denied.
    CreateDirectoryA("dir", nullptr);
    struct Row {
        const char* path;
        UINT flags;
        int cause;
        LONG osError;
    };
    const Row rows[] = {
        {"missing.bin", CFile::modeRead, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
        {"missing.bin", CFile::modeWrite, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
        {"no-such-dir\\x.bin", kCreateWrite, CFileException::badPath, ERROR_PATH_NOT_FOUND},
        {"dir", CFile::modeWrite, CFileException::accessDenied, ERROR_ACCESS_DENIED},
        {"x.bin", CFile::modeCreate | 0x3, CFileException::genericException,
         ERROR_INVALID_PARAMETER},  // no such access mode
        {"x.bin", CFile::modeCreate | 0x50, CFileException::genericException,
         ERROR_INVALID_PARAMETER},  // no such sharing mode
    };
    // Each row fails in three ways: Open with an exception object to fill, Open without one, and
    // the constructor, which raises. The first and the last must report the same cause, system
    // error and path.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " flags " + std::to_string(row.flags));
        CFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(row.path, row.flags, &error));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(row.cause, error.m_cause);
        EXPECT_EQ(row.osError, error.m_lOsError);
        EXPECT_EQ(CString(row.path), error.m_strFileName);
        EXPECT_FALSE(file.Open(row.path, row.flags));  // without an exception object: no raise

        Raised raised = FileFailure([&] { CFile opened(row.path, row.flags); });
        EXPECT_EQ(row.cause, raised.cause);
        EXPECT_EQ(row.osError, raised.osError);
        EXPECT_EQ(CString(row.path), raised.fileName);
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("x.bin"));  // refused before creating
}

TEST(CFile, CreateTruncatesUnlessNoTruncate) {
    MakeFile("data.bin", "hello");
    {
        // modeCreate alone would empty the file; modeNoTruncate keeps its 5 bytes, and the
        // position still starts at 0.
        CFile keep("data.bin", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
        EXPECT_EQ(5u, keep.GetLength());
        EXPECT_EQ(0u, keep.GetPosition());
    }
    EXPECT_EQ("hello", Content("data.bin"));
    {
        CFile open("data.bin", CFile::modeWrite);  // an existing file opens as it is
        // Writing starts at position 0 and replaces one byte, so "hello" becomes "Jello" and its
        // length stays 5.
        open.Write("J", 1);
    }
    EXPECT_EQ("Jello", Content("data.bin"));
    {
        CFile cut("data.bin", kCreateWrite);
        EXPECT_EQ(0u, cut.GetLength());
    }
    EXPECT_EQ("", Content("data.bin"));
    {
        // With no file of that name yet, modeNoTruncate has nothing to keep and the file is still
        // created.
        CFile fresh("new.bin", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
        EXPECT_EQ(0u, fresh.GetLength());
    }
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("new.bin"));
}

TEST(CFile, SharingModesAdmitOrRefuseASecondOpener) {
    MakeFile("shared.bin", "x");
    struct Row {
        UINT first;
        UINT second;
        bool admitted;
    };
    const UINT read = CFile::modeRead;
    const UINT write = CFile::modeWrite;
    // Sharing is checked both ways: the first opener must allow the second's access, and the
    // second must tolerate the access the first already has. In the last row the first denies
    // nothing, but the second asks for exclusive use while the first is reading, so it is refused.
    const Row rows[] = {
        {read | CFile::shareExclusive, read | CFile::shareDenyNone, false},
        {read | CFile::shareCompat, read | CFile::shareDenyNone, false},  // compat = exclusive
        {read | CFile::shareDenyWrite, read | CFile::shareDenyNone, true},
        {read | CFile::shareDenyWrite, write | CFile::shareDenyNone, false},
        {write | CFile::shareDenyRead, write | CFile::shareDenyNone, true},
        {write | CFile::shareDenyRead, read | CFile::shareDenyNone, false},
        {read | CFile::shareDenyNone, write | CFile::shareDenyNone, true},
        {read | CFile::shareDenyNone, read | CFile::shareExclusive, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("first " + std::to_string(row.first) + ", second " +
                     std::to_string(row.second));
        // Both objects live for one row only, so their handles are closed before the next pair of
        // modes is tried.
        CFile first("shared.bin", row.first);
        CFile second;
        CFileException error;
        EXPECT_EQ(row.admitted ? TRUE : FALSE, second.Open("shared.bin", row.second, &error));
        if (!row.admitted) {
            EXPECT_EQ(CFileException::sharingViolation, error.m_cause);
            EXPECT_EQ(ERROR_SHARING_VIOLATION, error.m_lOsError);
        }
    }
}

TEST(CFile, ReadWriteSeekAndLength) {
    CFile file("rw.bin", CFile::modeCreate | CFile::modeReadWrite);
    file.Write("0123456789", 10);
    EXPECT_EQ(10u, file.GetPosition());
    EXPECT_EQ(10u, file.GetLength());
    // Seek returns the new position from the start of the file: 4 back from the end of 10 bytes is
    // 6.
    EXPECT_EQ(6u, file.Seek(-4, CFile::end));
    char buffer[16] = {};
    EXPECT_EQ(4u, file.Read(buffer, sizeof buffer));  // fewer than asked: the end
    EXPECT_STREQ("6789", buffer);
    EXPECT_EQ(0u, file.Read(buffer, sizeof buffer));
    // The reads stopped at the end, position 10, so 7 back gives 3.
    EXPECT_EQ(3u, file.Seek(-7, CFile::current));
    EXPECT_EQ(CFileException::badSeek, FileFailure([&] { file.Seek(-1, CFile::begin); }).cause);
    EXPECT_EQ(3u, file.GetPosition());  // a refused seek leaves the position
    file.SeekToBegin();
    EXPECT_EQ(0u, file.GetPosition());
    EXPECT_EQ(10u, file.SeekToEnd());
    EXPECT_EQ(20u, file.Seek(20, CFile::begin));  // past the end is allowed...
    file.Write("!", 1);                          // ...and writing there extends the file
    // The byte written at position 20 is the 21st, so the gap after the first 10 bytes counts
    // towards the length.
    EXPECT_EQ(21u, file.GetLength());
    file.Flush();
    EXPECT_EQ(CString("rw.bin"), file.GetFilePath());
    file.Close();
    EXPECT_EQ(CString(""), file.GetFilePath());
}

// SetLength cuts or extends the file and leaves the position at the new end.
TEST(CFile, SetLengthCutsOrExtends) {
    CFile file("length.bin", CFile::modeCreate | CFile::modeReadWrite);
    file.Write("0123456789", 10);
    // The rows run in order on one file: cut 10 bytes to 4, set the same length again, extend to 6
    // with two zero bytes, then empty it.
    const struct {
        ULONGLONG length;
        const char* contents;
    } rows[] = {{4, "0123"}, {4, "0123"}, {6, "0123\0\0"}, {0, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        file.SetLength(row.length);
        EXPECT_EQ(row.length, file.GetLength());
        EXPECT_EQ(row.length, file.GetPosition());
        file.SeekToBegin();
        char buffer[16] = {};
        EXPECT_EQ(static_cast<UINT>(row.length), file.Read(buffer, sizeof buffer));
        // Compared as bytes, because a string comparison would stop at the first of the zeros that
        // extending added.
        EXPECT_EQ(0, std::memcmp(row.contents, buffer, static_cast<size_t>(row.length)));
    }
    file.Close();
    EXPECT_EQ(CFileException::invalidFile, FileFailure([&] { file.SetLength(1); }).cause);
}

TEST(CFile, OperationsOnAClosedFileRaiseInvalidFile) {
    CFile file;
    char byte = 0;
    // Each of these needs an open handle, so each must raise by itself; they run one at a time,
    // since the first raise would end a combined action.
    const std::function<void()> operations[] = {
        [&] { file.Read(&byte, 1); },
        [&] { file.Write(&byte, 1); },
        [&] { file.Seek(0, CFile::begin); },
        [&] { file.GetLength(); },
        [&] { file.GetPosition(); },
    };
    for (const auto& operation : operations) {
        Raised raised = FileFailure(operation);
        EXPECT_EQ(CFileException::invalidFile, raised.cause);
        EXPECT_EQ(ERROR_INVALID_HANDLE, raised.osError);
    }
    // These do nothing on a file that is not open.
    EXPECT_EQ(-1, FileFailure([&] {
                      file.Flush();
                      file.Close();
                      file.Abort();
                  }).cause);
}

// Replaced OS calls: the test's own versions forward to Windows and count, or fail on cue.
int g_closeCalls = 0;
bool g_closeFails = false;
DWORD g_writeBudget = 0;     // bytes the disk still takes
bool g_shortWrites = false;  // at the budget's end: a short write that succeeds, not an error
bool g_flushFails = false;

// Closes the handle for real even when told to fail, so the simulated error leaks nothing. The
// error code is set after CloseHandle, which could otherwise overwrite it.
BOOL WINAPI CountingClose(HANDLE handle) {
    ++g_closeCalls;
    BOOL closed = CloseHandle(handle);
    if (!g_closeFails) return closed;
    SetLastError(ERROR_IO_DEVICE);
    return FALSE;
}

// Takes bytes off the budget while a write fits. A write that does not fit either stores what is
// left and reports success with the smaller count, or stores nothing and fails with
// ERROR_DISK_FULL.
BOOL WINAPI BudgetedWrite(HANDLE handle, LPCVOID data, DWORD count, LPDWORD written,
                          LPOVERLAPPED overlapped) {
    if (count <= g_writeBudget) {
        g_writeBudget -= count;
        return WriteFile(handle, data, count, written, overlapped);
    }
    if (g_shortWrites) {
        DWORD part = g_writeBudget;
        g_writeBudget = 0;
        return WriteFile(handle, data, part, written, overlapped);
    }
    *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI MaybeFailingFlush(HANDLE handle) {
    if (!g_flushFails) return FlushFileBuffers(handle);
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
}

// Every CFile of the test counts its closes and may be told to fail a close, a write or a
// flush; the calls in use before come back at the end.
class CFileWithOsCalls : public ::testing::Test {
protected:
    // The globals outlive each test, so they are set back here. The largest DWORD as budget means
    // that the small writes of these tests never run out unless a test lowers it.
    CFileWithOsCalls() {
        g_closeCalls = 0;
        g_closeFails = false;
        g_writeBudget = 0xFFFFFFFF;
        g_shortWrites = false;
        g_flushFails = false;
    }

    // Starts from the default table, so the calls that are not replaced here keep working as
    // usual.
    static CFileOsCalls Calls() {
        CFileOsCalls calls = CFile::DefaultOsCalls();
        calls.closeHandle = &CountingClose;
        calls.writeFile = &BudgetedWrite;
        calls.flushFileBuffers = &MaybeFailingFlush;
        return calls;
    }

    // As a member it is set up before the constructor body runs and lives as long as the fixture,
    // so the replaced calls cover the whole test body.
    const mendwell::ScopedTableOverride<CFileOsCalls> m_files{&CFile::ExchangeOsCalls, Calls()};
};

TEST_F(CFileWithOsCalls, EachHandleIsClosedExactlyOnce) {
    {
        CFile file("a.bin", kCreateWrite);
        file.Close();
        EXPECT_FALSE(file.IsOpen());
    }
    // One close in total: the destructor must not close again after Close.
    EXPECT_EQ(1, g_closeCalls);

    {
        CFile file("a.bin", kCreateWrite);
        file.Abort();
        // The second Abort finds no open file and must not reach the OS call.
        file.Abort();
    }
    EXPECT_EQ(2, g_closeCalls);

    { CFile file("a.bin", kCreateWrite); }  // closed by its destructor
    EXPECT_EQ(3, g_closeCalls);

    g_closeFails = true;
    {
        // The file opens normally although closes now fail, because only the close call looks at
        // g_closeFails.
        CFile file("a.bin", kCreateWrite);
        Raised raised = FileFailure([&] { file.Close(); });
        EXPECT_EQ(CFileException::hardIO, raised.cause);
        EXPECT_EQ(ERROR_IO_DEVICE, raised.osError);
        EXPECT_EQ(CString("a.bin"), raised.fileName);
        EXPECT_FALSE(file.IsOpen());  // given up although the close failed
    }
    EXPECT_EQ(4, g_closeCalls);  // the destructor did not close it again
}

// A handle its caller opened is the object's from then on: used through the same calls,
// closed once, its errors raised without a path.
TEST_F(CFileWithOsCalls, ATakenOverHandleIsUsedAndClosedAsAnOpenedFile) {
    MakeFile("taken.bin", "abc");
    // MakeFile has already closed a handle of its own, so later counts are taken relative to this
    // number.
    const int closesBefore = g_closeCalls;
    HANDLE handle = CreateFileA("taken.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    {
        CFile file(handle);
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(handle, static_cast<HANDLE>(file));
        EXPECT_TRUE(file.GetFilePath().IsEmpty());
        EXPECT_EQ(3u, file.GetLength());
        file.SeekToEnd();
        file.Write("d", 1);
        // With no budget left and short writes off, the next byte is refused outright. The "d"
        // before it went through, which is why the file ends as "abcd".
        g_writeBudget = 0;
        const Raised raised = FileFailure([&] { file.Write("e", 1); });
        EXPECT_EQ(CFileException::diskFull, raised.cause);
        EXPECT_TRUE(raised.fileName.IsEmpty());
    }
    EXPECT_EQ(closesBefore + 1, g_closeCalls);  // by the destructor, once

    // Both values mean that there is no file, and the object reports either of them as
    // INVALID_HANDLE_VALUE.
    for (HANDLE none : {INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
        CFile file(none);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(INVALID_HANDLE_VALUE, static_cast<HANDLE>(file));
    }
    EXPECT_EQ(closesBefore + 1, g_closeCalls);  // nothing to close
    EXPECT_EQ("abcd", Content("taken.bin"));
}

TEST_F(CFileWithOsCalls, OpeningAgainReplacesTheFileOnlyOnSuccess) {
    MakeFile("first.bin", "first");
    CFile file("first.bin", CFile::modeRead);
    CFileException error;
    EXPECT_EQ(1, g_closeCalls);  // MakeFile's own
    // A failed Open must leave the current file, its path and its position untouched, so the read
    // below still gets all 5 bytes.
    EXPECT_FALSE(file.Open("missing.bin", CFile::modeRead, &error));
    EXPECT_EQ(1, g_closeCalls);
    EXPECT_EQ(CString("first.bin"), file.GetFilePath());
    char text[6] = {};
    EXPECT_EQ(5u, file.Read(text, 5));  // the first file is still in use
    EXPECT_STREQ("first", text);

    MakeFile("second.bin", "2nd");
    EXPECT_EQ(2, g_closeCalls);  // MakeFile's own
    ASSERT_TRUE(file.Open("second.bin", CFile::modeRead));
    EXPECT_EQ(3, g_closeCalls);  // the first file, closed for the second
    EXPECT_EQ(3u, file.GetLength());
}

TEST_F(CFileWithOsCalls, AFailedWriteRaisesDiskFullNeverSuccess) {
    struct Row {
        const char* what;
        bool shortWrite;
        const char* left;  // what the file holds afterwards
    };
    const Row rows[] = {
        {"the system reports the full disk", false, "1234"},
        {"the system writes fewer bytes than asked", true, "1234abcd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The first write takes 4 of the 8 bytes, so the second asks for 8 with 4 left. It then
        // stores nothing or just "abcd", depending on the row.
        g_writeBudget = 8;
        g_shortWrites = row.shortWrite;
        CFile file("full.bin", kCreateWrite);
        file.Write("1234", 4);
        Raised raised = FileFailure([&] { file.Write("abcdefgh", 8); });
        EXPECT_EQ(CFileException::diskFull, raised.cause);
        // In the short-write row the OS call reports success, so CFile has to notice the smaller
        // count and supply this error code itself.
        EXPECT_EQ(ERROR_DISK_FULL, raised.osError);
        EXPECT_EQ(CString("full.bin"), raised.fileName);
        file.Close();
        EXPECT_EQ(row.left, Content("full.bin"));
    }
}

// The archive gathers bytes; the file's failure must come out of Close, not be lost there.
TEST_F(CFileWithOsCalls, ArchiveCloseRaisesTheFileFailure) {
    struct Row {
        const char* what;
        bool writeFails;
        bool flushFails;
        int cause;
        LONG osError;
    };
    const Row rows[] = {
        {"writing the buffer fails", true, false, CFileException::diskFull, ERROR_DISK_FULL},
        {"flushing the file fails", false, true, CFileException::hardIO, ERROR_WRITE_FAULT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The previous row left a failure switched on; it has to be cleared before this row opens
        // and fills its file.
        g_writeBudget = 0xFFFFFFFF;
        g_flushFails = false;
        CFile file("archive.bin", kCreateWrite);
        // Declared after the file, so it is destroyed first and never outlives the CFile it points
        // to.
        CArchive ar(&file, CArchive::store);
        ar << CString("a record that stays in the buffer") << int(7);
        // Failures are switched on only after the inserts. The bytes are still in the archive's
        // buffer then, so the first write to the file happens inside Close.
        g_writeBudget = row.writeFails ? 0 : 0xFFFFFFFF;
        g_flushFails = row.flushFails;
        Raised raised = FileFailure([&] { ar.Close(); });
        EXPECT_EQ(row.cause, raised.cause);
        EXPECT_EQ(row.osError, raised.osError);
        EXPECT_EQ(CString("archive.bin"), raised.fileName);
        EXPECT_EQ(nullptr, ar.GetFile());  // detached: nothing is tried twice
        // With the file detached, a second Close has nothing to write and raises nothing, although
        // the failure is still switched on.
        EXPECT_EQ(-1, FileFailure([&] { ar.Close(); }).cause);
    }
}

TEST(CFileException, MessagesNameTheCauseAndTheFile) {
    CFileException full(CFileException::diskFull, ERROR_DISK_FULL, "C:\\log.dat");
    char message[128];
    // Starts at a value other than 0, so the check below proves that the call wrote to it.
    UINT help = 99;
    ASSERT_TRUE(full.GetErrorMessage(message, sizeof message, &help));
    EXPECT_EQ(0u, help);
    EXPECT_NE(nullptr, std::strstr(message, "disk is full"));
    EXPECT_NE(nullptr, std::strstr(message, "C:\\log.dat"));

    char small[8];
    // Filling the buffer with nonzero bytes makes the length check depend on a terminator that the
    // call itself wrote: 7 characters and the zero fill the 8 bytes.
    std::memset(small, 'x', sizeof small);
    ASSERT_TRUE(full.GetErrorMessage(small, sizeof small));
    EXPECT_EQ(7u, std::strlen(small));  // cut to fit, still terminated

    CArchiveException bad(CArchiveException::badSchema);
    ASSERT_TRUE(bad.GetErrorMessage(message, sizeof message));
    EXPECT_NE(nullptr, std::strstr(message, "version"));
    // With no buffer to write to, the call must report failure.
    EXPECT_FALSE(bad.GetErrorMessage(nullptr, 0));
}

}  // namespace
