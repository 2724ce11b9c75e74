// The engine on the wall clock, where the timing itself is the point: periods of one and two
// seconds, and stop requests from another thread. Lateness bounds are loose (a loaded machine
// may be slow); the bound on earliness is exact: no hand-over before its due second.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "HandOverRecorder.h"
#include "Scheduler.h"
#include "SchedulerKeys.h"

namespace {

using schedtest::StoredDate;
using schedtest::WriteStoredEvent;

const long long kSlack = 750;  // ms a hand-over may come late on a loaded machine

std::uint32_t NowPlus(long long seconds) {
    return static_cast<std::uint32_t>(CTime::GetCurrentTime().GetTime() + seconds);
}

// The two long waits that a stop or a newly written event must cut short.
struct LongWait {
    const char* name;
    bool withEvent;  // an event due in an hour; otherwise an idle pause of an hour
};
const LongWait kLongWaits[] = {{"waiting for an event due in an hour", true},
                               {"idling for an hour", false}};

// Starts the case's registry afresh for `wait`: event "1" (with `statement`) due in an hour
// where the wait has one, and a "Setting" of an hour.
void PrepareLongWait(const LongWait& wait, const char* statement) {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
    if (wait.withEvent) WriteStoredEvent("1", {"d", NowPlus(3600), 0, statement, 60, 0});
    schedtest::SetSetting(3600);
}

struct Seen {
    long long dueMs;  // the stored next run that made the event due
    long long atMs;   // when the hand-over came
};

TEST(SchedulerRealTime, OneSecondPeriodRunsEverySecondOnTime) {
    WriteStoredEvent("1", {"d", NowPlus(1), 0, "every second", 1, 0});
    Scheduler engine;
    HandOverRecorder recorder;
    std::vector<Seen> seen;
    recorder.onHandOver = [&](const HandOverRecorder::HandOver& h) {
        // The event is written back after the hand-over: the key still holds its due time.
        seen.push_back({StoredDate("1", "Next Schedule Date") * 1000LL, h.fileTimeMs});
        if (seen.size() == 4) engine.RequestStop();
    };
    EXPECT_EQ(0, engine.InitScheduler());

    ASSERT_EQ(4u, seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(seen[i].atMs, seen[i].dueMs) << "handed over before it was due";
        EXPECT_LT(seen[i].atMs, seen[i].dueMs + kSlack);
        if (i > 0) {
            EXPECT_EQ(1000, seen[i].dueMs - seen[i - 1].dueMs);
        }
    }
    // Written back after the last run: ran in its due second, due again one second later.
    const std::uint32_t last = StoredDate("1", "Last Schedule Date");
    EXPECT_EQ(seen.back().dueMs, last * 1000LL);
    EXPECT_EQ(last + 1, StoredDate("1", "Next Schedule Date"));
}

TEST(SchedulerRealTime, PeriodsOfOneAndTwoSecondsSideBySide) {
    WriteStoredEvent("1", {"d", NowPlus(1), 0, "one", 1, 0});
    WriteStoredEvent("2", {"d", NowPlus(1), 0, "two", 2, 0});
    Scheduler engine;
    HandOverRecorder recorder;
    std::map<std::string, std::vector<Seen>> seen;
    recorder.onHandOver = [&](const HandOverRecorder::HandOver& h) {
        const char* key = h.statement == "one" ? "1" : "2";
        seen[h.statement].push_back({StoredDate(key, "Next Schedule Date") * 1000LL, h.fileTimeMs});
        if (seen["one"].size() == 5) engine.RequestStop();
    };
    EXPECT_EQ(0, engine.InitScheduler());

    ASSERT_EQ(5u, seen["one"].size());
    ASSERT_GE(seen["two"].size(), 2u);
    ASSERT_LE(seen["two"].size(), 3u);
    for (const auto& entry : seen) {
        SCOPED_TRACE(entry.first);
        const long long period = entry.first == "one" ? 1000 : 2000;
        for (size_t i = 0; i < entry.second.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_GE(entry.second[i].atMs, entry.second[i].dueMs) << "handed over early";
            EXPECT_LT(entry.second[i].atMs, entry.second[i].dueMs + kSlack);
            if (i > 0) {
                EXPECT_EQ(period, entry.second[i].dueMs - entry.second[i - 1].dueMs);
            }
        }
    }
}

TEST(SchedulerRealTime, StopFromAnotherThreadEndsAnyWaitAtOnce) {
    for (const LongWait& row : kLongWaits) {
        SCOPED_TRACE(row.name);
        PrepareLongWait(row, "p");
        Scheduler engine;
        HandOverRecorder recorder;
        const ULONGLONG start = GetTickCount64();
        std::thread stopper([&] {
            Sleep(300);
            engine.RequestStop();
        });
        const int result = engine.InitScheduler();
        const long long elapsed = static_cast<long long>(GetTickCount64() - start);
        stopper.join();
        EXPECT_EQ(0, result);
        EXPECT_GE(elapsed, 250);  // it did wait
        EXPECT_LT(elapsed, 300 + kSlack);
        EXPECT_EQ(0u, recorder.Count());
    }
}

// An event written by an editor while the engine waits for an event due in an hour, or while
// it idles at a "Setting" of an hour, runs in its own due second.
TEST(SchedulerRealTime, EventWrittenDuringALongWaitRunsOnTime) {
    for (const LongWait& row : kLongWaits) {
        SCOPED_TRACE(row.name);
        PrepareLongWait(row, "far");
        Scheduler engine;
        HandOverRecorder recorder;
        std::vector<Seen> seen;
        std::vector<std::string> statements;
        std::atomic<bool> handedOver(false);
        recorder.onHandOver = [&](const HandOverRecorder::HandOver& h) {
            seen.push_back({StoredDate("2", "Next Schedule Date") * 1000LL, h.fileTimeMs});
            statements.push_back(h.statement);
            handedOver = true;
            engine.RequestStop();
        };
        std::thread editor([&] {
            Sleep(300);  // the engine waits by now
            WriteStoredEvent("2", {"d", NowPlus(1), 0, "written during the wait", 60, 0});
        });
        const ULONGLONG start = GetTickCount64();
        std::thread safety([&] {
            // Should the edit go unseen, end the engine after 5 s instead of an hour.
            while (GetTickCount64() - start < 5000 && !handedOver) Sleep(50);
            engine.RequestStop();
        });
        EXPECT_EQ(0, engine.InitScheduler());
        editor.join();
        safety.join();
        ASSERT_EQ((std::vector<std::string>{"written during the wait"}), statements);
        EXPECT_GE(seen[0].atMs, seen[0].dueMs) << "handed over before it was due";
        EXPECT_LT(seen[0].atMs, seen[0].dueMs + kSlack);
    }
}

}  // namespace
