// The engine on a fake clock: hours, days and years pass in no time, and every wait and pause
// the engine asks for is recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <future>
#include <cstdint>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "HandOverRecorder.h"
#include "Scheduler.h"
#include "SchedulerKeys.h"

namespace {

using schedtest::StoredDate;
using schedtest::StoredDword;
using schedtest::StoredEvent;
using schedtest::WriteStoredEvent;

const __time64_t k2023 = 1700000000;    // 2023-11-14 22:13:20 UTC
const __time64_t k2040 = 2208988800LL;  // 2040-01-01 00:00:00 UTC
const __time64_t kDay = 86400;

std::uint32_t U32(__time64_t t) { return static_cast<std::uint32_t>(t); }

std::vector<__time64_t> Offsets(const std::vector<__time64_t>& times, __time64_t start) {
    std::vector<__time64_t> offsets;
    for (__time64_t t : times) offsets.push_back(t - start);
    return offsets;
}

// One engine on a fake clock, with every hand-over recorded at the fake time it happened.
struct EngineRun {
    explicit EngineRun(__time64_t start) : clock(start), engine(&clock) {
        clock.WatchForSpin(engine.StopEvent());
        recorder.onHandOver = [this](const HandOverRecorder::HandOver& h) {
            handOverTimes.push_back(clock.now());
            statements.push_back(h.statement);
            if (onHandOver) onHandOver();
        };
    }
    ~EngineRun() { EXPECT_FALSE(clock.spun) << "the engine spun without waiting"; }

    // The n-th wait for an event (counted from 1) ends with a stop request.
    void StopAtWait(size_t n) {
        clock.beforeWait = [this, n](__time64_t) {
            if (clock.pauses.empty() && clock.waits.size() >= n) engine.RequestStop();
        };
    }

    FakeClock clock;
    Scheduler engine;
    HandOverRecorder recorder;
    std::vector<__time64_t> handOverTimes;
    std::vector<std::string> statements;
    std::function<void()> onHandOver;
};

TEST(SchedulerEngine, EmptyScheduleWithoutSettingEndsAtOnce) {
    EngineRun run(k2023);
    EXPECT_EQ(run.engine.InitScheduler(), 0);
    EXPECT_TRUE(run.clock.waits.empty());
    EXPECT_TRUE(run.clock.pauses.empty());
    EXPECT_TRUE(run.handOverTimes.empty());
}

TEST(SchedulerEngine, IdlePhaseFollowsSettingUntilItIsGoneOrNegative) {
    enum Change { kNone, kDelete, kNegative };
    struct Row {
        const char* name;
        bool present;
        std::int32_t setting;
        size_t changeAtPause;  // the pause (from 1) during which an editor changes "Setting"
        Change change;
        std::vector<LONGLONG> pauses;
    };
    const Row rows[] = {
        {"missing", false, 0, 0, kNone, {}},
        {"negative", true, -1, 0, kNone, {}},
        {"60, deleted during the third pause", true, 60, 3, kDelete, {60, 60, 60}},
        {"60, set to -1 during the second pause", true, 60, 2, kNegative, {60, 60}},
        {"0 is raised to one second, so idling does not spin", true, 0, 3, kDelete, {1, 1, 1}},
        {"beyond 49.7 days, one pause", true, 5000000, 1, kDelete, {5000000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
        if (row.present) schedtest::SetSetting(row.setting);
        EngineRun run(k2023);
        run.clock.beforeWait = [&](__time64_t) {
            if (run.clock.pauses.size() != row.changeAtPause) return;
            if (row.change == kDelete) schedtest::DeleteSetting();
            if (row.change == kNegative) schedtest::SetSetting(-1);
        };
        EXPECT_EQ(run.engine.InitScheduler(), 0);
        EXPECT_EQ(run.clock.pauses, row.pauses);
        LONGLONG total = 0;
        for (LONGLONG p : row.pauses) total += p;
        EXPECT_EQ(run.clock.now(), k2023 + total);  // each pause was carried out in full
        EXPECT_TRUE(run.clock.waits.empty());
        EXPECT_TRUE(run.handOverTimes.empty());
    }
}

TEST(SchedulerEngine, UnopenableSchedulerKeyStillPausesWhileIdle) {
    schedtest::MakeSchedulerKeyUnopenable();
    EngineRun run(k2023);
    run.clock.beforeWait = [&](__time64_t) {
        if (run.clock.pauses.size() == 3) run.engine.RequestStop();
    };
    // An idle phase that spun here would not touch the clock at all: run the engine on a
    // thread of its own and stop it from outside if it does not end by itself.
    std::future<int> result =
        std::async(std::launch::async, [&] { return run.engine.InitScheduler(); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        run.engine.RequestStop();
        ADD_FAILURE() << "the idle phase did not pause";
    }
    EXPECT_EQ(result.get(), 0);
    EXPECT_EQ(run.clock.pauses, (std::vector<LONGLONG>(3, Scheduler::kUnopenedKeyPause)));
    EXPECT_TRUE(run.handOverTimes.empty());
}

TEST(SchedulerEngine, EventWrittenWhileIdlingRunsWithoutARestart) {
    schedtest::SetSetting(60);
    EngineRun run(k2023);
    run.clock.beforeWait = [&](__time64_t) {
        if (run.clock.pauses.size() == 2 && run.clock.waits.empty())
            WriteStoredEvent("1", {"d", U32(run.clock.now() + 30), 0, "added while idle", 3600, 0});
        if (!run.clock.waits.empty()) run.engine.RequestStop();
    };
    EXPECT_EQ(run.engine.InitScheduler(), 0);
    EXPECT_EQ(run.clock.pauses, (std::vector<LONGLONG>{60, 60}));
    // Read after the second pause, at +120, and run at once: it was due at +90.
    EXPECT_EQ(Offsets(run.handOverTimes, k2023), (std::vector<__time64_t>{120}));
    EXPECT_EQ(run.statements, (std::vector<std::string>{"added while idle"}));
    EXPECT_EQ(Offsets(run.clock.waits, k2023), (std::vector<__time64_t>{120 + 3600}));
}

TEST(SchedulerEngine, EventRunsAtItsTimesAndIsWrittenBack) {
    struct Row {
        const char* name;
        __time64_t start;
        __time64_t next;  // stored next run, relative to the start
        std::int32_t period;
        size_t stopAtWait;
        std::vector<__time64_t> handOvers;  // relative to the start
        std::vector<__time64_t> waits;      // deadlines, relative to the start
    };
    const Row rows[] = {
        {"due in 10 s, period 300", k2023, 10, 300, 3, {10, 310}, {10, 310, 610}},
        {"two days past, period one hour: once at the start, then an hour later",
         k2023,
         -2 * kDay,
         3600,
         2,
         {0, 3600},
         {3600, 7200}},
        {"exactly due: once, in the run-due step", k2023, 0, 300, 2, {0, 300}, {300, 600}},
        {"due in 100 days: one wait beyond 49.7 days",
         k2023,
         100 * kDay,
         60,
         2,
         {100 * kDay},
         {100 * kDay, 100 * kDay + 60}},
        {"after 2038, due in 10 s", k2040, 10, 300, 3, {10, 310}, {10, 310, 610}},
        {"after 2038, two days past", k2040, -2 * kDay, 3600, 2, {0, 3600}, {3600, 7200}},
        {"due at 2038-01-19 03:14:08, seen from 16 s before",
         0x7FFFFFF0,
         16,
         3600,
         2,
         {16},
         {16, 3616}},
        {"period 0 is bounded to one second", k2023, 0, 0, 4, {0, 1, 2, 3}, {1, 2, 3, 4}},
        {"negative period is bounded to one second", k2023, 0, -5, 3, {0, 1, 2}, {1, 2, 3}},
        {"INT_MIN period is bounded to one second", k2023, 0, INT_MIN, 2, {0, 1}, {1, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
        WriteStoredEvent("1", {"desc", U32(row.start + row.next), U32(row.start - kDay),
                               "The problem text", row.period, 0});
        EngineRun run(row.start);
        run.StopAtWait(row.stopAtWait);
        EXPECT_EQ(run.engine.InitScheduler(), 0);

        EXPECT_EQ(Offsets(run.handOverTimes, row.start), row.handOvers);
        EXPECT_EQ(Offsets(run.clock.waits, row.start), row.waits);
        EXPECT_TRUE(run.clock.pauses.empty());
        for (const auto& h : run.recorder.Snapshot()) {
            EXPECT_EQ(h.statement, "The problem text");
            EXPECT_EQ(h.priority, 1);
            EXPECT_EQ(h.hadNotifier, 0);
            EXPECT_EQ(h.threadId, GetCurrentThreadId());
        }
        // Written back after the last run: ran then, due one (bounded) period later.
        ASSERT_FALSE(row.handOvers.empty());
        const __time64_t lastRun = row.start + row.handOvers.back();
        const __time64_t period = row.period < 1 ? 1 : row.period;
        EXPECT_EQ(StoredDate("1", "Last Schedule Date"), U32(lastRun));
        EXPECT_EQ(StoredDate("1", "Next Schedule Date"), U32(lastRun + period));
        EXPECT_EQ(StoredDword("1", "Period"), row.period);  // the editor's value is kept
    }
}

TEST(SchedulerEngine, TwoPeriodsSideBySideKeepTheirOwnTimes) {
    WriteStoredEvent("1", {"often", U32(k2023 + 60), 0, "every minute", 60, 0});
    WriteStoredEvent("2", {"seldom", U32(k2023 + 3600), 0, "every hour", 3600, 0});
    EngineRun run(k2023);
    run.clock.beforeWait = [&](__time64_t end) {
        if (end > k2023 + 7200) run.engine.RequestStop();
    };
    EXPECT_EQ(run.engine.InitScheduler(), 0);

    std::vector<__time64_t> minute, hour, expectedMinute;
    for (size_t i = 0; i < run.statements.size(); ++i) {
        (run.statements[i] == "every minute" ? minute : hour)
            .push_back(run.handOverTimes[i] - k2023);
    }
    for (__time64_t t = 60; t <= 7200; t += 60) expectedMinute.push_back(t);
    EXPECT_EQ(minute, expectedMinute);
    EXPECT_EQ(hour, (std::vector<__time64_t>{3600, 7200}));
    // One wait per due time, none in between: 60, 120, ..., 7200, then the stopped 7260.
    std::vector<__time64_t> expectedWaits = expectedMinute;
    expectedWaits.push_back(7260);
    EXPECT_EQ(Offsets(run.clock.waits, k2023), expectedWaits);
}

TEST(SchedulerEngine, CatchUpRunsEveryPastEventOnceThenWaitsForTheNext) {
    WriteStoredEvent("1", {"d", U32(k2023 - kDay), 0, "a day late", 3600, 0});
    WriteStoredEvent("2", {"d", U32(k2023 - 3600), 0, "an hour late", 60, 1});
    WriteStoredEvent("3", {"d", U32(k2023 - 1), 0, "a second late", 300, 0});
    WriteStoredEvent("4", {"d", U32(k2023 + 500), 0, "not yet due", 1000, 0});
    EngineRun run(k2023);
    run.StopAtWait(2);
    EXPECT_EQ(run.engine.InitScheduler(), 0);
    EXPECT_EQ(run.statements, (std::vector<std::string>{"a day late", "an hour late",
                                                        "a second late", "an hour late"}));
    EXPECT_EQ(Offsets(run.handOverTimes, k2023), (std::vector<__time64_t>{0, 0, 0, 60}));
    EXPECT_EQ(Offsets(run.clock.waits, k2023), (std::vector<__time64_t>{60, 120}));
    EXPECT_EQ(StoredDate("1", "Next Schedule Date"), U32(k2023 + 3600));
    EXPECT_EQ(StoredDate("3", "Next Schedule Date"), U32(k2023 + 300));
    EXPECT_EQ(StoredDate("4", "Next Schedule Date"), U32(k2023 + 500));  // untouched
}

TEST(SchedulerEngine, DeletingTheLastEventSendsTheEngineIdle) {
    WriteStoredEvent("1", {"d", U32(k2023 + 10), 0, "p", 300, 0});
    EngineRun run(k2023);
    run.clock.beforeWait = [&](__time64_t) {
        if (run.clock.waits.size() == 2) schedtest::DeleteKey("1");  // during the wait for +310
    };
    // No "Setting": the idle phase that follows ends the engine.
    EXPECT_EQ(run.engine.InitScheduler(), 0);
    EXPECT_EQ(Offsets(run.handOverTimes, k2023), (std::vector<__time64_t>{10}));
    EXPECT_EQ(Offsets(run.clock.waits, k2023), (std::vector<__time64_t>{10, 310}));
    EXPECT_FALSE(schedtest::KeyExists("1"));
}

TEST(SchedulerEngine, StopSchedulerBeforeTheStartOnlyBuilds) {
    WriteStoredEvent("1", {"d", U32(k2023 - 10), 0, "p", 300, 0});
    schedtest::SetSetting(60);
    EngineRun run(k2023);
    EXPECT_EQ(run.engine.StopScheduler(), 0);
    EXPECT_EQ(run.engine.InitScheduler(), 1);  // the build's report
    EXPECT_EQ(run.engine.schedule().GetCount(), 1);
    EXPECT_TRUE(run.handOverTimes.empty());
    EXPECT_TRUE(run.clock.waits.empty());
    EXPECT_TRUE(run.clock.pauses.empty());
}

TEST(SchedulerEngine, StopRequestEndsTheEngineBeforeAnyFurtherHandOver) {
    enum When { kBeforeStart, kDuringFirstWait, kDuringHandOver };
    struct Row {
        const char* name;
        __time64_t next;  // relative to the start
        When when;
        size_t handOvers;
    };
    const Row rows[] = {
        {"before the start, with a past event", -10, kBeforeStart, 0},
        {"during the catch-up's wait: the event is not run early", 100, kDuringFirstWait, 0},
        {"during a hand-over: it finishes and is written back", -10, kDuringHandOver, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
        WriteStoredEvent("1", {"d", U32(k2023 + row.next), 0, "p", 300, 0});
        schedtest::SetSetting(60);  // an engine that idled would pause
        EngineRun run(k2023);
        if (row.when == kBeforeStart) run.engine.RequestStop();
        if (row.when == kDuringFirstWait) run.StopAtWait(1);
        if (row.when == kDuringHandOver) run.onHandOver = [&] { run.engine.RequestStop(); };
        EXPECT_EQ(run.engine.InitScheduler(), 0);
        EXPECT_EQ(run.handOverTimes.size(), row.handOvers);
        EXPECT_TRUE(run.clock.pauses.empty());
        EXPECT_EQ(run.clock.now(), k2023);  // no wait was carried out
        if (row.handOvers == 1) {
            EXPECT_EQ(StoredDate("1", "Last Schedule Date"), U32(k2023));
            EXPECT_EQ(StoredDate("1", "Next Schedule Date"), U32(k2023 + 300));
        }
    }
}

TEST(SchedulerEngine, ResetStopMakesTheEngineReadyForAnotherRun) {
    WriteStoredEvent("1", {"d", U32(k2023 - 10), 0, "p", 300, 0});
    EngineRun run(k2023);
    run.engine.RequestStop();
    EXPECT_EQ(run.engine.StopRequested(), 1);
    EXPECT_EQ(run.engine.InitScheduler(), 0);
    EXPECT_TRUE(run.handOverTimes.empty());

    // The ended run left `running` at 0: without a reset a new run would only build.
    EXPECT_EQ(run.engine.ResetStop(), 1);
    EXPECT_EQ(run.engine.StopRequested(), 0);
    run.StopAtWait(1);
    EXPECT_EQ(run.engine.InitScheduler(), 0);
    EXPECT_EQ(Offsets(run.handOverTimes, k2023), (std::vector<__time64_t>{0}));

    // StopScheduler is undone the same way.
    run.engine.StopScheduler();
    run.engine.ResetStop();
    run.handOverTimes.clear();
    run.clock.waits.clear();
    run.clock.Advance(400);
    EXPECT_EQ(run.engine.InitScheduler(), 0);
    EXPECT_EQ(Offsets(run.handOverTimes, k2023), (std::vector<__time64_t>{400}));
}

}  // namespace
