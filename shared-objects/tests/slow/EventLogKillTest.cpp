// Writers killed at random moments (TerminateProcess after a random delay) while they rewrite
// the file in place, keep records in pending files, or merge them. After each kill the file
// reads as one whole generation (the old records, then a run of the writer's records in
// order, nothing else), and after the next write every record the writer was told was kept
// is in the file once, in order.

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EventFileBytes.h"
#include "EventLog.h"
#include "EventObject.h"
#include "eventlog/EventLogPendingFiles.h"
#include "eventlog/FileReplacement.h"

using eventtest::FileDescriptions;
using eventtest::TempPath;

namespace {

// The rounds per kind of write, and the random delay before each kill (from the peer's
// start: a Wine process takes some tens of milliseconds to reach its first write).
const int kRounds = 16;
const DWORD kShortestDelayMs = 40;
const DWORD kLongestDelayMs = 400;

struct KillCase {
    const char* mode;  // as eventlog_peer keep takes it
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.mode; }

class EventLogKill : public ::testing::TestWithParam<KillCase> {};

// The numbers of the records that the writer's returned calls reported kept.
std::vector<int> ReportedKept(const std::string& report) {
    std::ifstream in(report);
    std::vector<int> kept;
    int n = 0;
    int result = 0;
    while (in >> n >> result) {
        if (result == 0 || result == 1) kept.push_back(n);
    }
    return kept;
}

std::vector<std::string> Names(const std::string& folder, const char* pattern) {
    return eventtest::FilesMatching(folder, pattern);
}

// Whether `texts` are `old` followed by "<tag>-0000", "<tag>-0001", ... up to some number,
// nothing missing, doubled or out of order; the count of the tag's records in `count`.
bool OneGeneration(const std::vector<std::string>& texts, const std::vector<std::string>& old, const std::string& tag,
                   int& count) {
    if (texts.size() < old.size() || !std::equal(old.begin(), old.end(), texts.begin())) return false;
    count = 0;
    for (size_t i = old.size(); i < texts.size(); ++i, ++count) {
        char expected[64];
        wsprintfA(expected, "%s-%04d", tag.c_str(), count);
        if (texts[i] != expected) return false;
    }
    return true;
}

// A clock a minute further on at every reading: each write looks for left-overs again.
ULONGLONG WINAPI AMinuteLaterEachTime() {
    static ULONGLONG s_now = 0;
    return s_now += 60000;
}

}  // namespace

TEST_P(EventLogKill, AKilledWriterLeavesOneWholeGenerationAndLosesNothingItReportedKept) {
    const std::string mode = GetParam().mode;
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<DWORD> delay(kShortestDelayMs, kLongestDelayMs);
    // Old records of some size, so that a rewrite of the file takes long enough for kills to
    // land inside it.
    std::vector<std::string> old;
    for (int i = 0; i < 40; ++i) old.push_back("old " + std::to_string(i));
    const mendwell::ScopedOverride<FileReplacement::TickFunction> ticks(FileReplacement::s_ticks,
                                                                        &AMinuteLaterEachTime);
    int roundsThatWrote = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string folder = TempPath(("round-" + std::to_string(round) + "\\").c_str());
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        const std::string kept = folder + "kept\\";
        ASSERT_TRUE(CreateDirectoryA(kept.c_str(), nullptr));
        EventLogPendingFiles::s_keptFolderOverride = kept;
        const std::string path = folder + "events.dat";
        const std::string report = folder + "report.txt";
        eventtest::PointLogsAt(path);
        {
            EventLog seed;
            for (const std::string& text : old) {
                EventObject* record = eventtest::MakeRecord(text);
                record->SetMoreInfo(std::string(8000, 'o').c_str());
                seed.Add(*record);
            }
            ASSERT_EQ(1, seed.WriteSelf());
        }
        const std::string tag = "w" + std::to_string(round);
        mendwell::UniqueHandle peer = eventtest::StartPeer("keep \"" + path + "\" " + tag + " " + mode + " \"" +
                                                           kept.substr(0, kept.size() - 1) + "\" \"" + report + "\"");
        ASSERT_TRUE(peer);
        // The delay counts from the writer's start of work (its report file made), not from
        // its process's start, which takes a varying part of a second on a busy machine.
        for (int waited = 0; waited < 10000 && !eventtest::FileExists(report); waited += 5) {
            ASSERT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(peer.get(), 5))
                << "the writer ended before it began";
        }
        const DWORD wait = delay(random);
        ASSERT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(peer.get(), wait)) << "the writer ended by itself";
        TerminateProcess(peer.get(), 9);
        WaitForSingleObject(peer.get(), 10000);
        peer.reset();
        const std::vector<int> reported = ReportedKept(report);
        if (!reported.empty()) ++roundsThatWrote;

        // The file as the next reader finds it (finishing an interrupted rewrite first).
        int inFile = 0;
        const std::vector<std::string> afterKill = FileDescriptions(path);
        EXPECT_TRUE(OneGeneration(afterKill, old, tag, inFile)) << ::testing::PrintToString(afterKill);
        EXPECT_EQ(std::vector<std::string>{}, Names(folder, "events.dat.unreadable*"));

        // The next write merges what waits: every reported record once, in order; at most the
        // one whose call the kill cut short besides.
        {
            EventLog next;
            EXPECT_EQ(1, next.WriteSelf());
        }
        const std::vector<std::string> afterWrite = FileDescriptions(path);
        int written = 0;
        EXPECT_TRUE(OneGeneration(afterWrite, old, tag, written)) << ::testing::PrintToString(afterWrite);
        EXPECT_GE(written, static_cast<int>(reported.size()));
        EXPECT_LE(written, static_cast<int>(reported.size()) + 1);
        EXPECT_EQ(0u, EventLogPendingFiles::CountRecords(path.c_str()));
        EXPECT_EQ(std::vector<std::string>{}, Names(folder, "~mw*"));
        EventLogPendingFiles::s_keptFolderOverride.clear();
    }
    // Most kills must have come after the writer's first writes, or the loop tested little.
    EXPECT_GE(roundsThatWrote, kRounds / 2);
}

INSTANTIATE_TEST_SUITE_P(Writes, EventLogKill,
                         ::testing::Values(KillCase{"inplace"}, KillCase{"pending"}, KillCase{"merge"}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.mode); });
