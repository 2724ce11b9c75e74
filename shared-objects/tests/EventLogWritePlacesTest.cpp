// Where a write must work: long paths, left-overs beside the file, folders that take no new
// file, and files that another program holds for a moment.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "EventFileBytes.h"
#include "EventLog.h"
#include "eventlog/EventLogPendingFiles.h"
#include "eventlog/FileReplacement.h"
#include "eventlog/SharingRetry.h"
#include "afx/CFile.h"
#include "mendwell/Seam.h"
#include "mendwell/UniqueHandle.h"

using eventtest::FileDescriptions;
using eventtest::FileExists;
using eventtest::Join;
using eventtest::ReadFileBytes;
using eventtest::Records;
using eventtest::TempPath;
using eventtest::WriteFileBytes;

namespace {

EventObject* Described(const std::string& description) {
    EventObject* record = new EventObject;
    CString time("T");
    record->SetTimeDate(time);
    record->SetEventObjectDescription(description.c_str());
    return record;
}

// Files whose names the write's new files take ("~mw..."), anywhere below `folder`.
std::vector<std::string> LeftOvers(const std::string& folder) {
    std::vector<std::string> found;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            std::vector<std::string> below = LeftOvers(folder + name + "\\");
            found.insert(found.end(), below.begin(), below.end());
        } else if (name.compare(0, 3, "~mw") == 0) {
            found.push_back(folder + name);
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

// A log on `path` holding `descriptions`, written once; WriteSelf's result.
int WriteLog(const std::string& path, std::initializer_list<const char*> descriptions) {
    EventLog log;
    CString location(path.c_str());
    log.EventLogLocation(location);
    log.Clear();
    for (const char* d : descriptions) log.Add(*Described(d));
    const int result = log.WriteSelf();
    log.Clear();
    CString elsewhere(TempPath("elsewhere.dat").c_str());
    log.EventLogLocation(elsewhere);
    return result;
}

const std::vector<std::string> kAB = {"a", "b"};

// Records the pauses of SharingRetry instead of sleeping, for the object's lifetime.
class RecordedPauses {
public:
    RecordedPauses() { s_pauses.clear(); }
    static std::vector<DWORD> s_pauses;

private:
    static void WINAPI Record(DWORD ms) { s_pauses.push_back(ms); }
    mendwell::ScopedOverride<SharingRetry::PauseFunction> m_pause{SharingRetry::s_pause, &Record};
};
std::vector<DWORD> RecordedPauses::s_pauses;

}  // namespace

// ---------------------------------------------------------------------------------------
// Names of the new file

// Locations of up to 259 characters (the longest Windows opens) are written, those of 257
// to 259 too, whose "<path>.new" would not fit; the new file's name fits beside them.
TEST(EventLogWritePlaces, LongestLocationsAreWritten) {
    // A companion "<path>.lock" too long for Windows is the user's own: in the test's folder.
    struct KeptFolderOfTheTest {
        KeptFolderOfTheTest() { EventLogPendingFiles::s_keptFolderOverride = TempPath("kept\\"); }
        ~KeptFolderOfTheTest() { EventLogPendingFiles::s_keptFolderOverride.clear(); }
    } const keptFolder;
    const std::string base = TempPath("");
    for (int length : {200, 256, 257, 258, 259}) {
        SCOPED_TRACE(length);
        const int nameLength = 12;
        const std::string folder = base + std::string(static_cast<size_t>(length - nameLength - 1) - base.size(),
                                                      static_cast<char>('a' + length % 26));
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        const std::string path = folder + "\\" + std::string(static_cast<size_t>(nameLength), 'e');
        ASSERT_EQ(static_cast<size_t>(length), path.size());
        const CString newPath = FileReplacement::NewFilePath(path.c_str(), 7);
        EXPECT_LE(newPath.GetLength(), MAX_PATH - 1);
        EXPECT_EQ(0, std::string(newPath).compare(0, folder.size() + 1, folder + "\\"));
        EXPECT_EQ(1, WriteLog(path, {"a", "b"}));
        EXPECT_EQ(kAB, FileDescriptions(path));
        EXPECT_EQ(1, WriteLog(path, {"a", "b"}));  // and over an existing file
        EXPECT_EQ(kAB, FileDescriptions(path));
    }
    EXPECT_TRUE(LeftOvers(base).empty());
}

// Names differ by attempt, so a name that is taken never blocks the write; the shortest room
// (a one-letter file name at the longest path) still gives distinct names.
TEST(EventLogWritePlaces, NewFileNamesDifferByAttemptAndFitTheRoom) {
    const std::string roomy = "C:\\logs\\events.dat";
    const std::string tight = "C:\\" + std::string(254, 'd') + "\\x";  // 259 characters
    for (const std::string& path : {roomy, tight}) {
        SCOPED_TRACE(path.size());
        std::vector<std::string> names;
        for (unsigned attempt = 1; attempt <= 16; ++attempt) {
            const std::string name(FileReplacement::NewFilePath(path.c_str(), attempt));
            EXPECT_LE(name.size(), std::max<size_t>(path.size(), 259));
            EXPECT_EQ(path.substr(0, path.find_last_of('\\') + 1), name.substr(0, path.find_last_of('\\') + 1));
            for (const std::string& earlier : names) EXPECT_NE(earlier, name);
            names.push_back(name);
        }
    }
}

// What is left beside the file by an older writer ("<path>.new") as a folder or a read-only
// file blocks nothing, and is left alone.
TEST(EventLogWritePlaces, LeftOversBesideTheFileBlockNothing) {
    const std::string folderCase = TempPath("folder.dat");
    const std::string readOnlyCase = TempPath("readonly.dat");
    ASSERT_TRUE(CreateDirectoryA((folderCase + ".new").c_str(), nullptr));
    WriteFileBytes(readOnlyCase + ".new", "left over");
    ASSERT_TRUE(SetFileAttributesA((readOnlyCase + ".new").c_str(), FILE_ATTRIBUTE_READONLY));
    for (const std::string& path : {folderCase, readOnlyCase}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(1, WriteLog(path, {"a", "b"}));
        EXPECT_EQ(kAB, FileDescriptions(path));
    }
    EXPECT_TRUE(GetFileAttributesA((folderCase + ".new").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ("left over", ReadFileBytes(readOnlyCase + ".new"));
    SetFileAttributesA((readOnlyCase + ".new").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(LeftOvers(TempPath("")).empty());
}

// ---------------------------------------------------------------------------------------
// A folder that takes no new file

namespace {

std::string g_allowedPath;  // the one file that may be opened or created
int g_creations = 0;        // refused attempts to make a new file

// As a folder in which the user may change the existing file but create none.
HANDLE WINAPI CreateOnlyTheLog(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile) {
    const bool exists = GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
    if (!exists && disposition != OPEN_EXISTING && lstrcmpiA(name, g_allowedPath.c_str()) != 0) {
        ++g_creations;
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!exists && lstrcmpiA(name, g_allowedPath.c_str()) == 0 && disposition != OPEN_EXISTING) {
        ++g_creations;
        SetLastError(ERROR_ACCESS_DENIED);  // the log itself cannot be made either
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

class NoNewFiles {
public:
    explicit NoNewFiles(const std::string& path) {
        g_allowedPath = path;
        g_creations = 0;
    }

private:
    const mendwell::ScopedTableOverride<CFileOsCalls> m_files{
        &CFile::ExchangeOsCalls,
        mendwell::WithEntry(CFile::GetOsCalls(), &CFileOsCalls::createFile, &CreateOnlyTheLog)};
};

}  // namespace

// Where no new file can be made, the existing file is written in place: merged, cut to its
// new length, and nothing is left beside it. With no file there, nothing can be written.
TEST(EventLogWritePlaces, FolderThatTakesNoNewFileIsWrittenInPlace) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    WriteFileBytes(path, Join(eventtest::TwoRecordFile()));
    const size_t before = ReadFileBytes(path).size();
    {
        NoNewFiles refuse(path);
        EventLog log;
        ASSERT_EQ(2, log.GetEventList().GetCount());
        log.Add(*Described("added"));
        EXPECT_EQ(1, log.WriteSelf());
        EXPECT_GT(g_creations, 0);
        EXPECT_EQ(3, log.GetEventList().GetCount());
        EXPECT_GT(ReadFileBytes(path).size(), before);

        // Shorter contents: the file's end is set where they end.
        log.Clear();
        log.Add(*Described("x"));
        EXPECT_EQ(1, log.WriteSelf());
        EXPECT_EQ(std::vector<std::string>{"x"}, FileDescriptions(path));
        EXPECT_LT(ReadFileBytes(path).size(), before);

        // No file at all: there is nothing to write in place.
        CString missing(TempPath("missing.dat").c_str());
        log.EventLogLocation(missing);
        EXPECT_EQ(0, log.WriteSelf());
        EXPECT_FALSE(FileExists(TempPath("missing.dat")));
        CString back(path.c_str());
        log.EventLogLocation(back);
    }
    EXPECT_TRUE(LeftOvers(TempPath("")).empty());
}

// ---------------------------------------------------------------------------------------
// Another program holds the file for a moment

namespace {

int g_sharedMoves = 0;  // renames still to refuse
DWORD g_refusal = ERROR_SHARING_VIOLATION;

BOOL WINAPI MoveWhileShared(HANDLE file, LPCSTR from, LPCSTR to) {
    if (g_sharedMoves != 0) {
        if (g_sharedMoves > 0) --g_sharedMoves;
        SetLastError(g_refusal);
        return FALSE;
    }
    return FileReplacement::RenameOpenFile(file, from, to);
}

struct MoveCase {
    const char* label;
    int refusals;  // -1: every attempt
    DWORD refusal;
    int result;
    size_t pauses;
};

}  // namespace

// A sharing violation at the final rename is retried for a bounded time; one that lasts gives
// 0, not an exception, and leaves the previous file, the list and the folder as they were.
// Where the system cannot rename an open file, the new file is closed and moved by name.
TEST(EventLogWritePlaces, SharingViolationAtTheMoveIsRetried) {
    const MoveCase cases[] = {
        {"held for two attempts", 2, ERROR_SHARING_VIOLATION, 1, 2},
        {"held throughout", -1, ERROR_SHARING_VIOLATION, 0, SharingRetry::kBusyPauses},
        {"no rename of an open file", -1, ERROR_NOT_SUPPORTED, 1, 0},
        {"no rename of an open file (invalid parameter)", -1, ERROR_INVALID_PARAMETER, 1, 0},
    };
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string previous = Join(eventtest::TwoRecordFile());
        WriteFileBytes(path, previous);
        EventLog log;
        log.Add(*Described("new"));
        RecordedPauses pauses;
        g_sharedMoves = c.refusals;
        g_refusal = c.refusal;
        int result = -1;
        {
            const mendwell::ScopedOverride<FileReplacement::RenameFunction> shared(
                FileReplacement::s_renameFile, &MoveWhileShared);
            try {
                result = log.WriteSelf();
            } catch (CException* e) {
                e->Delete();
                ADD_FAILURE() << "an exception left WriteSelf";
            }
        }
        g_sharedMoves = 0;
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.pauses, RecordedPauses::s_pauses.size());
        if (c.result == 1) {
            EXPECT_EQ(3u, FileDescriptions(path).size());
        } else {
            EXPECT_EQ(previous, ReadFileBytes(path));
            EXPECT_EQ(3, log.GetEventList().GetCount());
        }
        EXPECT_TRUE(LeftOvers(TempPath("")).empty());
        log.Clear();
    }
}

namespace {

struct Holder {
    std::string path;
    mendwell::UniqueHandle opened{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};

// Holds the file open (others may only read it) for 60 ms.
DWORD WINAPI HoldForAMoment(LPVOID parameter) {
    Holder* h = static_cast<Holder*>(parameter);
    mendwell::UniqueFile file(CreateFileA(h->path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    SetEvent(h->opened.get());
    Sleep(60);
    return file ? 0 : 1;
}

}  // namespace

// Real: another thread holds the file open for a moment while the log writes, as a scanner
// or an indexer does; the write waits it out.
TEST(EventLogWritePlaces, FileHeldForAMomentIsWrittenOnceFree) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    WriteFileBytes(path, Join(eventtest::TwoRecordFile()));
    EventLog log;
    log.Add(*Described("new"));
    Holder holder{path};
    mendwell::UniqueHandle thread(CreateThread(nullptr, 0, &HoldForAMoment, &holder, 0, nullptr));
    ASSERT_TRUE(thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holder.opened.get(), 5000));
    EXPECT_EQ(1, log.WriteSelf());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), 5000));
    DWORD code = 1;
    GetExitCodeThread(thread.get(), &code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ(3u, FileDescriptions(path).size());
}
