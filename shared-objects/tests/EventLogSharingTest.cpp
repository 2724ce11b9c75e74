// Several logs on one file, in this process and in others: no log loses another's records.

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "EventFileBytes.h"
#include "EventLog.h"
#include "eventlog/EventLogFileLock.h"
#include "mendwell/UniqueHandle.h"
#include "testsupport/Caller.h"
#include "testsupport/ChildProcess.h"

using eventtest::Descriptions;
using eventtest::FileDescriptions;
using eventtest::Join;
using eventtest::MakeRecord;
using eventtest::ReadFileBytes;
using eventtest::Records;
using eventtest::TempPath;
using eventtest::WriteFileBytes;

namespace {

struct LogFile {
    explicit LogFile(const char* name) : path(TempPath(name)) { eventtest::PointLogsAt(path); }
    std::string path;
};

std::vector<std::string> Strings(std::initializer_list<const char*> texts) {
    return std::vector<std::string>(texts.begin(), texts.end());
}

using eventtest::StartPeer;
const auto& WaitForExit = eventtest::WaitForPeer;

}  // namespace

// ---------------------------------------------------------------------------------------
// Two logs in one process

struct OrderCase {
    const char* label;
    bool firstWritesFirst;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.label; }

class TwoLogsInOneProcess : public ::testing::TestWithParam<OrderCase> {};

// Both logs read the same file and each adds records of its own; whichever writes first, the
// file ends with the file's records, then the first writer's, then the second's.
TEST_P(TwoLogsInOneProcess, BothLogsRecordsAreKeptInWritingOrder) {
    LogFile file("events.dat");
    WriteFileBytes(file.path, Join(eventtest::TwoRecordFile()));
    EventLog* first = new EventLog;
    EventLog* second = new EventLog;
    ASSERT_EQ(2, first->GetEventList().GetCount());
    ASSERT_EQ(2, second->GetEventList().GetCount());
    first->Add(*MakeRecord("first a"));
    first->Add(*MakeRecord("first b"));
    second->Add(*MakeRecord("second a"));
    if (GetParam().firstWritesFirst) {
        delete first;
        delete second;
    } else {
        delete second;
        delete first;
    }
    std::vector<std::string> read = FileDescriptions(file.path);
    ASSERT_EQ(5u, read.size());
    EXPECT_EQ("Disk full", read[0]);
    EXPECT_EQ("Second", read[1]);
    const std::vector<std::string> firstThen = Strings({"first a", "first b", "second a"});
    const std::vector<std::string> secondThen = Strings({"second a", "first a", "first b"});
    EXPECT_EQ(GetParam().firstWritesFirst ? firstThen : secondThen,
              std::vector<std::string>(read.begin() + 2, read.end()));
}

INSTANTIATE_TEST_SUITE_P(EventLogSharing, TwoLogsInOneProcess,
                         ::testing::Values(OrderCase{"first log writes first", true},
                                           OrderCase{"second log writes first", false}));

// A log that writes again adds only what it added since its last write, and afterwards holds
// what the file holds, the other log's records included.
TEST(EventLogSharing, RepeatedWritesAddOnlyWhatIsNewAndTheListFollowsTheFile) {
    LogFile file("events.dat");
    EventLog a;
    EventLog b;
    a.Add(*MakeRecord("a1"));
    EXPECT_EQ(1, a.WriteSelf());
    b.Add(*MakeRecord("b1"));
    EXPECT_EQ(1, b.WriteSelf());
    EXPECT_EQ(Strings({"a1", "b1"}), Descriptions(b.GetEventList()));
    a.Add(*MakeRecord("a2"));
    EXPECT_EQ(1, a.WriteSelf());
    EXPECT_EQ(Strings({"a1", "b1", "a2"}), Descriptions(a.GetEventList()));
    EXPECT_EQ(1, a.WriteSelf());  // nothing new: the file stays as it is
    EXPECT_EQ(1, b.WriteSelf());
    EXPECT_EQ(Strings({"a1", "b1", "a2"}), FileDescriptions(file.path));
    EXPECT_EQ(Strings({"a1", "b1", "a2"}), Descriptions(b.GetEventList()));
}

// A list that its caller changed between writes: the file's records taken out, moved or
// given again through Add. A record given again counts as added (it is written once more); a
// file record moved elsewhere in the list makes the write read the file again, so nothing of
// it is lost or doubled; one taken out stays in the file.
TEST(EventLogSharing, AListChangedByItsCallerIsWrittenAsTheFileAndItsAdditions) {
    struct Case {
        const char* label;
        void (*change)(EventLog& log);
        std::vector<std::string> file;
    };
    const Case cases[] = {
        {"the last file record given again",
         [](EventLog& log) { log.Add(*static_cast<EventObject*>(log.GetEventList().RemoveTail())); },
         Strings({"one", "two", "three", "three"})},
        {"the first file record given again",
         [](EventLog& log) { log.Add(*static_cast<EventObject*>(log.GetEventList().RemoveHead())); },
         Strings({"one", "two", "three", "one"})},
        {"the first file record moved to the tail",
         [](EventLog& log) { log.GetEventList().AddTail(log.GetEventList().RemoveHead()); },
         Strings({"one", "two", "three"})},
        {"a file record taken out, one added",
         [](EventLog& log) {
             delete static_cast<EventObject*>(log.GetEventList().RemoveHead());
             log.Add(*MakeRecord("four"));
         },
         Strings({"one", "two", "three", "four"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogFile file("events.dat");
        {
            EventLog seed;
            seed.Clear();
            for (const char* text : {"one", "two", "three"}) seed.Add(*MakeRecord(text));
            ASSERT_EQ(1, seed.WriteSelf());
        }
        EventLog log;
        ASSERT_EQ(3, log.GetEventList().GetCount());
        c.change(log);
        EXPECT_EQ(1, log.WriteSelf());
        EXPECT_EQ(c.file, FileDescriptions(file.path));
        EXPECT_EQ(c.file, Descriptions(log.GetEventList()));
        EXPECT_EQ(1, log.WriteSelf());  // nothing new since
        EXPECT_EQ(c.file, FileDescriptions(file.path));
    }
}

// Clear: at its next write the file holds only what this log added after the Clear, even
// when another log wrote in between; the other log's later additions come after it.
TEST(EventLogSharing, ClearLeavesTheFileWithWhatThisLogAddsAfterwards) {
    LogFile file("events.dat");
    WriteFileBytes(file.path, Join(eventtest::TwoRecordFile()));
    EventLog clearing;
    EventLog other;
    other.Add(*MakeRecord("other 1"));
    EXPECT_EQ(1, other.WriteSelf());
    clearing.Clear();
    clearing.Add(*MakeRecord("after the clear"));
    EXPECT_EQ(1, clearing.WriteSelf());
    EXPECT_EQ(Strings({"after the clear"}), FileDescriptions(file.path));
    other.Add(*MakeRecord("other 2"));
    EXPECT_EQ(1, other.WriteSelf());
    EXPECT_EQ(Strings({"after the clear", "other 2"}), FileDescriptions(file.path));
    EXPECT_EQ(1, clearing.WriteSelf());  // the Clear is done with: nothing is dropped again
    EXPECT_EQ(Strings({"after the clear", "other 2"}), FileDescriptions(file.path));
}

// The trim applies to what the merge gives: 1,000 records stay, 1,001 become the newest 300.
TEST(EventLogSharing, TrimAppliesToTheMergedRecords) {
    LogFile file("events.dat");
    {
        EventLog seed;
        for (int i = 0; i < 999; ++i) seed.Add(*MakeRecord("file " + std::to_string(i)));
    }
    EventLog a;
    EventLog b;
    a.Add(*MakeRecord("a"));
    EXPECT_EQ(1, a.WriteSelf());
    EXPECT_EQ(1000, a.GetEventList().GetCount());
    b.Add(*MakeRecord("b"));
    EXPECT_EQ(1, b.WriteSelf());
    std::vector<std::string> inMemory = Descriptions(b.GetEventList());
    ASSERT_EQ(300u, inMemory.size());
    EXPECT_EQ("file 701", inMemory.front());
    EXPECT_EQ("a", inMemory[298]);
    EXPECT_EQ("b", inMemory[299]);
    EXPECT_EQ(inMemory, FileDescriptions(file.path));
}

// ---------------------------------------------------------------------------------------
// Other processes

// A log made while another process holds the file open starts empty; it does not write while
// the file is held, and once the file is free its write keeps every record it did not see.
TEST(EventLogSharing, LogMadeWhileAnotherProcessHoldsTheFileMergesLater) {
    LogFile file("events.dat");
    {
        EventLog seed;
        for (int i = 0; i < 300; ++i) seed.Add(*MakeRecord("old " + std::to_string(i)));
    }
    const std::string suffix = std::to_string(GetCurrentProcessId());
    const std::string readyName = "Local\\MendwellPeerReady" + suffix;
    const std::string releaseName = "Local\\MendwellPeerRelease" + suffix;
    mendwell::UniqueHandle ready(CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
    mendwell::UniqueHandle release(CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str()));
    ASSERT_TRUE(ready && release);
    mendwell::UniqueHandle peer = StartPeer("hold \"" + file.path + "\" " + readyName + " " + releaseName);
    ASSERT_TRUE(peer);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready.get(), 30000));

    EventLog* log = new EventLog;
    EXPECT_EQ(0, log->GetEventList().GetCount());
    log->Add(*MakeRecord("made while held"));
    EXPECT_EQ(0, log->WriteSelf());  // held: nothing written, nothing lost
    EXPECT_EQ(1, log->GetEventList().GetCount());

    SetEvent(release.get());
    EXPECT_EQ(0u, WaitForExit(peer, 30000));
    delete log;
    std::vector<std::string> read = FileDescriptions(file.path);
    ASSERT_EQ(301u, read.size());
    EXPECT_EQ("old 0", read.front());
    EXPECT_EQ("old 299", read[299]);
    EXPECT_EQ("made while held", read.back());
}

namespace {

// The numbers of `tag`'s records in `texts`, in file order.
std::vector<int> NumbersOf(const std::vector<std::string>& texts, const std::string& tag) {
    std::vector<int> numbers;
    for (const std::string& text : texts) {
        if (text.compare(0, tag.size() + 1, tag + "-") == 0) numbers.push_back(std::stoi(text.substr(tag.size() + 1)));
    }
    return numbers;
}

struct PeerCase {
    int count;  // records each process adds
    int step;   // records a log adds before it writes
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.count << " records in steps of " << c.step; }

}  // namespace

class TwoProcesses : public ::testing::TestWithParam<PeerCase> {};

// Two processes add records in small steps, each step a log of its own that reads the file
// and writes it back. Every record is still there at the end, up to the trim: a trim drops
// only the oldest, so each writer's records in the file are one unbroken run that ends with
// its last record, and with no more than 1,000 records in all, nothing is dropped at all.
TEST_P(TwoProcesses, EveryRecordOfBothIsKeptUpToTheTrim) {
    LogFile file("events.dat");
    const PeerCase c = GetParam();
    const std::string arguments = " " + std::to_string(c.count) + " " + std::to_string(c.step);
    mendwell::UniqueHandle left = StartPeer("write \"" + file.path + "\" L" + arguments);
    mendwell::UniqueHandle right = StartPeer("write \"" + file.path + "\" R" + arguments);
    EXPECT_EQ(0u, WaitForExit(left, 120000));
    EXPECT_EQ(0u, WaitForExit(right, 120000));

    const std::vector<std::string> read = FileDescriptions(file.path);
    const std::vector<int> l = NumbersOf(read, "L");
    const std::vector<int> r = NumbersOf(read, "R");
    EXPECT_EQ(read.size(), l.size() + r.size());
    for (const std::vector<int>* run : {&l, &r}) {
        SCOPED_TRACE(run == &l ? "L" : "R");
        if (run->empty()) continue;  // all trimmed away: the other wrote 300 and more after it
        EXPECT_EQ(c.count - 1, run->back());
        for (size_t i = 1; i < run->size(); ++i) ASSERT_EQ((*run)[i - 1] + 1, (*run)[i]) << "a record lost";
    }
    if (2 * c.count <= EventLog::kTrimThreshold) {
        EXPECT_EQ(static_cast<size_t>(c.count), l.size());
        EXPECT_EQ(static_cast<size_t>(c.count), r.size());
    } else {
        EXPECT_GE(read.size(), static_cast<size_t>(EventObject_List::kTrimTarget));
        EXPECT_LE(read.size(), static_cast<size_t>(EventLog::kTrimThreshold));
        EXPECT_FALSE(l.empty() && r.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(EventLogSharing, TwoProcesses,
                         ::testing::Values(PeerCase{500, 10}, PeerCase{1000, 10}));

// ---------------------------------------------------------------------------------------
// The lock's name

// Every spelling of one path gives one name; other paths give others; any length of path
// gives a valid name.
TEST(EventLogFileLock, OneNamePerFileWhateverItsSpelling) {
    const std::string dir = TempPath("");
    ASSERT_TRUE(CreateDirectoryA((dir + "Sub Folder").c_str(), nullptr));
    WriteFileBytes(dir + "Sub Folder\\Events.dat", "");
    const std::wstring name = EventLogFileLock::NameFor((dir + "Sub Folder\\Events.dat").c_str());
    std::string upper = dir + "SUB FOLDER\\EVENTS.DAT";
    std::string slashes = dir + "sub folder/events.DAT";
    std::string dotted = dir + "Sub Folder\\..\\Sub Folder\\.\\Events.dat";
    char shortName[MAX_PATH] = {};
    GetShortPathNameA((dir + "Sub Folder\\Events.dat").c_str(), shortName, MAX_PATH);
    const char* relative = "Sub Folder\\Events.dat";  // the test's directory is the current one
    for (const std::string& spelling : {upper, slashes, dotted, std::string(shortName), std::string(relative)}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(name, EventLogFileLock::NameFor(spelling.c_str()));
    }
    EXPECT_NE(name, EventLogFileLock::NameFor((dir + "Sub Folder\\Events2.dat").c_str()));
    EXPECT_NE(name, EventLogFileLock::NameFor((dir + "Events.dat").c_str()));
    const std::wstring longest = EventLogFileLock::NameFor((dir + std::string(400, 'x')).c_str());
    EXPECT_EQ(name.size(), longest.size());
    EXPECT_EQ(std::wstring::npos, longest.find(L'\\'));
    EXPECT_EQ(0u, name.find(L"Mendwell.EventLog."));
}

namespace {

struct LockProbe {
    std::string path;
    bool got;
};

// Mutexes belong to threads: the probe asks from a thread of its own.
DWORD WINAPI ProbeLock(LPVOID parameter) {
    LockProbe* probe = static_cast<LockProbe*>(parameter);
    EventLogFileLock lock(probe->path.c_str(), 50);
    probe->got = lock.Held();
    return 0;
}

}  // namespace

// A second holder of one file's lock waits; the lock of another file does not.
TEST(EventLogFileLock, ExcludesOnlyTheSameFile) {
    const std::string path = TempPath("locked.dat");
    EventLogFileLock held(path.c_str(), EventLogFileLock::kWriteWaitMs);
    ASSERT_TRUE(held.Held());
    LockProbe same{TempPath("LOCKED.DAT"), true}, other{TempPath("other.dat"), false};
    for (LockProbe* p : {&same, &other}) {
        mendwell::UniqueHandle thread(CreateThread(nullptr, 0, &ProbeLock, p, 0, nullptr));
        ASSERT_TRUE(thread);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), 5000));
    }
    EXPECT_FALSE(same.got);
    EXPECT_TRUE(other.got);
}
