// Records that cannot be written now are kept until they can: pending files and their merge,
// a lock that another process holds, readers beside writers, the crash-safe in-place rewrite,
// left-overs, and one file however it is spelled.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "EventFileBytes.h"
#include "EventLog.h"
#include "afx/CFile.h"
#include "eventlog/EventLogFileLock.h"
#include "eventlog/EventLogPending.h"
#include "eventlog/EventLogPendingFiles.h"
#include "eventlog/EventLogPendingSignal.h"
#include "eventlog/EventLogSnapshot.h"
#include "eventlog/FileReplacement.h"
#include "eventlog/SharingRetry.h"
#include "mendwell/Seam.h"
#include "mendwell/UniqueHandle.h"

using eventtest::FileDescriptions;
using eventtest::FileExists;
using eventtest::Concat;
using eventtest::MakeRecord;
using eventtest::Numbered;
using eventtest::ReadFileBytes;
using eventtest::TempPath;
using eventtest::WriteFileBytes;

namespace {

using Texts = std::vector<std::string>;

// A record of `text` whose time/date is fixed, so that files of the same texts have the same
// bytes whenever they are written.
EventObject* Fixed(const std::string& text) {
    EventObject* record = MakeRecord(text);
    CString time("T");
    record->SetTimeDate(time);
    return record;
}

// Writes a file of `texts` through a log of its own.
void Seed(const std::string& path, const Texts& texts) {
    EventLog log;
    CString location(path.c_str());
    log.EventLogLocation(location);
    log.Clear();
    for (const std::string& text : texts) log.Add(*Fixed(text));
    ASSERT_EQ(1, log.WriteSelf());
    CString elsewhere(TempPath("elsewhere.dat").c_str());
    log.Clear();
    log.EventLogLocation(elsewhere);
}

// Makes a log that was stopped half-way (as a crash would) harmless: it writes nothing more
// to the file when it goes.
void Abandon(EventLog& log) {
    log.Clear();
    CString elsewhere(TempPath("abandoned.dat").c_str());
    log.EventLogLocation(elsewhere);
}

// Adds `text` through a log of its own, whose write must succeed.
void WriteOne(const std::string& text) {
    EventLog log;
    log.Add(*Fixed(text));
    EXPECT_EQ(1, log.WriteSelf()) << text;
}

// Keeps `texts` (in order) in a new pending file of the log at `path`, as a write that could
// not be done keeps its records.
void KeepPending(const std::string& path, const Texts& texts) {
    std::vector<EventObject*> records;
    for (const std::string& text : texts) records.push_back(Fixed(text));
    EXPECT_TRUE(EventLogPending::Keep(CString(path.c_str()), records, EventLogPendingFiles::kBusy));
    for (EventObject* record : records) delete record;
}

// The kept folder (pending files, the in-place rewrite's copy) is a test's own from Set on,
// and the user's again when the object goes.
class KeptFolderOverride {
public:
    KeptFolderOverride() = default;
    KeptFolderOverride(const KeptFolderOverride&) = delete;
    KeptFolderOverride& operator=(const KeptFolderOverride&) = delete;
    ~KeptFolderOverride() { EventLogPendingFiles::s_keptFolderOverride.clear(); }
    void Set(const std::string& folder) { EventLogPendingFiles::s_keptFolderOverride = folder; }
};

void WINAPI NoPause(DWORD) {}

// Pauses of the retries cost nothing while the object lives.
class NoPauses {
    mendwell::ScopedOverride<SharingRetry::PauseFunction> m_pause{SharingRetry::s_pause, &NoPause};
};

BOOL WINAPI MoveRefused(HANDLE, LPCSTR, LPCSTR) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// The final move of every write is refused as a program holding the file without delete
// sharing refuses it, while the object lives.
class RefusedMoves {
    mendwell::ScopedOverride<FileReplacement::RenameFunction> m_move{FileReplacement::s_renameFile,
                                                                       &MoveRefused};
    NoPauses m_noPauses;
};

struct Stop {};  // a crash at a step

int g_stopAt = 0;
template <class Step>
void StopAt(Step step) {
    if (static_cast<int>(step) == g_stopAt) throw Stop();
}

class StoppedAt {
public:
    explicit StoppedAt(int step) { g_stopAt = step; }
    ~StoppedAt() { g_stopAt = 0; }

private:
    mendwell::ScopedOverride<EventLogPending::StepFunction> m_pending{
        EventLogPending::s_afterStep, &StopAt<EventLogPending::Step>};
    mendwell::ScopedOverride<FileReplacement::StepFunction> m_replacement{
        FileReplacement::s_afterStep, &StopAt<FileReplacement::Step>};
};

// The write of `log`, stopped after `step` as a kill there would stop it; the log then goes
// without writing again.
void StopWriteAt(EventLog& log, int step) {
    StoppedAt stop(step);
    EXPECT_THROW(log.WriteSelf(), Stop);
    Abandon(log);
}

std::string EventName(const char* what) { return std::string("Local\\MendwellKeeping") + what + std::to_string(GetCurrentProcessId()); }

// A peer process holding the file ("hold") or its lock ("lock") until released.
class PeerHolder {
public:
    PeerHolder(const char* verb, const std::string& path)
        : m_ready(CreateEventA(nullptr, TRUE, FALSE, EventName("Ready").c_str())),
          m_release(CreateEventA(nullptr, TRUE, FALSE, EventName("Release").c_str())) {
        m_peer = eventtest::StartPeer(std::string(verb) + " \"" + path + "\" " + EventName("Ready") + " " +
                                      EventName("Release"));
        m_holding = m_peer && WaitForSingleObject(m_ready.get(), 30000) == WAIT_OBJECT_0;
    }
    ~PeerHolder() { Release(); }
    bool Holding() const { return m_holding; }
    DWORD Release() {
        if (!m_peer) return m_code;
        SetEvent(m_release.get());
        m_code = eventtest::WaitForPeer(m_peer, 30000);
        m_peer.reset();
        return m_code;
    }

private:
    mendwell::UniqueHandle m_ready;
    mendwell::UniqueHandle m_release;
    mendwell::UniqueHandle m_peer;
    bool m_holding = false;
    DWORD m_code = 0xFFFFFFFF;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Pending records

// Another program holds the file exclusively while eight logs (one per hand-over, as the
// problem contexts do) add a record each: every write says so (0), the records wait, and the
// first write after the release puts each of them in the file once, in their order.
TEST(EventLogPending, RecordsWrittenWhileTheFileIsHeldReachItOnceInOrder) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    Seed(path, {"old 0", "old 1"});
    {
        PeerHolder holder("hold", path);
        ASSERT_TRUE(holder.Holding());
        NoPauses noPauses;
        for (int i = 0; i < 8; ++i) {
            EventLog log;
            log.Add(*MakeRecord("held " + std::to_string(i)));
            EXPECT_EQ(0, log.WriteSelf());
        }  // each destructor writes again: nothing is kept twice
        unsigned reason = 0;
        EXPECT_EQ(8u, EventLogPendingFiles::CountRecords(path.c_str(), &reason));
        EXPECT_EQ(static_cast<unsigned>(EventLogPendingFiles::kBusy), reason);
        unsigned reported = 0;
        EXPECT_EQ("8 event-log records wait to be written to " + path + ": " +
                      EventLogPendingFiles::ReasonText(EventLogPendingFiles::kBusy),
                  EventLogPendingFiles::WaitingLine(path.c_str(), reported));
        EXPECT_EQ("", EventLogPendingFiles::WaitingLine(path.c_str(), reported));  // said once
        EXPECT_EQ(0u, holder.Release());
    }
    {
        EventLog log;
        log.Add(*MakeRecord("after"));
        EXPECT_EQ(1, log.WriteSelf());
        EXPECT_EQ(11, log.GetEventList().GetCount());  // the list holds what the file holds
    }
    EXPECT_EQ(Concat({{"old 0", "old 1"}, Numbered("held ", 0, 8), {"after"}}), FileDescriptions(path));
    EXPECT_TRUE(EventLogPendingFiles::List(path.c_str()).empty());
}

// A write searches the folders for pending files only when the lock's companion says that
// some may have come since a write last took them all. Records kept after such a write, and a
// pending file that another program held open at one write, are still merged by the next
// write of the same process, which has searched before.
TEST(EventLogPending, WriteAfterAnEarlierSearchStillMergesWhatCameSince) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    Seed(path, {"old"});
    WriteOne("a");  // the companion now says: none since
    KeepPending(path, {"kept 0", "kept 1"});
    WriteOne("b");
    EXPECT_EQ(Texts({"old", "a", "kept 0", "kept 1", "b"}), FileDescriptions(path));

    KeepPending(path, {"held"});
    const std::vector<EventLogPendingFiles::Entry> entries = EventLogPendingFiles::List(path.c_str());
    ASSERT_EQ(1u, entries.size());
    {
        mendwell::UniqueFile holder(
            CreateFileA(entries[0].path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder);
        WriteOne("c");  // cannot read the held file: it stays for the next write
    }
    WriteOne("d");  // nothing was kept since the previous write
    EXPECT_EQ(Texts({"old", "a", "kept 0", "kept 1", "b", "c", "held", "d"}), FileDescriptions(path));
    EXPECT_TRUE(EventLogPendingFiles::List(path.c_str()).empty());
}

struct SignalCase {
    const char* label;
    bool record;         // the companion starts with a merge record
    unsigned recorded;   // the length the record holds
    unsigned length;     // the companion's length in all
    bool noneSince;      // what Length must say
};

// The companion's length and whether it is the one the last complete merge recorded, for
// companions shorter than, as long as and longer than one read of it takes: the length must
// be the file's whatever its size, and "none since" only for the recorded one.
TEST(EventLogPending, CompanionTellsItsLengthAndWhetherAnythingCameSince) {
    const SignalCase cases[] = {
        {"empty", false, 0, 0, false},
        {"shorter than a record", false, 0, 9, false},
        {"record only", true, 16, 16, true},
        {"one announcement since", true, 16, 17, false},
        {"just below one read", true, 4095, 4095, true},
        {"one read exactly", true, 4096, 4096, true},
        {"one read exactly, one since", true, 4095, 4096, false},
        {"just beyond one read", true, 4097, 4097, true},
        {"long, one since", true, 9000, 9001, false},
        {"long", true, 9001, 9001, true},
        {"no record, long", false, 0, 5000, false},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = TempPath("signal.lock");
        DeleteFileA(path.c_str());
        mendwell::UniqueFile companion(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(companion);
        if (c.record) EventLogPendingSignal::Merged(companion.get(), c.recorded);
        const std::string filler(c.length - (c.record ? 16 : 0), '\1');
        LARGE_INTEGER end = {};
        ASSERT_TRUE(SetFilePointerEx(companion.get(), end, nullptr, FILE_END));
        DWORD written = 0;
        if (!filler.empty()) {
            ASSERT_TRUE(WriteFile(companion.get(), filler.data(), static_cast<DWORD>(filler.size()), &written, nullptr));
        }
        bool noneSince = !c.noneSince;
        EXPECT_EQ(c.length, EventLogPendingSignal::Length(companion.get(), noneSince));
        EXPECT_EQ(c.noneSince, noneSince);
    }
    bool noneSince = true;
    EXPECT_EQ(0u, EventLogPendingSignal::Length(nullptr, noneSince));
    EXPECT_FALSE(noneSince);
}

// What a command that empties the log removes with it: the records that wait.
TEST(EventLogPending, RemoveAllTakesEveryPendingFileAndItsMark) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    Seed(path, {"old"});
    {
        RefusedMoves refused;
        for (int i = 0; i < 3; ++i) {
            EventLog log;
            log.Add(*MakeRecord("w" + std::to_string(i)));
            EXPECT_EQ(0, log.WriteSelf());
            Abandon(log);
        }
    }
    const std::vector<EventLogPendingFiles::Entry> pending = EventLogPendingFiles::List(path.c_str());
    ASSERT_EQ(3u, pending.size());
    EventLogPending::Mark(pending[0].path, EventLogFileState::Contents());
    EXPECT_EQ(3u, EventLogPendingFiles::RemoveAll(path.c_str()));
    EXPECT_TRUE(EventLogPendingFiles::List(path.c_str()).empty());
    EXPECT_FALSE(FileExists(EventLogPendingFiles::MarkPath(pending[0].path)));
    EXPECT_EQ(Texts({"old"}), FileDescriptions(path));
}

struct StopCase {
    const char* label;
    int step;          // where the writer stops
    bool kept;         // whether "a" records were kept before the stop
    bool mergeMoved;   // whether the merging write had replaced the file before it stopped
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.label; }

class PendingStops : public ::testing::TestWithParam<StopCase> {};

// A writer stopped (as by a kill) after each step of keeping records pending, or of merging
// them: afterwards nothing a returned call kept is lost and nothing is in the file twice.
TEST_P(PendingStops, NothingLostNothingDoubled) {
    const StopCase& c = GetParam();
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    Seed(path, {"old 0", "old 1"});
    const bool stopsKeeping = c.step <= EventLogPending::kNamed;
    {
        // "a1", "a2" go to a pending file: the file refuses the move.
        EventLog a;
        a.Add(*MakeRecord("a1"));
        a.Add(*MakeRecord("a2"));
        RefusedMoves refused;
        if (stopsKeeping) {
            StopWriteAt(a, c.step);
        } else {
            EXPECT_EQ(0, a.WriteSelf());
            Abandon(a);  // its destructor would merge at once
        }
    }
    EXPECT_EQ(c.kept ? 2u : 0u, EventLogPendingFiles::CountRecords(path.c_str()));
    if (!stopsKeeping) {
        // "b" merges the pending file and is stopped.
        EventLog b;
        b.Add(*MakeRecord("b"));
        StopWriteAt(b, c.step);
    }
    {
        EventLog c2;
        c2.Add(*MakeRecord("c"));
        EXPECT_EQ(1, c2.WriteSelf());
    }
    Texts expected = {"old 0", "old 1"};
    if (c.kept) expected.insert(expected.end(), {"a1", "a2"});
    if (c.mergeMoved) expected.push_back("b");
    expected.push_back("c");
    EXPECT_EQ(expected, FileDescriptions(path));
    EXPECT_TRUE(EventLogPendingFiles::List(path.c_str()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    EventLogPending, PendingStops,
    ::testing::Values(StopCase{"pending file whole under its temporary name", EventLogPending::kTemporaryWritten, false, false},
                      StopCase{"pending file named", EventLogPending::kNamed, true, false},
                      StopCase{"merge marked", EventLogPending::kMarked, true, false},
                      StopCase{"merge moved into place", EventLogPending::kMerged, true, true},
                      StopCase{"merged files removed", EventLogPending::kRemoved, true, true}));

namespace {

// Pending files and marks whose removal the folder refuses, in the two ways a folder does:
// the deletion fails, or (as Wine shows a folder that refuses removals) it reports success
// and leaves the file. Restores the call when it goes.
class PendingRemovalsRefused {
public:
    explicit PendingRemovalsRefused(bool sayYes)
        : m_delete(EventLogPending::s_deleteFile, sayYes ? &SayYes : &Refuse) {}

private:
    static BOOL WINAPI Refuse(LPCSTR) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    static BOOL WINAPI SayYes(LPCSTR) { return TRUE; }

    const mendwell::ScopedOverride<EventLogPending::DeleteFileFunction> m_delete;
};

}  // namespace

struct StayCase {
    const char* label;
    bool sayYes;      // the deletion reports success and leaves the file
    bool stopMarked;  // the second write is stopped once it has marked the pending file
};

void PrintTo(const StayCase& c, std::ostream* os) { *os << c.label; }

class MergedPendingFileStays : public ::testing::TestWithParam<StayCase> {};

// A pending file that was merged but cannot be removed stays merged however often the log is
// written meanwhile (also by a write stopped, as by a kill, once it has marked it), and when a
// later write searches the folders again (as the first write of every process does): its
// records are in the file once, and it goes once removals work again.
TEST_P(MergedPendingFileStays, ItsRecordsAreInTheFileOnce) {
    const StayCase& c = GetParam();
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    Seed(path, {"old"});
    KeepPending(path, {"kept"});
    {
        PendingRemovalsRefused refused(c.sayYes);
        WriteOne("a");  // merges "kept"; its pending file stays
        ASSERT_EQ(1u, EventLogPendingFiles::List(path.c_str()).size());
        if (c.stopMarked) {
            EventLog log;
            log.Add(*Fixed("b"));
            StopWriteAt(log, EventLogPending::kMarked);
        } else {
            WriteOne("b");
        }
        WriteOne("c");
        KeepPending(path, {"kept 2"});  // announced: the next write searches the folders
        WriteOne("d");
        EXPECT_EQ(2u, EventLogPendingFiles::List(path.c_str()).size());
    }
    WriteOne("e");
    Texts expected = {"old", "kept", "a"};
    if (!c.stopMarked) expected.push_back("b");
    expected.insert(expected.end(), {"c", "kept 2", "d", "e"});
    EXPECT_EQ(expected, FileDescriptions(path));
    EXPECT_TRUE(EventLogPendingFiles::List(path.c_str()).empty());
    EXPECT_EQ(Texts(), eventtest::FilesMatching(TempPath(""), "*.merged"));
}

INSTANTIATE_TEST_SUITE_P(EventLogPending, MergedPendingFileStays,
                         ::testing::Values(StayCase{"deletion refused", false, false},
                                           StayCase{"deletion says yes and leaves the file", true, false},
                                           StayCase{"deletion refused, a write stopped once marked", false, true},
                                           StayCase{"deletion says yes, a write stopped once marked", true, true}));

// A mark names every contents it was given, the first and those added since, and only whole
// entries count: one cut short by a crash is passed over, and an entry added after it is whole.
TEST(EventLogPending, MarkNamesEachWholeEntryItWasGiven) {
    const std::string pending = TempPath("events.dat.pending.0");
    const std::string mark = EventLogPendingFiles::MarkPath(pending);
    auto contents = [](ULONGLONG length, unsigned long long hash) {
        EventLogFileState::Contents made;
        made.length = length;
        made.hash = hash;
        return made;
    };
    const EventLogFileState::Contents first = contents(100, 0x1111), second = contents(200, 0x2222),
                                      third = contents(300, 0x3333), never = contents(100, 0x2222);
    EXPECT_FALSE(EventLogPending::MarkNames(pending, first)) << "no mark yet";
    EventLogPending::AddToMark(pending, first);  // a mark that was not there is made
    EXPECT_TRUE(EventLogPending::MarkNames(pending, first));
    EventLogPending::Mark(pending, second);  // a first mark replaces what was there
    EXPECT_FALSE(EventLogPending::MarkNames(pending, first));
    WriteFileBytes(mark, ReadFileBytes(mark) + std::string(7, 'x'));  // an entry cut short
    EventLogPending::AddToMark(pending, third);
    EXPECT_EQ(96u, ReadFileBytes(mark).size()) << "the added entry starts at the next whole slot";
    EXPECT_TRUE(EventLogPending::MarkNames(pending, second));
    EXPECT_TRUE(EventLogPending::MarkNames(pending, third));
    EXPECT_FALSE(EventLogPending::MarkNames(pending, never));
    std::string spoiled = ReadFileBytes(mark);
    spoiled[64 + 12] ^= 1;  // the third entry's length, no longer matching its check
    WriteFileBytes(mark, spoiled);
    EXPECT_FALSE(EventLogPending::MarkNames(pending, third));
    EXPECT_TRUE(EventLogPending::MarkNames(pending, second));
}

// ---------------------------------------------------------------------------------------
// A lock that another process holds

// A hung or hostile holder of the file's lock: a log made and written meanwhile returns within
// the bounds (a later one probes only briefly), its records wait, and they are in the file
// after the holder lets go and the next write happens.
TEST(EventLogFileLock, HolderInAnotherProcessCostsLittleAndLosesNothing) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    Seed(path, {"old"});
    {
        PeerHolder holder("lock", path);
        ASSERT_TRUE(holder.Holding());
        const DWORD start = GetTickCount();
        {
            EventLog log;
            EXPECT_EQ(0, log.GetEventList().GetCount());  // as for a busy file: merged at the write
            log.Add(*MakeRecord("first"));
            EXPECT_EQ(0, log.WriteSelf());
        }
        const DWORD first = GetTickCount() - start;
        {
            EventLog log;
            log.Add(*MakeRecord("second"));
        }
        const DWORD second = GetTickCount() - start - first;
        // One read bound and a few probes; the second log only probes.
        EXPECT_LT(first, static_cast<DWORD>(EventLogFileLock::kReadWaitMs + 1500)) << first;
        EXPECT_LT(second, static_cast<DWORD>(EventLogFileLock::kReadWaitMs)) << second;
        unsigned reason = 0;
        EXPECT_EQ(2u, EventLogPendingFiles::CountRecords(path.c_str(), &reason));
        EXPECT_EQ(static_cast<unsigned>(EventLogPendingFiles::kLockHeld), reason);
        EXPECT_EQ(0u, holder.Release());
    }
    {
        EventLog log;
        EXPECT_EQ(1, log.WriteSelf());
    }
    EXPECT_EQ(Texts({"old", "first", "second"}), FileDescriptions(path));
}

// ---------------------------------------------------------------------------------------
// Readers

namespace {

struct Reader {
    std::string path;
    volatile LONG stop = 0;
    int reads = 0;
    int failures = 0;
};

DWORD WINAPI ReadInALoop(LPVOID parameter) {
    Reader* reader = static_cast<Reader*>(parameter);
    while (!reader->stop) {
        std::string bytes;
        EventLogSnapshot snapshot;
        const EventLogSnapshot::Outcome outcome = snapshot.Read(reader->path.c_str(), bytes);
        if (outcome == EventLogSnapshot::kRead) {
            ++reader->reads;
        } else if (outcome != EventLogSnapshot::kMissing) {
            ++reader->failures;
        }
    }
    return 0;
}

}  // namespace

// A reader that copies the file in a loop, as the viewer does, never makes a write fail and
// never fails itself while one log after another writes.
TEST(EventLogReaders, ReaderInALoopNeverMakesAWriteFail) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    Reader reader{path};
    mendwell::UniqueHandle thread(CreateThread(nullptr, 0, &ReadInALoop, &reader, 0, nullptr));
    ASSERT_TRUE(thread);
    int failed = 0;
    for (int i = 0; i < 150; ++i) {
        EventLog log;
        log.Add(*MakeRecord("r" + std::to_string(i)));
        if (log.WriteSelf() != 1) ++failed;
    }
    InterlockedExchange(&reader.stop, 1);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), 30000));
    EXPECT_EQ(0, failed);
    EXPECT_EQ(0, reader.failures);
    EXPECT_GT(reader.reads, 0);
    EXPECT_EQ(Numbered("r", 0, 150), FileDescriptions(path));
    EXPECT_TRUE(EventLogPendingFiles::List(path.c_str()).empty());
}

// The copy waits for a writer holding the lock, up to its bound; it gives the file's bytes
// once the lock is free, and never changes them.
TEST(EventLogReaders, SnapshotWaitsForTheLockAndCopiesTheWholeFile) {
    const std::string path = TempPath("events.dat");
    Seed(path, {"one", "two"});
    const std::string before = ReadFileBytes(path);
    std::string bytes = "stale";
    {
        EventLogFileLock held(path.c_str(), EventLogFileLock::kWriteWaitMs);
        ASSERT_TRUE(held.Held());
        EventLogSnapshot snapshot;
        EXPECT_EQ(EventLogSnapshot::kBusy, snapshot.Read(path.c_str(), bytes, 30));
        EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), snapshot.Error());
        EXPECT_TRUE(bytes.empty());
    }
    EventLogSnapshot snapshot;
    EXPECT_EQ(EventLogSnapshot::kRead, snapshot.Read(path.c_str(), bytes));
    EXPECT_EQ(before, bytes);
    EXPECT_EQ(before, ReadFileBytes(path));
    EXPECT_EQ(EventLogSnapshot::kMissing, snapshot.Read(TempPath("none.dat").c_str(), bytes));
}

// ---------------------------------------------------------------------------------------
// The in-place rewrite

namespace {

std::string g_logFolder;  // where no new file may be made

HANDLE WINAPI CreateNothingNewBesideTheLog(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                           DWORD disposition, DWORD flags, HANDLE templateFile) {
    const std::string path = name;
    const bool exists = GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
    const bool inLogFolder = path.compare(0, g_logFolder.size(), g_logFolder) == 0 &&
                             path.find('\\', g_logFolder.size()) == std::string::npos;
    if (!exists && inLogFolder && disposition != OPEN_EXISTING) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

// The log's folder takes no new file (as C:\ for a standard user); the copy goes to a kept
// folder of the test's own.
class InPlaceOnly {
public:
    InPlaceOnly(const std::string& logFolder, const std::string& keptFolder) {
        g_logFolder = logFolder;
        EventLogPendingFiles::s_keptFolderOverride = keptFolder;
    }
    ~InPlaceOnly() { EventLogPendingFiles::s_keptFolderOverride.clear(); }

private:
    const mendwell::ScopedTableOverride<CFileOsCalls> m_files{
        &CFile::ExchangeOsCalls, mendwell::WithEntry(CFile::GetOsCalls(), &CFileOsCalls::createFile,
                                                     &CreateNothingNewBesideTheLog)};
};

}  // namespace

namespace {

// The bytes of a file of the five new records that RewriteWithTheNewGeneration writes.
std::string NewGenerationBytes() {
    Seed(TempPath("expected.dat"), Numbered("new ", 0, 5));
    return ReadFileBytes(TempPath("expected.dat"));
}

// A log that holds only the five new records writes them over the file, stopped after `step`
// (0: not stopped), as a crash there would stop it.
void RewriteWithTheNewGeneration(int step) {
    EventLog log;
    log.Clear();
    for (const std::string& text : Numbered("new ", 0, 5)) log.Add(*Fixed(text));
    if (step == 0) {
        EXPECT_EQ(1, log.WriteSelf());
    } else {
        StopWriteAt(log, step);
    }
}

}  // namespace

struct RewriteCase {
    const char* label;
    int step;       // 0: not stopped
    bool newAfter;  // whether the file holds the new contents once read again
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.label; }

class InPlaceRewrite : public ::testing::TestWithParam<RewriteCase> {};

// Stopped after any step of the in-place rewrite, the file reads as the old contents or the
// new ones, byte for byte, never a mix or a cut; the next read finishes an interrupted
// rewrite from its copy, and no copy is left.
TEST_P(InPlaceRewrite, FileHoldsTheOldOrTheNewContentsAfterAStop) {
    const RewriteCase& c = GetParam();
    const std::string path = TempPath("events.dat");
    const std::string kept = TempPath("kept\\");
    ASSERT_TRUE(CreateDirectoryA(kept.c_str(), nullptr));
    eventtest::PointLogsAt(path);
    Seed(path, Numbered("old ", 0, 40));
    const std::string oldBytes = ReadFileBytes(path);
    const std::string newBytes = NewGenerationBytes();
    InPlaceOnly inPlace(TempPath(""), kept);
    RewriteWithTheNewGeneration(c.step);
    const std::string copy = EventLogPendingFiles::RewriteCopyPath(path.c_str(), false);
    const std::string now = ReadFileBytes(path);
    EXPECT_TRUE(now == oldBytes || now == newBytes || (c.step == FileReplacement::kFileOverwritten && FileExists(copy)))
        << "a mix without a copy to finish it";
    EXPECT_EQ(c.newAfter ? Numbered("new ", 0, 5) : Numbered("old ", 0, 40), FileDescriptions(path));
    EXPECT_EQ(c.newAfter ? newBytes : oldBytes, ReadFileBytes(path));
    EXPECT_FALSE(FileExists(copy));
    EXPECT_TRUE(FileExists(path));
}

INSTANTIATE_TEST_SUITE_P(EventLogWrite, InPlaceRewrite,
                         ::testing::Values(RewriteCase{"not stopped", 0, true},
                                           RewriteCase{"copy written", FileReplacement::kFileOverwritten - 1, true},
                                           RewriteCase{"file overwritten, not cut", FileReplacement::kFileOverwritten, true},
                                           RewriteCase{"file cut", FileReplacement::kFileCut, true},
                                           RewriteCase{"copy removed", FileReplacement::kCopyRemoved, true}));

// A reader's copy of a file whose rewrite was stopped half-way (the file overwritten, not yet
// cut) is the rewrite's new contents, not the mix the file holds; it changes neither the file
// nor the copy. A copy that is not whole gives the file as it is.
TEST(EventLogReaders, SnapshotOfAFileWhoseRewriteWasCutShortIsTheNewContents) {
    const std::string path = TempPath("events.dat");
    const std::string kept = TempPath("kept\\");
    ASSERT_TRUE(CreateDirectoryA(kept.c_str(), nullptr));
    eventtest::PointLogsAt(path);
    Seed(path, Numbered("old ", 0, 40));
    const std::string newBytes = NewGenerationBytes();
    InPlaceOnly inPlace(TempPath(""), kept);
    RewriteWithTheNewGeneration(FileReplacement::kFileOverwritten);
    const std::string copy = EventLogPendingFiles::RewriteCopyPath(path.c_str(), false);
    const std::string copyBytes = ReadFileBytes(copy);
    const std::string mix = ReadFileBytes(path);
    ASSERT_NE(newBytes, mix);
    std::string bytes;
    EventLogSnapshot snapshot;
    EXPECT_EQ(EventLogSnapshot::kRead, snapshot.Read(path.c_str(), bytes));
    EXPECT_EQ(newBytes, bytes);
    EXPECT_EQ(mix, ReadFileBytes(path));
    EXPECT_EQ(copyBytes, ReadFileBytes(copy));

    // Cut at its end, the copy no longer proves itself whole: the file is read as it is.
    WriteFileBytes(copy, copyBytes.substr(0, copyBytes.size() - 1));
    EXPECT_EQ(EventLogSnapshot::kRead, snapshot.Read(path.c_str(), bytes));
    EXPECT_EQ(mix, bytes);
}

// A copy that is not whole (the writer ended while writing it) is dropped: the file keeps its
// previous contents.
TEST(EventLogWrite, CopyThatIsNotWholeIsDropped) {
    const std::string path = TempPath("events.dat");
    const std::string kept = TempPath("kept\\");
    ASSERT_TRUE(CreateDirectoryA(kept.c_str(), nullptr));
    eventtest::PointLogsAt(path);
    Seed(path, {"old"});
    const std::string oldBytes = ReadFileBytes(path);
    InPlaceOnly inPlace(TempPath(""), kept);
    const std::string copy = EventLogPendingFiles::RewriteCopyPath(path.c_str(), true);
    for (const std::string& junk : {std::string(), std::string("half a copy"), std::string(40, 'x')}) {
        SCOPED_TRACE(junk.size());
        WriteFileBytes(copy, junk);
        EXPECT_EQ(Texts({"old"}), FileDescriptions(path));
        EXPECT_EQ(oldBytes, ReadFileBytes(path));
        EXPECT_FALSE(FileExists(copy));
    }
}

// A whole copy of an interrupted rewrite belongs to the file it was made for: when that file
// is removed before the copy is finished over it, the copy goes too, and never comes back over
// a later file of the same name.
TEST(EventLogWrite, CopyOfARemovedFileIsNotFinishedOverALaterOne) {
    const std::string path = TempPath("events.dat");
    const std::string kept = TempPath("kept\\");
    ASSERT_TRUE(CreateDirectoryA(kept.c_str(), nullptr));
    eventtest::PointLogsAt(path);
    Seed(path, {"old"});
    KeptFolderOverride keptFolder;
    {
        InPlaceOnly inPlace(TempPath(""), kept);
        EventLog log;
        log.Add(*Fixed("interrupted"));
        StopWriteAt(log, FileReplacement::kCopyWritten);
    }
    keptFolder.Set(kept);  // the copy's place; new files may be made again
    const std::string copy = EventLogPendingFiles::RewriteCopyPath(path.c_str(), false);
    ASSERT_TRUE(FileExists(copy));
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    WriteOne("first");
    WriteOne("second");
    EXPECT_EQ(Texts({"first", "second"}), FileDescriptions(path));
    EXPECT_FALSE(FileExists(copy));
}

namespace {
BOOL WINAPI DeletionSaysYes(LPCSTR) { return TRUE; }
}  // namespace

// A finished rewrite's copy that its deletion leaves behind (held open elsewhere, or a
// deletion that reports success) is never finished over later contents: the records of a
// later write that made a new file beside the log stay.
TEST(EventLogWrite, CopyThatStaysAfterItsRewriteIsNeverFinishedAgain) {
    const std::string path = TempPath("events.dat");
    const std::string kept = TempPath("kept\\");
    ASSERT_TRUE(CreateDirectoryA(kept.c_str(), nullptr));
    eventtest::PointLogsAt(path);
    Seed(path, {"old"});
    KeptFolderOverride keptFolder;
    {
        const mendwell::ScopedOverride<FileReplacement::DeleteFileFunction> deletionSaysYes{
            FileReplacement::s_deleteFile, &DeletionSaysYes};
        {
            InPlaceOnly inPlace(TempPath(""), kept);
            WriteOne("in place");
        }
        keptFolder.Set(kept);
        WriteOne("beside");  // a new file beside the log replaces it
    }
    WriteOne("next");
    EXPECT_EQ(Texts({"old", "in place", "beside", "next"}), FileDescriptions(path));
}

// While a whole copy cannot be finished over the file (another program holds it), the file
// is neither read as the log nor written: the records wait, and the next write after the
// holder lets go finishes the rewrite first and then adds them after its records.
TEST(EventLogWrite, RecordsKeptWhileARewriteCannotBeFinishedFollowItsRecords) {
    const std::string path = TempPath("events.dat");
    const std::string kept = TempPath("kept\\");
    ASSERT_TRUE(CreateDirectoryA(kept.c_str(), nullptr));
    eventtest::PointLogsAt(path);
    Seed(path, {"old"});
    InPlaceOnly inPlace(TempPath(""), kept);
    {
        EventLog log;
        log.Add(*Fixed("new"));
        StopWriteAt(log, FileReplacement::kCopyWritten);
    }
    const std::string before = ReadFileBytes(path);
    {
        PeerHolder holder("hold", path);
        ASSERT_TRUE(holder.Holding());
        NoPauses noPauses;
        EventLog log;
        EXPECT_EQ(0, log.GetEventList().GetCount()) << "not read while the rewrite is unfinished";
        log.Add(*Fixed("waiting"));
        EXPECT_EQ(0, log.WriteSelf());
        Abandon(log);
        EXPECT_EQ(0u, holder.Release());
    }
    EXPECT_EQ(before, ReadFileBytes(path));
    {
        EventLog log;
        log.Add(*Fixed("after"));
        EXPECT_EQ(1, log.WriteSelf());
    }
    EXPECT_EQ(Texts({"old", "new", "waiting", "after"}), FileDescriptions(path));
}

// ---------------------------------------------------------------------------------------
// Left-overs and spellings

// "~mw" files that writers left when they were killed go at the next write, unless a process
// still holds one open or its maker still runs.
TEST(EventLogWritePlaces, LeftOversOfEndedWritersAreRemoved) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    const std::string ended1 = TempPath("~mwFFFFFFF00001");
    const std::string ended2 = TempPath("~mwFFFFFFF00002");
    const std::string heldOpen = TempPath("~mwFFFFFFF00003");
    char own[32];
    wsprintfA(own, "~mw%08lX0004", GetCurrentProcessId());
    const std::string running = TempPath(own);
    for (const std::string& name : {ended1, ended2, heldOpen, running}) WriteFileBytes(name, "left over");
    mendwell::UniqueFile holder(CreateFileA(heldOpen.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    {
        EventLog log;
        log.Add(*MakeRecord("x"));
        EXPECT_EQ(1, log.WriteSelf());
    }
    EXPECT_FALSE(FileExists(ended1));
    EXPECT_FALSE(FileExists(ended2));
    EXPECT_TRUE(FileExists(heldOpen));
    EXPECT_TRUE(FileExists(running));
    EXPECT_EQ(Texts({"x"}), FileDescriptions(path));
}

// The "~mw" files in `folder` (ending in a backslash).
Texts NewFilesIn(const std::string& folder) { return eventtest::FilesMatching(folder, "~mw*"); }

// Holds the new file that a refused move leaves (a second handle to the writer's own open
// file, without delete sharing), as a folder that refuses deletions for a while does.
HANDLE g_newFileHolder = INVALID_HANDLE_VALUE;
BOOL WINAPI MoveRefusedNewFileHeld(HANDLE file, LPCSTR, LPCSTR) {
    if (g_newFileHolder == INVALID_HANDLE_VALUE) {
        HANDLE self = GetCurrentProcess();
        if (!DuplicateHandle(self, file, self, &g_newFileHolder, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            g_newFileHolder = INVALID_HANDLE_VALUE;
        }
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// A new file that could not be removed when its write gave up (the folder refused it for a
// while) goes at a later write of the same process, although its maker still runs.
TEST(EventLogWritePlaces, NewFileWhoseRemovalWasRefusedGoesAtALaterWrite) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    Seed(path, {"old"});
    {
        NoPauses noPauses;
        const mendwell::ScopedOverride<FileReplacement::RenameFunction> refused(
            FileReplacement::s_renameFile, &MoveRefusedNewFileHeld);
        EventLog log;
        log.Add(*MakeRecord("kept"));
        EXPECT_EQ(0, log.WriteSelf());
        Abandon(log);
    }
    ASSERT_NE(INVALID_HANDLE_VALUE, g_newFileHolder);
    EXPECT_EQ(1u, NewFilesIn(TempPath("")).size());
    CloseHandle(g_newFileHolder);
    g_newFileHolder = INVALID_HANDLE_VALUE;
    {
        EventLog log;
        log.Add(*MakeRecord("next"));
        EXPECT_EQ(1, log.WriteSelf());
    }
    EXPECT_EQ(Texts(), NewFilesIn(TempPath("")));
    EXPECT_EQ(Texts({"old", "kept", "next"}), FileDescriptions(path));
}

// A folder that refuses removals for a while, as Wine shows it: the move of the new file is
// refused, and its deletion reports success but leaves the file (the removal happens at the
// file's close, where its failure is not reported). Restores both calls when it goes.
class RemovalsSilentlyRefused {
public:
    RemovalsSilentlyRefused()
        : m_move(FileReplacement::s_renameFile, &RefuseMove),
          m_delete(FileReplacement::s_deleteFile, &ClaimDeleted) {}

private:
    static BOOL WINAPI RefuseMove(HANDLE, LPCSTR, LPCSTR) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    static BOOL WINAPI ClaimDeleted(LPCSTR) { return TRUE; }

    const mendwell::ScopedOverride<FileReplacement::RenameFunction> m_move;
    const mendwell::ScopedOverride<FileReplacement::DeleteFileFunction> m_delete;
};

// A new file whose deletion said yes but left it is still this process's to remove: it goes
// at a later write, although its maker still runs (so no left-over search would take it).
TEST(EventLogWritePlaces, NewFileLeftByADeletionThatSaidYesGoesAtALaterWrite) {
    const std::string path = TempPath("events.dat");
    eventtest::PointLogsAt(path);
    Seed(path, {"old"});
    {
        NoPauses noPauses;
        RemovalsSilentlyRefused refused;
        EventLog log;
        log.Add(*MakeRecord("kept"));
        EXPECT_EQ(0, log.WriteSelf());
        Abandon(log);
    }
    ASSERT_EQ(2u, NewFilesIn(TempPath("")).size()) << "the write's new file and the pending file's";
    {
        EventLog log;
        log.Add(*MakeRecord("next"));
        EXPECT_EQ(1, log.WriteSelf());
    }
    EXPECT_EQ(Texts(), NewFilesIn(TempPath("")));
    EXPECT_EQ(Texts({"old", "kept", "next"}), FileDescriptions(path));
}

// A log whose location is changed to another spelling of the same file knows it as the file
// it read: the next write stores no record twice.
TEST(EventLogSharing, AnotherSpellingOfTheSameFileIsTheSameFile) {
    const std::string dir = TempPath("");
    ASSERT_TRUE(CreateDirectoryA((dir + "Sub").c_str(), nullptr));
    const std::string path = dir + "Sub\\Events.dat";
    eventtest::PointLogsAt(path);
    Seed(path, {"one", "two"});
    char shortName[MAX_PATH] = {};
    GetShortPathNameA(path.c_str(), shortName, MAX_PATH);
    std::string upper = path;
    CharUpperBuffA(&upper[0], static_cast<DWORD>(upper.size()));
    for (const std::string& spelling :
         {upper, dir + "sub/events.dat", dir + "Sub\\..\\Sub\\.\\Events.dat", std::string(shortName), std::string("Sub\\Events.dat")}) {
        SCOPED_TRACE(spelling);
        EventLog log;
        ASSERT_EQ(2, log.GetEventList().GetCount());
        CString other(spelling.c_str());
        log.EventLogLocation(other);
        EXPECT_EQ(1, log.WriteSelf());
        EXPECT_EQ(2, log.GetEventList().GetCount());
        EXPECT_EQ(Texts({"one", "two"}), FileDescriptions(path));
    }
}
