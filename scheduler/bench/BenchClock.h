#pragma once

#include "scheduler/SchedulerClock.h"

// A clock on which the engine's waits take no time: each wait moves "now" to its deadline. A
// change of the schedule that is signalled when a wait begins ends it at once, without moving
// "now".
// Lets the benchmark run engine passes back to back and count what one pass costs.
class BenchClock : public SchedulerClock {
public:
    explicit BenchClock(__time64_t start) : m_now(start) {}

    CTime Now() override { return CTime(m_now); }
    int WaitUntil(const CTime& deadline, HANDLE stop, HANDLE change) override;
    int Pause(LONGLONG seconds, HANDLE stop, HANDLE change) override;

private:
    __time64_t m_now;
};
