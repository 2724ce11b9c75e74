// A completely full disk: records that no file takes are held in memory by the process and
// written by its next write of the file; a write that fails for lack of room at any step
// leaves no file of its own behind.

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EventFileBytes.h"
#include "EventLog.h"
#include "EventLogHeld.h"
#include "afx/CFile.h"
#include "eventlog/EventLogHolding.h"
#include "eventlog/EventLogPendingFiles.h"
#include "eventlog/FileReplacement.h"
#include "eventlog/SharingRetry.h"

using eventtest::FileDescriptions;
using eventtest::Concat;
using eventtest::MakeRecord;
using eventtest::Numbered;
using eventtest::TempPath;

namespace {

using Texts = std::vector<std::string>;

// Files in `folder` whose names begin with `prefix`.
std::vector<std::string> FilesLike(const std::string& folder, const char* prefix) {
    return eventtest::FilesMatching(folder, std::string(prefix) + "*");
}

std::string DebugFile() {
    std::ifstream in(TempPath("DebugLog.txt"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WINAPI NoPause(DWORD) {}

// How the disk runs out of room, while g_full is set.
enum class Full {
    kWrites,                 // every write of a file reports a full disk
    kFlushes,                // the writes go to the cache; handing them to the disk fails
    kReplaceThenNewFiles,    // the final replace fails, and from then on no new file is made
    kEverything,             // no new file is made, and a write puts in half its bytes, then fails
};

bool g_full = false;
Full g_how = Full::kWrites;
bool g_replaceFailed = false;

BOOL WINAPI WriteWithoutRoom(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (!g_full || (g_how != Full::kWrites && g_how != Full::kEverything)) {
        return WriteFile(h, data, size, written, overlapped);
    }
    DWORD part = 0;
    if (g_how == Full::kEverything) WriteFile(h, data, size / 2, &part, overlapped);
    if (written) *written = part;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI FlushWithoutRoom(HANDLE h) {
    if (!g_full || g_how != Full::kFlushes) return FlushFileBuffers(h);
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

HANDLE WINAPI CreateWithoutRoom(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile) {
    const bool noNewFiles = g_how == Full::kEverything || (g_how == Full::kReplaceThenNewFiles && g_replaceFailed);
    if (g_full && noNewFiles && disposition != OPEN_EXISTING &&
        GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_DISK_FULL);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI MoveWithoutRoom(HANDLE file, LPCSTR from, LPCSTR to) {
    if (!g_full || g_how != Full::kReplaceThenNewFiles) return FileReplacement::RenameOpenFile(file, from, to);
    g_replaceFailed = true;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// The disk seams for the object's lifetime (no room while Fill() holds), the pending files'
// second place in the test's own folder, and nothing held from before.
CFileOsCalls CallsWithoutRoom() {
    CFileOsCalls calls = CFile::GetOsCalls();
    calls.writeFile = &WriteWithoutRoom;
    calls.flushFileBuffers = &FlushWithoutRoom;
    calls.createFile = &CreateWithoutRoom;
    return calls;
}

class FullDisk {
public:
    explicit FullDisk(Full how)
        : m_files(&CFile::ExchangeOsCalls, CallsWithoutRoom()),
          m_move(FileReplacement::s_renameFile, &MoveWithoutRoom),
          m_pause(SharingRetry::s_pause, &NoPause) {
        g_how = how;
        g_full = false;
        g_replaceFailed = false;
        EventLogHolding::Reset();
        CreateDirectoryA(TempPath("kept").c_str(), nullptr);
        EventLogPendingFiles::s_keptFolderOverride = TempPath("kept\\");
    }
    ~FullDisk() {
        g_full = false;
        EventLogPendingFiles::s_keptFolderOverride.clear();
        EventLogHolding::Reset();
    }
    void Fill() { g_full = true; }
    void Free() {
        g_full = false;
        g_replaceFailed = false;
    }

private:
    const mendwell::ScopedTableOverride<CFileOsCalls> m_files;
    const mendwell::ScopedOverride<FileReplacement::RenameFunction> m_move;
    const mendwell::ScopedOverride<SharingRetry::PauseFunction> m_pause;
};

BOOL WINAPI MoveRefused(HANDLE, LPCSTR, LPCSTR) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

void Seed(const std::string& path, const Texts& texts) {
    EventLog log;
    CString location(path.c_str());
    log.EventLogLocation(location);
    log.Clear();
    for (const std::string& text : texts) log.Add(*MakeRecord(text));
    ASSERT_EQ(1, log.WriteSelf());
}

struct FullCase {
    const char* label;
    Full how;
};

void PrintTo(const FullCase& c, std::ostream* out) { *out << c.label; }

class EventLogFullDisk : public ::testing::TestWithParam<FullCase> {};

}  // namespace

// With no room for the log nor for a pending file, the records are held in memory: WriteSelf
// says 0 (no exception, also from a destructor), nothing is left beside the log, and the first
// write after room returns, by another log of the process and a spelling of the file in
// another case, puts every record in the file once, in order.
TEST_P(EventLogFullDisk, RecordsHeldInMemoryReachTheFileOnceInOrderWhenRoomReturns) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    Seed(path, {"old 0", "old 1"});
    const std::string before = eventtest::ReadFileBytes(path);
    FullDisk disk(GetParam().how);
    EventLog survivor;  // alive throughout: its records must not come back a second time
    disk.Fill();
    survivor.Add(*MakeRecord("survivor 0"));
    survivor.Add(*MakeRecord("survivor 1"));
    EXPECT_EQ(0, survivor.WriteSelf());
    for (int i = 0; i < 3; ++i) {
        EventLog log;  // one log per record, written by its destructor, as a problem's context
        log.Add(*MakeRecord("full " + std::to_string(i)));
    }
    EXPECT_EQ(0, survivor.WriteSelf());  // nothing of its own is held twice
    unsigned reason = 0;
    unsigned lost = 99;
    EXPECT_EQ(5u, QuilletHeldEventRecords(path.c_str(), &reason, &lost));
    EXPECT_EQ(static_cast<unsigned>(EventLogPendingFiles::kNoSpace), reason);
    EXPECT_EQ(0u, lost);
    EXPECT_EQ(0u, EventLogPendingFiles::CountRecords(path.c_str()));
    EXPECT_EQ(before, eventtest::ReadFileBytes(path));
    EXPECT_EQ(std::vector<std::string>{}, FilesLike(TempPath(""), "~mw"));
    EXPECT_EQ(std::vector<std::string>{}, FilesLike(TempPath("kept\\"), "~mw"));

    disk.Free();
    {
        EventLog later;
        CString spelled(TempPath("EVENTS.DAT").c_str());
        later.EventLogLocation(spelled);
        later.Add(*MakeRecord("after"));
        EXPECT_EQ(1, later.WriteSelf());
    }
    EXPECT_EQ(0u, QuilletHeldEventRecords(path.c_str(), nullptr, nullptr));
    EXPECT_EQ(1, survivor.WriteSelf());
    const Texts expected = Concat({{"old 0", "old 1", "survivor 0", "survivor 1"}, Numbered("full ", 0, 3), {"after"}});
    EXPECT_EQ(expected, FileDescriptions(path));
    EXPECT_EQ(expected, eventtest::Descriptions(survivor.GetEventList()));
    EXPECT_EQ(std::vector<std::string>{}, FilesLike(TempPath(""), "~mw"));
}

INSTANTIATE_TEST_SUITE_P(Ways, EventLogFullDisk,
                         ::testing::Values(FullCase{"every write fails", Full::kWrites},
                                           FullCase{"every flush fails", Full::kFlushes},
                                           FullCase{"the replace fails, then every new file",
                                                    Full::kReplaceThenNewFiles},
                                           FullCase{"no new file, every write half done", Full::kEverything}),
                         [](const ::testing::TestParamInfo<FullCase>& info) {
                             return std::to_string(info.index);
                         });

// Records held in memory go first into the next pending file when the next write can keep
// records on the disk but still not write the log: they stay before the later ones.
TEST(EventLogFullDiskOrder, HeldRecordsGoToTheNextPendingFileAheadOfLaterOnes) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    Seed(path, {"old"});
    FullDisk disk(Full::kWrites);
    disk.Fill();
    {
        EventLog log;
        log.Add(*MakeRecord("held"));
    }
    disk.Free();
    {
        // The log file refuses the replace (another program holds it): a pending file, which
        // takes the held record too.
        auto refused = std::make_unique<mendwell::ScopedOverride<FileReplacement::RenameFunction>>(
            FileReplacement::s_renameFile, &MoveRefused);
        EventLog log;
        log.Add(*MakeRecord("pending"));
        EXPECT_EQ(0, log.WriteSelf());
        refused.reset();
        EXPECT_EQ(0u, QuilletHeldEventRecords(path.c_str(), nullptr, nullptr));
        EXPECT_EQ(2u, EventLogPendingFiles::CountRecords(path.c_str()));
        log.Clear();
        CString elsewhere(TempPath("elsewhere.dat").c_str());
        log.EventLogLocation(elsewhere);
    }
    {
        EventLog log;
        log.Add(*MakeRecord("last"));
    }
    EXPECT_EQ((Texts{"old", "held", "pending", "last"}), FileDescriptions(path));
    EXPECT_EQ(0u, EventLogPendingFiles::CountRecords(path.c_str()));
}

// Memory is bounded: beyond 1,000 records of one file the oldest held go, each counted as
// lost, and the debug file says so once; the next write of the file has the newest 1,000.
TEST(EventLogFullDiskBound, BeyondTheBoundTheOldestAreCountedLostAndReported) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    FullDisk disk(Full::kWrites);
    disk.Fill();
    const int total = EventLogHolding::kRecordsPerFile + 5;
    {
        EventLog log;
        for (int i = 0; i < total; ++i) log.Add(*MakeRecord("r" + std::to_string(i)));
        EXPECT_EQ(0, log.WriteSelf());
        EventLog more;  // a second log: its records join after the first's
        more.Add(*MakeRecord("more"));
        EXPECT_EQ(0, more.WriteSelf());
        log.Clear();
        more.Clear();
        CString elsewhere(TempPath("elsewhere.dat").c_str());
        log.EventLogLocation(elsewhere);
        more.EventLogLocation(elsewhere);
        disk.Free();
    }
    // (the two destructors wrote only elsewhere.dat)
    unsigned lost = 0;
    EXPECT_EQ(static_cast<unsigned>(EventLogHolding::kRecordsPerFile),
              QuilletHeldEventRecords(path.c_str(), nullptr, &lost));
    EXPECT_EQ(6u, lost);
    const std::string debug = DebugFile();
    EXPECT_NE(std::string::npos, debug.find("event log: 5 records of " + path + " lost")) << debug;
    EXPECT_EQ(std::string::npos, debug.find("event log: 6 records")) << debug;  // said once

    EventLogHolding::Claim claim(path.c_str());
    ASSERT_EQ(static_cast<size_t>(EventLogHolding::kRecordsPerFile), claim.Records().size());
    EXPECT_EQ("r6", std::string(claim.Records().front()->GetEventObjectDescription()));
    EXPECT_EQ("more", std::string(claim.Records().back()->GetEventObjectDescription()));
}

// The last attempt at the end of the process: with room it writes what is held; without, it
// says in the debug file how many records are lost.
TEST(EventLogFullDiskEnd, TheLastAttemptWritesWhatIsHeldOrSaysWhatIsLost) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    Seed(path, {"old"});
    FullDisk disk(Full::kWrites);
    disk.Fill();
    {
        EventLog log;
        log.Add(*MakeRecord("a"));
        log.Add(*MakeRecord("b"));
    }
    EXPECT_EQ(2u, QuilletWriteHeldEventRecords());  // still full: lost with the process
    EXPECT_NE(std::string::npos, DebugFile().find("event log: 2 records of " + path + " lost: held in memory"))
        << DebugFile();
    EXPECT_EQ(2u, QuilletHeldEventRecords(path.c_str(), nullptr, nullptr));

    disk.Free();
    EXPECT_EQ(0u, QuilletWriteHeldEventRecords());
    EXPECT_EQ((Texts{"old", "a", "b"}), FileDescriptions(path));
    EXPECT_EQ(0u, QuilletHeldEventRecords(path.c_str(), nullptr, nullptr));
}

// The line the solver stand-in and the agent print: when records begin to wait, how many of
// them only in memory and why; when more begin to wait only in memory; the first loss; and
// once all are written. Nothing in between.
TEST(EventLogFullDiskLine, TheWaitingLineCountsRecordsHeldInMemory) {
    const std::string path = TempPath("events.dat");
    const std::string full = EventLogPendingFiles::ReasonText(EventLogPendingFiles::kNoSpace);
    const std::string memory = "held in memory only, since no pending file could be written either";
    struct Row {
        unsigned held;
        unsigned lost;
        std::string line;
    };
    const Row rows[] = {
        {0, 0, ""},
        {3, 0, "3 event-log records wait to be written to " + path + ": " + full + "; all are " + memory},
        {4, 0, ""},  // more join: not said again
        {4, 2, "2 event-log records of " + path +
                   " are lost: they could be kept neither on the disk nor in memory (at most 1000 per file)"},
        {4, 3, ""},  // more lost: said with the next line
        {0, 3, "the event-log records that waited are written to " + path + "; 3 event-log records of " + path +
                   " are lost: they could be kept neither on the disk nor in memory (at most 1000 per file)"},
        {0, 3, ""},
        {1, 3, "1 event-log record waits to be written to " + path + ": " + full + "; it is " + memory},
    };
    EventLogPendingFiles::WaitingReport reported;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.held) + " held, " + std::to_string(row.lost) + " lost");
        EXPECT_EQ(row.line, EventLogPendingFiles::WaitingLine(path.c_str(), row.held,
                                                              row.held ? EventLogPendingFiles::kNoSpace : 0,
                                                              row.lost, reported));
    }
}

namespace {

// One call of the disk fails for lack of room: the `g_failAt`-th of its kind since the count
// was reset. A failing close closes the handle all the same (as Windows does).
enum class Call { kCreate, kWrite, kFlush, kClose, kMove };
Call g_failing = Call::kWrite;
int g_calls = 0;
int g_failAt = 0;
bool g_failed = false;

bool FailsNow(Call call) {
    if (call != g_failing || g_failAt == 0) return false;
    if (++g_calls != g_failAt) return false;
    g_failed = true;
    return true;
}

HANDLE WINAPI CreateOnce(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                         DWORD flags, HANDLE templateFile) {
    if (disposition != OPEN_EXISTING && FailsNow(Call::kCreate)) {
        SetLastError(ERROR_DISK_FULL);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}
BOOL WINAPI WriteOnce(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (FailsNow(Call::kWrite)) {
        DWORD part = 0;
        WriteFile(h, data, size / 2, &part, overlapped);  // some of it went in
        if (written) *written = part;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return WriteFile(h, data, size, written, overlapped);
}
BOOL WINAPI FlushOnce(HANDLE h) {
    if (FailsNow(Call::kFlush)) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return FlushFileBuffers(h);
}
BOOL WINAPI CloseOnce(HANDLE h) {
    const BOOL closed = CloseHandle(h);
    if (FailsNow(Call::kClose)) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return closed;
}
BOOL WINAPI MoveOnce(HANDLE file, LPCSTR from, LPCSTR to) {
    if (FailsNow(Call::kMove)) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return FileReplacement::RenameOpenFile(file, from, to);
}

struct StepCase {
    const char* label;
    Call call;
    bool merge;  // the write also merges a pending file
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.label; }

class EventLogFullDiskStep : public ::testing::TestWithParam<StepCase> {};

}  // namespace

// Each call of a write in turn fails for lack of room (the k-th create, write, flush, ...):
// whichever it is, the write returns (0 or 1, nothing raised), no "~mw" file of it is left in
// either folder, and the file holds the previous contents or the new ones. Once room
// returns, every record is in the file once, in order (checked after each step).
TEST_P(EventLogFullDiskStep, AFailureAtAnyStepLeavesNoTemporaryFile) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    Seed(path, {"old"});
    FullDisk disk(Full::kWrites);  // never filled: only for its folders and its cleanup
    CFileOsCalls calls = CFile::GetOsCalls();
    calls.createFile = &CreateOnce;
    calls.writeFile = &WriteOnce;
    calls.flushFileBuffers = &FlushOnce;
    calls.closeHandle = &CloseOnce;
    const mendwell::ScopedTableOverride<CFileOsCalls> once(&CFile::ExchangeOsCalls, calls);
    const mendwell::ScopedOverride<FileReplacement::RenameFunction> moveOnce(
        FileReplacement::s_renameFile, &MoveOnce);
    g_failing = GetParam().call;
    Texts expected = {"old"};
    int failures = 0;
    for (int k = 1; k <= 60; ++k) {
        SCOPED_TRACE("call " + std::to_string(k));
        const std::string text = "record " + std::to_string(k);
        if (GetParam().merge) {
            // A record waits in a pending file: the failing write merges it.
            auto refused = std::make_unique<
                mendwell::ScopedOverride<FileReplacement::RenameFunction>>(
                FileReplacement::s_renameFile, &MoveRefused);
            EventLog log;
            log.Add(*MakeRecord(text + " waiting"));
            EXPECT_EQ(0, log.WriteSelf());
            log.Clear();
            CString elsewhere(TempPath("elsewhere.dat").c_str());
            log.EventLogLocation(elsewhere);
            refused.reset();
            expected.push_back(text + " waiting");
            ASSERT_EQ(1u, EventLogPendingFiles::CountRecords(path.c_str()));
        }
        const Texts fileBefore = FileDescriptions(path);
        int result = -1;
        {
            EventLog log;
            log.Add(*MakeRecord(text));
            g_calls = 0;
            g_failed = false;
            g_failAt = k;  // the calls of this write only
            try {
                result = log.WriteSelf();
            } catch (...) {
                ADD_FAILURE() << "the write raised";
            }
            g_failAt = 0;
            log.Clear();
            CString elsewhere(TempPath("elsewhere.dat").c_str());
            log.EventLogLocation(elsewhere);
        }
        expected.push_back(text);
        if (!g_failed) {
            EXPECT_EQ(1, result);
            break;  // the write needs fewer calls of this kind: every step was tried
        }
        ++failures;
        EXPECT_TRUE(result == 0 || result == 1) << result;
        EXPECT_EQ(std::vector<std::string>{}, FilesLike(TempPath(""), "~mw"));
        EXPECT_EQ(std::vector<std::string>{}, FilesLike(TempPath("kept\\"), "~mw"));
        const Texts fileAfter = FileDescriptions(path);
        if (result == 1) {
            EXPECT_EQ(expected, fileAfter);
        } else {
            EXPECT_EQ(fileBefore, fileAfter);
        }
        {
            // Room again: the next write has every record so far, once, in order, and leaves
            // nothing waiting for the next step's write.
            EventLog log;
            EXPECT_EQ(1, log.WriteSelf());
        }
        EXPECT_EQ(expected, FileDescriptions(path));
    }
    EXPECT_GT(failures, 0);
    {
        EventLog log;
        EXPECT_EQ(1, log.WriteSelf());
    }
    EXPECT_EQ(expected, FileDescriptions(path));
    EXPECT_EQ(0u, QuilletHeldEventRecords(path.c_str(), nullptr, nullptr));
    EXPECT_EQ(0u, EventLogPendingFiles::CountRecords(path.c_str()));
}

std::string StepName(const ::testing::TestParamInfo<StepCase>& info) {
    static const char* const kNames[] = {"Create", "Write", "Flush", "Close", "Move"};
    return std::string(kNames[static_cast<int>(info.param.call)]) + (info.param.merge ? "Merging" : "");
}

INSTANTIATE_TEST_SUITE_P(Steps, EventLogFullDiskStep,
                         ::testing::Values(StepCase{"create", Call::kCreate, false},
                                           StepCase{"write", Call::kWrite, false},
                                           StepCase{"flush", Call::kFlush, false},
                                           StepCase{"close", Call::kClose, false},
                                           StepCase{"move", Call::kMove, false},
                                           StepCase{"create, merging", Call::kCreate, true},
                                           StepCase{"write, merging", Call::kWrite, true},
                                           StepCase{"flush, merging", Call::kFlush, true},
                                           StepCase{"close, merging", Call::kClose, true},
                                           StepCase{"move, merging", Call::kMove, true}),
                         StepName);

namespace {

ULONGLONG g_now = 0;
ULONGLONG WINAPI FakeTicks() { return g_now; }

}  // namespace

// A writer killed while a long-lived process keeps writing in the same folder: its "~mw" file
// is removed by that process's first write once a minute has passed since it last looked,
// not at every write.
TEST(EventLogLeftOvers, ALongLivedWriterRemovesLaterLeftOversWithinAMinute) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    g_now = 1000000;
    const mendwell::ScopedOverride<FileReplacement::TickFunction> ticks(FileReplacement::s_ticks,
                                                                        &FakeTicks);
    Seed(path, {"old"});  // the process's first write in the folder: it has looked
    // A writer that has ended, killed half-way: a left-over named after its process.
    mendwell::UniqueHandle ended = eventtest::StartPeer("no-such-verb");
    ASSERT_TRUE(ended);
    ASSERT_EQ(2u, eventtest::WaitForPeer(ended, 30000));
    char name[32];
    wsprintfA(name, "~mw%08lX0001", GetProcessId(ended.get()));
    eventtest::WriteFileBytes(TempPath(name), "half a file");
    struct Step {
        ULONGLONG later;
        bool left;
    };
    for (const Step& step : {Step{1000, true}, Step{FileReplacement::kLeftOverRecheckMs - 1001, true},
                             Step{1, false}}) {
        g_now += step.later;
        SCOPED_TRACE(std::to_string(g_now - 1000000) + " ms after the first look");
        {
            EventLog log;
            log.Add(*MakeRecord("at " + std::to_string(g_now)));
            EXPECT_EQ(1, log.WriteSelf());
        }
        EXPECT_EQ(step.left, eventtest::FileExists(TempPath(name)));
    }
}
