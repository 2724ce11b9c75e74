// The engine on a fake clock: hours, days and years pass in no time, and every wait and pause
// the engine asks for is recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <future>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "HandOverRecorder.h"
#include "RegistryFaults.h"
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
    EXPECT_EQ(0, run.engine.InitScheduler());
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
        run.clock.beforeWait = [&](__time64_t end) {
            if (run.clock.pauses.size() != row.changeAtPause) return;
            // The edit lands as the pause ends, so that every pause is seen in full. (An edit
            // earlier in a pause ends it at once: EditsCountAtOnce.)
            run.clock.Advance(end - run.clock.now());
            if (row.change == kDelete) schedtest::DeleteSetting();
            if (row.change == kNegative) schedtest::SetSetting(-1);
        };
        EXPECT_EQ(0, run.engine.InitScheduler());
        EXPECT_EQ(row.pauses, run.clock.pauses);
        LONGLONG total = 0;
        for (LONGLONG p : row.pauses) total += p;
        EXPECT_EQ(k2023 + total, run.clock.now());  // each pause was carried out in full
        EXPECT_TRUE(run.clock.waits.empty());
        EXPECT_TRUE(run.handOverTimes.empty());
    }
}

// "Setting" that is there but cannot be read ends the engine as a missing one does: at once,
// or after the pause during which it became unreadable.
TEST(SchedulerEngine, UnreadableSettingEndsTheIdlePhase) {
    for (LONG error : {ERROR_ACCESS_DENIED, ERROR_MORE_DATA, ERROR_KEY_DELETED}) {
        SCOPED_TRACE(error);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
        schedtest::SetSetting(60);
        {
            RegistryFaults faults;
            faults.Fail(RegistryFaults::kQueryData, "Setting", error);
            EngineRun run(k2023);
            EXPECT_EQ(0, run.engine.InitScheduler());
            EXPECT_EQ(1, faults.failed(RegistryFaults::kQueryData));
            EXPECT_TRUE(run.clock.pauses.empty());
        }
        std::unique_ptr<RegistryFaults> faults;
        EngineRun run(k2023);
        run.clock.beforeWait = [&](__time64_t end) {
            if (run.clock.pauses.size() != 2) return;
            run.clock.Advance(end - run.clock.now());
            faults.reset(new RegistryFaults);
            faults->Fail(RegistryFaults::kQueryData, "Setting", error);
        };
        EXPECT_EQ(0, run.engine.InitScheduler());
        EXPECT_EQ((std::vector<LONGLONG>{60, 60}), run.clock.pauses);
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
    EXPECT_EQ(0, result.get());
    EXPECT_EQ((std::vector<LONGLONG>(3, Scheduler::kUnopenedKeyPause)), run.clock.pauses);
    EXPECT_TRUE(run.handOverTimes.empty());
}

TEST(SchedulerEngine, EventWrittenWhileIdlingRunsWithoutARestart) {
    schedtest::SetSetting(60);
    EngineRun run(k2023);
    run.clock.beforeWait = [&](__time64_t) {
        if (run.clock.pauses.size() == 2 && run.clock.waits.empty())
            WriteStoredEvent("1", {"d", U32(run.clock.now() + 30), 0, "added while idle", 3600, 0});
        if (run.clock.waits.size() == 2) run.engine.RequestStop();
    };
    EXPECT_EQ(0, run.engine.InitScheduler());
    // Written as the second pause began, at +60: the write ends the pause, and the event runs
    // when it is due, at +90.
    EXPECT_EQ((std::vector<LONGLONG>{60, 60}), run.clock.pauses);
    EXPECT_EQ((std::vector<__time64_t>{90}), Offsets(run.handOverTimes, k2023));
    EXPECT_EQ((std::vector<std::string>{"added while idle"}), run.statements);
    EXPECT_EQ((std::vector<__time64_t>{90, 90 + 3600}), Offsets(run.clock.waits, k2023));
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
        EXPECT_EQ(0, run.engine.InitScheduler());

        EXPECT_EQ(row.handOvers, Offsets(run.handOverTimes, row.start));
        EXPECT_EQ(row.waits, Offsets(run.clock.waits, row.start));
        EXPECT_TRUE(run.clock.pauses.empty());
        EXPECT_EQ(0u, run.clock.changed) << "the engine's own write-back woke a wait";
        for (const auto& h : run.recorder.Snapshot()) {
            EXPECT_EQ("The problem text", h.statement);
            EXPECT_EQ(1, h.priority);
            EXPECT_EQ(0, h.hadNotifier);
            EXPECT_EQ(GetCurrentThreadId(), h.threadId);
        }
        // Written back after the last run: ran then, due one (bounded) period later.
        ASSERT_FALSE(row.handOvers.empty());
        const __time64_t lastRun = row.start + row.handOvers.back();
        const __time64_t period = row.period < 1 ? 1 : row.period;
        EXPECT_EQ(U32(lastRun), StoredDate("1", "Last Schedule Date"));
        EXPECT_EQ(U32(lastRun + period), StoredDate("1", "Next Schedule Date"));
        EXPECT_EQ(row.period, StoredDword("1", "Period"));  // the editor's value is kept
    }
}

TEST(SchedulerEngine, TwoPeriodsSideBySideKeepTheirOwnTimes) {
    WriteStoredEvent("1", {"often", U32(k2023 + 60), 0, "every minute", 60, 0});
    WriteStoredEvent("2", {"seldom", U32(k2023 + 3600), 0, "every hour", 3600, 0});
    EngineRun run(k2023);
    run.clock.beforeWait = [&](__time64_t end) {
        if (end > k2023 + 7200) run.engine.RequestStop();
    };
    EXPECT_EQ(0, run.engine.InitScheduler());

    std::vector<__time64_t> minute, hour, expectedMinute;
    for (size_t i = 0; i < run.statements.size(); ++i) {
        (run.statements[i] == "every minute" ? minute : hour)
            .push_back(run.handOverTimes[i] - k2023);
    }
    for (__time64_t t = 60; t <= 7200; t += 60) expectedMinute.push_back(t);
    EXPECT_EQ(expectedMinute, minute);
    EXPECT_EQ((std::vector<__time64_t>{3600, 7200}), hour);
    // One wait per due time, none in between: 60, 120, ..., 7200, then the stopped 7260.
    std::vector<__time64_t> expectedWaits = expectedMinute;
    expectedWaits.push_back(7260);
    EXPECT_EQ(expectedWaits, Offsets(run.clock.waits, k2023));
    EXPECT_EQ(0u, run.clock.changed) << "the engine's own write-backs woke a wait";
}

TEST(SchedulerEngine, CatchUpRunsEveryPastEventOnceThenWaitsForTheNext) {
    WriteStoredEvent("1", {"d", U32(k2023 - kDay), 0, "a day late", 3600, 0});
    WriteStoredEvent("2", {"d", U32(k2023 - 3600), 0, "an hour late", 60, 1});
    WriteStoredEvent("3", {"d", U32(k2023 - 1), 0, "a second late", 300, 0});
    WriteStoredEvent("4", {"d", U32(k2023 + 500), 0, "not yet due", 1000, 0});
    EngineRun run(k2023);
    run.StopAtWait(2);
    EXPECT_EQ(0, run.engine.InitScheduler());
    EXPECT_EQ((std::vector<std::string>{"a day late", "an hour late", "a second late",
                                        "an hour late"}),
              run.statements);
    EXPECT_EQ((std::vector<__time64_t>{0, 0, 0, 60}), Offsets(run.handOverTimes, k2023));
    EXPECT_EQ((std::vector<__time64_t>{60, 120}), Offsets(run.clock.waits, k2023));
    EXPECT_EQ(U32(k2023 + 3600), StoredDate("1", "Next Schedule Date"));
    EXPECT_EQ(U32(k2023 + 300), StoredDate("3", "Next Schedule Date"));
    EXPECT_EQ(U32(k2023 + 500), StoredDate("4", "Next Schedule Date"));  // untouched
}

TEST(SchedulerEngine, DeletingTheLastEventSendsTheEngineIdle) {
    WriteStoredEvent("1", {"d", U32(k2023 + 10), 0, "p", 300, 0});
    EngineRun run(k2023);
    run.clock.beforeWait = [&](__time64_t) {
        if (run.clock.waits.size() == 2) schedtest::DeleteKey("1");  // during the wait for +310
    };
    // No "Setting": the idle phase that follows ends the engine.
    EXPECT_EQ(0, run.engine.InitScheduler());
    EXPECT_EQ((std::vector<__time64_t>{10}), Offsets(run.handOverTimes, k2023));
    EXPECT_EQ((std::vector<__time64_t>{10, 310}), Offsets(run.clock.waits, k2023));
    EXPECT_FALSE(schedtest::KeyExists("1"));
}

TEST(SchedulerEngine, StopSchedulerBeforeTheStartOnlyBuilds) {
    WriteStoredEvent("1", {"d", U32(k2023 - 10), 0, "p", 300, 0});
    schedtest::SetSetting(60);
    EngineRun run(k2023);
    EXPECT_EQ(0, run.engine.StopScheduler());
    EXPECT_EQ(1, run.engine.InitScheduler());  // the build's report
    EXPECT_EQ(1, run.engine.schedule().GetCount());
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
        EXPECT_EQ(0, run.engine.InitScheduler());
        EXPECT_EQ(row.handOvers, run.handOverTimes.size());
        EXPECT_TRUE(run.clock.pauses.empty());
        EXPECT_EQ(k2023, run.clock.now());  // no wait was carried out
        if (row.handOvers == 1) {
            EXPECT_EQ(U32(k2023), StoredDate("1", "Last Schedule Date"));
            EXPECT_EQ(U32(k2023 + 300), StoredDate("1", "Next Schedule Date"));
        }
    }
}

TEST(SchedulerEngine, ResetStopMakesTheEngineReadyForAnotherRun) {
    WriteStoredEvent("1", {"d", U32(k2023 - 10), 0, "p", 300, 0});
    EngineRun run(k2023);
    run.engine.RequestStop();
    EXPECT_EQ(1, run.engine.StopRequested());
    EXPECT_EQ(0, run.engine.InitScheduler());
    EXPECT_TRUE(run.handOverTimes.empty());

    // The ended run left `running` at 0: without a reset a new run would only build.
    EXPECT_EQ(1, run.engine.ResetStop());
    EXPECT_EQ(0, run.engine.StopRequested());
    run.StopAtWait(1);
    EXPECT_EQ(0, run.engine.InitScheduler());
    EXPECT_EQ((std::vector<__time64_t>{0}), Offsets(run.handOverTimes, k2023));

    // StopScheduler is undone the same way.
    run.engine.StopScheduler();
    run.engine.ResetStop();
    run.handOverTimes.clear();
    run.clock.waits.clear();
    run.clock.Advance(400);
    EXPECT_EQ(0, run.engine.InitScheduler());
    EXPECT_EQ((std::vector<__time64_t>{400}), Offsets(run.handOverTimes, k2023));
}

// Edits made during a wait or an idle pause: the change notification ends the wait where the
// edit lands (the hook moves the fake clock there first), and the engine goes on with the
// list as the registry holds it now.
TEST(SchedulerEngine, EditsCountAtOnce) {
    struct Row {
        const char* name;
        bool idle;               // no event at the start, "Setting" 3600
        __time64_t firstNext;    // event 1's next run, relative to the start (if not idle)
        __time64_t editAt;       // when the edit lands, relative to the start
        const char* editedKey;   // the key the editor writes, or deletes when `next` is 0;
                                 // "*": the scheduler key is deleted, then "2" written
        __time64_t editedNext;   // its new next run, relative to the start; 0: delete the key
        std::vector<__time64_t> handOvers;
        std::vector<std::string> statements;
    };
    const Row rows[] = {
        {"an event written during a wait for one due tomorrow runs at its own time", false,
         kDay, 100, "2", 150, {150}, {"edited 2"}},
        {"an event written during an idle pause of 3,600 s runs when due", true, 0, 600, "2",
         900, {900}, {"edited 2"}},
        {"an edit that moves the waited-for event later is waited for at its new time", false,
         100, 10, "1", 500, {500}, {"edited 1"}},
        {"an edit that moves the waited-for event earlier runs it then", false, 1000, 10, "1", 50,
         {50}, {"edited 1"}},
        {"an edit that makes it past due runs it at once", false, 1000, 10, "1", -5, {10},
         {"edited 1"}},
        {"deleting the waited-for event leaves nothing to run", false, 100, 10, "1", 0, {}, {}},
        {"the scheduler key deleted and written anew is followed", false, 100, 10, "*", 40,
         {40}, {"edited 2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
        if (row.idle) {
            schedtest::SetSetting(3600);
        } else {
            WriteStoredEvent("1", {"d", U32(k2023 + row.firstNext), 0, "first", 7 * kDay, 0});
        }
        EngineRun run(k2023);
        bool edited = false;
        run.clock.beforeWait = [&](__time64_t) {
            if (!edited) {
                edited = true;
                run.clock.Advance(row.editAt);
                if (row.editedKey[0] == '*') {
                    RegDeleteTreeA(HKEY_CURRENT_USER, schedtest::kSchedulerPath);  // and the key
                    WriteStoredEvent("2", {"d", U32(k2023 + row.editedNext), 0, "edited 2",
                                           7 * kDay, 0});
                } else if (row.editedNext == 0) {
                    schedtest::DeleteKey(row.editedKey);
                } else {
                    WriteStoredEvent(row.editedKey,
                                     {"d", U32(k2023 + row.editedNext), 0,
                                      std::string("edited ") + row.editedKey, 7 * kDay, 0});
                }
                return;
            }
            // Stop at the first wait after the expected hand-overs.
            if (run.handOverTimes.size() >= row.handOvers.size()) run.engine.RequestStop();
        };
        EXPECT_EQ(0, run.engine.InitScheduler());
        EXPECT_EQ(row.handOvers, Offsets(run.handOverTimes, k2023));
        EXPECT_EQ(row.statements, run.statements);
        EXPECT_EQ(1u, run.clock.changed) << "the edit ends exactly one wait";
    }
}

TEST(SchedulerEngine, BurstOfEditsHandsNothingOverTwice) {
    WriteStoredEvent("1", {"d", U32(k2023 + 60), 0, "every minute", 60, 0});
    WriteStoredEvent("2", {"d", U32(k2023 + 3600), 0, "every hour", 3600, 0});
    schedtest::SetSetting(60);
    EngineRun run(k2023);
    __time64_t editedFor = 0;
    run.clock.beforeWait = [&](__time64_t end) {
        if (end > k2023 + 600) {
            run.engine.RequestStop();
            return;
        }
        if (end == editedFor) return;  // the wait again after a burst: leave it be
        editedFor = end;
        run.clock.Advance(20);
        // An editor saves every event five times with a new description, and "Setting" too:
        // each key changes, none of the times does. (The registry ignores a write of the
        // value a key already holds, so each write differs.)
        for (int i = 0; i < 5; ++i) {
            for (const char* key : {"1", "2"}) {
                const std::uint32_t next = StoredDate(key, "Next Schedule Date");
                const std::uint32_t last = StoredDate(key, "Last Schedule Date");
                const bool minute = key[0] == '1';
                WriteStoredEvent(key, {"edit " + std::to_string(end) + "." + std::to_string(i),
                                       next, last, minute ? "every minute" : "every hour",
                                       minute ? 60 : 3600, 0});
            }
            schedtest::SetSetting(61 + i);
        }
    };
    EXPECT_EQ(0, run.engine.InitScheduler());
    std::vector<__time64_t> expected;
    for (__time64_t t = 60; t <= 600; t += 60) expected.push_back(t);
    EXPECT_EQ(expected, Offsets(run.handOverTimes, k2023));
    EXPECT_EQ(std::vector<std::string>(expected.size(), "every minute"), run.statements);
    EXPECT_EQ(expected.size(), run.clock.changed) << "one woken wait per burst";
}

// Stored dates are read near the engine's own clock: seen from 2023, FF FF FF FF is 1969 and
// runs at the catch-up, 00 00 00 80 is 2038; after 2038 a small count is 2106.
TEST(SchedulerEngine, StoredDatesAreReadNearTheEngineClock) {
    const struct {
        const char* name;
        __time64_t start;
        std::uint32_t stored;
        __time64_t firstWait;  // absolute
        size_t catchUps;       // hand-overs at the start
    } rows[] = {
        {"FF FF FF FF seen from 2023 is past: it runs at once", k2023, 0xFFFFFFFF, k2023 + 3600,
         1},
        {"00 00 00 80 seen from 2023 is 2038: it is waited for", k2023, 0x80000000,
         0x80000000LL, 0},
        {"16 seen from just after 2038 is 2106", 0x80000000LL + 100, 16, 0x100000000LL + 16, 0},
        {"FF FF FF FF seen from 2100 is 2106", 4102444800LL, 0xFFFFFFFF, 0xFFFFFFFFLL, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
        WriteStoredEvent("1", {"d", row.stored, 0, "p", 3600, 0});
        EngineRun run(row.start);
        run.StopAtWait(1);
        EXPECT_EQ(0, run.engine.InitScheduler());
        EXPECT_EQ(row.catchUps, run.handOverTimes.size());
        EXPECT_EQ((std::vector<__time64_t>{row.firstWait}), run.clock.waits);
        if (row.catchUps) {
            // Written back as the low 32 bits of the new times.
            EXPECT_EQ(U32(row.start + 3600), StoredDate("1", "Next Schedule Date"));
        }
    }
}

}  // namespace
