// What the stand-in keeps of each hand-over when the product's settings name an event-log
// file: a record in that file (made from an accepted problem) and an entry in the debug file,
// with no record lost when two agents hand over at once. Every file lies in the test case's
// own directory (its current directory, and the location set in its own HKEY_CURRENT_USER).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "EventLog.h"
#include "EventObject.h"
#include "Remedian.h"
#include "RegistryFaults.h"
#include "RemedianObserver.h"
#include "testsupport/Caller.h"
#include "testsupport/IsolatedMachineState.h"

namespace {

const char kContextKey[] = "Software\\Tarvel\\Mendwell\\Context_EventLog";

std::string LogPath() { return testsupport::IsolatedMachineState::TempDir() + "EventLog.dat"; }

void SetLocation(const std::string& path, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kContextKey, 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    const LONG rc = RegSetValueExA(key, "EventLog_Location", 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(path.c_str()),
                                   static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, rc);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Quiet(const RemedianHandOver*, void*) {}

// Hands over without printing lines (an observer that ignores them).
class Quietly {
public:
    Quietly() { RemedianSetObserver(&Quiet, nullptr); }
    ~Quietly() { RemedianSetObserver(nullptr, nullptr); }
};

TEST(KeptLogs, EachHandOverIsRecordedInTheEventLogAndTheDebugFile) {
    SetLocation(LogPath());
    Quietly quiet;
    {
        Remedian remedian;
        EXPECT_EQ(PROBLEMSTATE_ACCEPTED,
                  remedian.SolveProblem("Disk almost full", PROBLEMPRIORITY_NORMAL, nullptr));
        EXPECT_EQ(PROBLEMSTATE_REJECTED, remedian.SolveProblem("", PROBLEMPRIORITY_NORMAL, nullptr));
    }
    EventLog log;  // reads the file the stand-in wrote
    ASSERT_EQ(2, static_cast<int>(log.GetEventList().GetCount()));
    auto* first = static_cast<EventObject*>(log.GetEventList().GetHead());
    auto* second = static_cast<EventObject*>(log.GetEventList().GetTail());
    EXPECT_STREQ("Disk almost full", first->GetEventObjectDescription().GetString());
    EXPECT_STREQ("priority 1, accepted", first->GetMoreInfo().GetString());
    EXPECT_STREQ("priority 1, rejected", second->GetMoreInfo().GetString());
    EXPECT_FALSE(first->GetTimeDate().IsEmpty());
    const std::string problemId = first->GetAtomIDInfo().GetProblemID().GetID().GetString();
    EXPECT_EQ(0u, problemId.rfind("Problem:", 0)) << problemId;
    log.Clear();  // so that this log's destruction writes an empty file, not the records again

    const std::string debug = ReadText(testsupport::IsolatedMachineState::TempDir() + "DebugLog.txt");
    EXPECT_NE(std::string::npos,
              debug.find(" -> Remedian: " + problemId + " \"Disk almost full\" (priority 1, accepted)\r\n"))
        << debug;
}

// Two agents hand over at the same moment from their own threads: no record is lost, since the
// stand-in keeps one problem at a time (each problem reads the file when made and writes it
// when it goes).
TEST(KeptLogs, HandOversFromTwoThreadsAtOnceLoseNoRecord) {
    SetLocation(LogPath());
    Quietly quiet;
    const int kCallsPerThread = 50;
    std::atomic<int> ready{0};
    auto work = [&](int worker) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        for (int i = 0; i < kCallsPerThread; ++i) {
            const std::string text = "worker " + std::to_string(worker) + " call " + std::to_string(i);
            Remedian remedian;
            remedian.SolveProblem(text.c_str(), PROBLEMPRIORITY_NORMAL, nullptr);
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();

    EventLog log;
    ASSERT_EQ(2 * kCallsPerThread, static_cast<int>(log.GetEventList().GetCount()));
    std::set<std::string> texts;
    for (POSITION at = log.GetEventList().GetHeadPosition(); at;) {
        auto* record = static_cast<EventObject*>(log.GetEventList().GetNext(at));
        texts.insert(record->GetEventObjectDescription().GetString());
    }
    EXPECT_EQ(static_cast<size_t>(2 * kCallsPerThread), texts.size());
    log.Clear();
}

// With no event-log file named in the settings the stand-in keeps nothing: no value, key or
// file is made, and the debug file is not written.
TEST(KeptLogs, WithoutALocationNothingIsKept) {
    Quietly quiet;
    {
        Remedian remedian;
        remedian.SolveProblem("Disk almost full", PROBLEMPRIORITY_NORMAL, nullptr);
    }
    HKEY key = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel", 0, KEY_READ, &key));
    if (key) RegCloseKey(key);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES,
              GetFileAttributesA((testsupport::IsolatedMachineState::TempDir() + "DebugLog.txt").c_str()));
}

// A settings key that the registry refuses to open counts as no location: the hand-over is
// answered, and nothing is kept or made.
TEST(KeptLogs, ALocationKeyThatCannotBeOpenedKeepsNothing) {
    SetLocation(LogPath());
    Quietly quiet;
    RegistryFaults faults;
    faults.Fail(RegistryFaults::kOpenKey, kContextKey, ERROR_ACCESS_DENIED);
    {
        Remedian remedian;
        EXPECT_EQ(PROBLEMSTATE_ACCEPTED,
                  remedian.SolveProblem("Disk almost full", PROBLEMPRIORITY_NORMAL, nullptr));
    }
    EXPECT_EQ(1, faults.failed(RegistryFaults::kOpenKey));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(LogPath().c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES,
              GetFileAttributesA((testsupport::IsolatedMachineState::TempDir() + "DebugLog.txt").c_str()));
}

}  // namespace
