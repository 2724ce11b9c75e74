#pragma once

#include <windows.h>

#include "afx/CTime.h"

// The scheduler engine's time: what "now" is, and the waits measured against it. The engine
// asks for nothing else, so a test can stand in for the wall clock and run days in no time,
// and record every wait the engine makes.
//
// All operations are called on the engine's thread. `stop` is the engine's manual-reset stop
// event, or null when it has none; a wait ends at once when it is (or becomes) signalled.
// Header-only, so that programs linking Tempora.dll can implement it.
class SchedulerClock {
public:
    virtual ~SchedulerClock() = default;

    // The current calendar time, whole seconds since 1970-01-01 00:00:00 UTC.
    virtual CTime Now() = 0;

    // Returns when Now() has reached `deadline` (1), never before it, or when `stop` is
    // signalled (0, also when it already is). A deadline that has passed returns 1 at once.
    virtual int WaitUntil(const CTime& deadline, HANDLE stop) = 0;

    // Pauses `seconds` seconds (1), or until `stop` is signalled (0). 0 or fewer seconds
    // return 1 at once unless a stop is requested.
    virtual int Pause(LONGLONG seconds, HANDLE stop) = 0;

protected:
    SchedulerClock() = default;
    SchedulerClock(const SchedulerClock&) = default;
    SchedulerClock& operator=(const SchedulerClock&) = default;
};
