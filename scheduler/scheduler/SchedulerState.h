#pragma once

#include <windows.h>

#include "ObjectStateTable.h"
#include "mendwell/UniqueHandle.h"
#include "scheduler/ScheduleWatch.h"

class Scheduler;
class SchedulerClock;

// What a scheduler engine keeps beside its described fields (its list and its running flag),
// outside the object, so that Scheduler keeps the layout hosts were built against: the clock
// its "now" and waits come from, its stop request and the watch on the schedule's key.
//
// Made by the engine's constructors and freed by its destructor (SchedulerStates). The engine
// looks it up once per step of its run (a catch-up, a hand-over, a wait, an idle pause), never
// per registry call.
struct SchedulerState {
    // `clock` is not owned and must outlive the engine. The stop event is made here; when it
    // cannot be, `stop` stays null and the engine's waits end only at their deadlines.
    explicit SchedulerState(SchedulerClock* clock)
        : clock(clock), stop(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    SchedulerState(const SchedulerState&) = delete;
    SchedulerState& operator=(const SchedulerState&) = delete;

    SchedulerClock* const clock;  // never null
    // Manual-reset: set by a stop request (any thread), reset by ResetStop.
    const mendwell::UniqueHandle stop;
    ScheduleWatch watch;  // armed on the engine's thread
};

// The state of every live Scheduler.
ObjectStateTable<Scheduler, SchedulerState>& SchedulerStates();
