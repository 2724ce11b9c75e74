#pragma once

#include <functional>
#include <vector>

#include "scheduler/SchedulerClock.h"

// A clock for the engine that runs hours and days in no time: "now" moves only when the
// engine waits or pauses, straight to the end of the wait, so the engine sees exactly the
// times a perfect wall clock would give it. Records every wait (its deadline) and pause (its
// length), so tests can check that the engine waits once per event and never spins.
//
// Before each wait or pause takes effect, `beforeWait` (if set) is called with the wait's
// deadline or the pause's end: a test may change the registry there, or request a stop. When
// the stop event is then signalled, the wait returns kStopped and time stays where the hook
// left it.
// When the change event is signalled (the test edited the schedule, or the engine left its
// own notification set), the wait returns kChanged at the time the hook left: the hook may
// Advance() the clock first to make its edit land during the wait (never beyond its end).
//
// A run that asks for the time ten thousand times without waiting, or that waits or pauses a
// ten thousand times, is a spinning engine: the
// clock then sets the stop event given to WatchForSpin and records it in `spun`, so such a
// fault fails a test instead of hanging it. Engine's thread only.
class FakeClock : public SchedulerClock {
public:
    explicit FakeClock(__time64_t start);

    CTime Now() override;
    int WaitUntil(const CTime& deadline, HANDLE stop, HANDLE change) override;
    int Pause(LONGLONG seconds, HANDLE stop, HANDLE change) override;

    // The engine's stop event, set when the engine spins.
    void WatchForSpin(HANDLE stop) { m_spinStop = stop; }

    __time64_t now() const { return m_now; }
    void Advance(LONGLONG seconds) { m_now += seconds; }

    // The test's hook, called with the time at which the wait or pause would end.
    std::function<void(__time64_t end)> beforeWait;
    // Called when a wait or pause has run its full length, just before it returns kReached:
    // an edit made there lands after the wait, before the engine's next step.
    std::function<void()> afterWait;

    std::vector<__time64_t> waits;  // deadlines, in order
    std::vector<LONGLONG> pauses;   // idle pauses, in order
    size_t changed = 0;             // waits and pauses that a change ended
    bool spun = false;

private:
    int Wait(__time64_t end, HANDLE stop, HANDLE change);

    __time64_t m_now;
    long m_callsSinceWait = 0;
    HANDLE m_spinStop = nullptr;
};
