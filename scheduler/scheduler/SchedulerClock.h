#pragma once

#include <windows.h>

#include "afx/CTime.h"

// The scheduler engine's time: what "now" is, and the waits measured against it. The engine
// asks for nothing else, so a test can stand in for the wall clock and run days in no time,
// and record every wait the engine makes.
//
// All operations are called on the engine's thread. `stop` is the engine's manual-reset stop
// event, or null when it has none; a wait ends at once when it is (or becomes) signalled.
// `change` is the event that a change of the schedule in the registry sets (ScheduleWatch),
// or null when the engine cannot watch the schedule; a wait ends when it becomes signalled.
// The stop comes first: when both are signalled the result is kStopped.
// Header-only, so that programs linking Tempora.dll can implement it.
class SchedulerClock {
public:
    // How a wait ended.
    enum : int {
        kStopped = 0,  // `stop` is signalled
        kReached = 1,  // the deadline has been reached, or the pause has lasted its length
        kChanged = 2,  // `change` is signalled: the schedule may have changed
    };

    virtual ~SchedulerClock() = default;

    // The current calendar time, whole seconds since 1970-01-01 00:00:00 UTC.
    virtual CTime Now() = 0;

    // Returns when Now() has reached `deadline` (kReached), never before it, when `stop` is
    // signalled (kStopped, also when it already is), or when `change` is (kChanged, also when
    // it already is). A deadline that has passed returns kReached at once unless stop or
    // change is signalled.
    virtual int WaitUntil(const CTime& deadline, HANDLE stop, HANDLE change) = 0;

    // Pauses `seconds` seconds (kReached), or until `stop` (kStopped) or `change` (kChanged)
    // is signalled. 0 or fewer seconds return kReached at once unless one of them is.
    virtual int Pause(LONGLONG seconds, HANDLE stop, HANDLE change) = 0;

protected:
    SchedulerClock() = default;
    SchedulerClock(const SchedulerClock&) = default;
    SchedulerClock& operator=(const SchedulerClock&) = default;
};
