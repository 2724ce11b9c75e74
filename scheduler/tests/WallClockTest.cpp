// The real clock's waits, in real time. Bounds on lateness are loose (a loaded machine may be
// slow); the bound on earliness is exact: a wait never returns before its deadline.
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "HandOverRecorder.h"
#include "mendwell/UniqueHandle.h"
#include "scheduler/WallClock.h"

namespace {

const long long kSlack = 750;  // ms a wait may overrun on a loaded machine

long long ElapsedMs(ULONGLONG since) { return static_cast<long long>(GetTickCount64() - since); }

// Sets `event` after `ms` milliseconds, from a thread of its own.
class DelayedSet {
public:
    DelayedSet(HANDLE event, DWORD ms)
        : m_thread([=] {
              Sleep(ms);
              SetEvent(event);
          }) {}
    ~DelayedSet() { m_thread.join(); }

private:
    std::thread m_thread;
};

TEST(WallClock, WaitEndsAtTheDeadlineOnTheWallClockNeverBefore) {
    WallClock& clock = WallClock::Instance();
    mendwell::UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // A deadline two whole seconds ahead, so the wait is between 1 and 2 seconds long.
    const CTime deadline(clock.Now().GetTime() + 2);
    EXPECT_EQ(1, clock.WaitUntil(deadline, stop.get(), nullptr));
    const long long woke = WallClockMs();
    EXPECT_GE(woke, deadline.GetTime() * 1000);
    EXPECT_LT(woke, deadline.GetTime() * 1000 + kSlack);
    EXPECT_GE(clock.Now().GetTime(), deadline.GetTime());
}

TEST(WallClock, PassedDeadlineReturnsAtOnce) {
    WallClock& clock = WallClock::Instance();
    for (long long ago : {0LL, 1LL, 86400LL, 2000000000LL}) {
        SCOPED_TRACE(ago);
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(1, clock.WaitUntil(CTime(clock.Now().GetTime() - ago), nullptr, nullptr));
        EXPECT_LT(ElapsedMs(start), 100);
    }
}

TEST(WallClock, StopEndsAWaitOfAnyLengthAtOnce) {
    WallClock& clock = WallClock::Instance();
    const struct {
        const char* name;
        long long deadline;
    } rows[] = {
        {"in 100 days, beyond a 32-bit count of milliseconds", clock.Now().GetTime() + 8640000},
        {"in 2106", 0xFFFFFFFFLL},
        {"in the year 3000", 32503680000LL},
        {"beyond what a FILETIME holds", LLONG_MAX},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        mendwell::UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        const ULONGLONG start = GetTickCount64();
        int result;
        {
            DelayedSet set(stop.get(), 300);
            result = clock.WaitUntil(CTime(row.deadline), stop.get(), nullptr);
        }
        EXPECT_EQ(0, result);
        // It waited (the deadline did not wrap into the past) and ended with the stop.
        EXPECT_GE(ElapsedMs(start), 250);
        EXPECT_LT(ElapsedMs(start), 300 + kSlack);
    }
}

TEST(WallClock, StopAlreadyRequestedEndsWaitsAndPausesWithoutWaiting) {
    WallClock& clock = WallClock::Instance();
    mendwell::UniqueHandle stop(CreateEventA(nullptr, TRUE, TRUE, nullptr));
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(0, clock.WaitUntil(CTime(clock.Now().GetTime() + 3600), stop.get(), nullptr));
    EXPECT_EQ(0, clock.WaitUntil(CTime(clock.Now().GetTime() - 1), stop.get(), nullptr));
    EXPECT_EQ(0, clock.Pause(3600, stop.get(), nullptr));
    EXPECT_EQ(0, clock.Pause(0, stop.get(), nullptr));
    EXPECT_LT(ElapsedMs(start), 100);
}

TEST(WallClock, PauseLastsItsSecondsOrUntilAStop) {
    WallClock& clock = WallClock::Instance();
    mendwell::UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));

    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(1, clock.Pause(1, stop.get(), nullptr));
    EXPECT_GE(ElapsedMs(start), 990);  // the tick count has a granularity of ~16 ms on Windows
    EXPECT_LT(ElapsedMs(start), 1000 + kSlack);

    start = GetTickCount64();
    EXPECT_EQ(1, clock.Pause(0, stop.get(), nullptr));
    EXPECT_LT(ElapsedMs(start), 100);

    start = GetTickCount64();
    int result;
    {
        DelayedSet set(stop.get(), 300);
        result = clock.Pause(INT_MAX, stop.get(), nullptr);  // 68 years
    }
    EXPECT_EQ(0, result);
    EXPECT_GE(ElapsedMs(start), 250);
    EXPECT_LT(ElapsedMs(start), 300 + kSlack);
}

}  // namespace
