#pragma once

#include "scheduler/SchedulerClock.h"

// The real clock: the system's calendar time, and waits on waitable timers.
//
// WaitUntil sets one absolute timer for the deadline and waits on it, the stop event and the
// change event together, so a wait of any length is one wait, without polling and without a
// 32-bit count of milliseconds, and it follows the wall clock when the system time is changed
// or the machine sleeps. After the timer fires the clock is read again: if it is still short of the
// deadline (the clock was set back), the wait goes on. Pause uses a relative timer. When no
// timer can be made, both fall back to waiting on the stop and change events in steps of at
// most 49 days, reading the clock after each step.
//
// Stateless: one object serves any number of engines on any threads.
class WallClock : public SchedulerClock {
public:
    // The process's wall clock.
    static WallClock& Instance();

    CTime Now() override;
    int WaitUntil(const CTime& deadline, HANDLE stop, HANDLE change) override;
    int Pause(LONGLONG seconds, HANDLE stop, HANDLE change) override;
};
