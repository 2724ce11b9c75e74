#pragma once

#include <atomic>

#include "Schedule.h"
#include "TemporaDefs.h"

class SchedulerClock;
struct SchedulerState;

// The scheduler engine. InitScheduler runs it to its end on the calling thread (the scheduler
// executive's worker): it builds the list of scheduled events from the registry, first runs
// every event whose next run has passed, then waits for the event that is due next, hands its
// problem statement to Remedian, writes back when it ran and when it is due again, and goes on
// with the next event. With no event left it idles at the interval that the value "Setting"
// of the scheduler key gives, and ends when "Setting" is missing, unreadable or negative.
//
// Waits. The engine waits for an event until the wall clock reaches its next run - never
// before - in one wait of any length, with an absolute deadline that stays right when the
// system clock is changed or the machine sleeps, and hands the event over as soon as that
// wait ends. Every wait of the engine, for an event and in the idle phase, also ends at once
//   - when a stop is requested: the engine then ends as from the idle phase, with no further
//     hand-over (the stop request is an event the engine owns), and
//   - when the schedule changes in the registry (a key below "Scheduler" is added, deleted or
//     written, or a value of "Scheduler" itself, such as "Setting"): the engine brings its
//     list up to date and goes on as after a wait, so an edit counts at once.
//
// Reading the registry. The list is built in full only at the start; after that the engine
// reads again - before its next wait, when a wait ends, and right after each hand-over - only
// when the registry change notification reports a change, and then one walk of the subkeys
// plus the keys that may have changed (Schedule::Refresh). The engine's own write-back renews
// the notification right after each value it writes, so it reports nothing of its own, and a
// hand-over with no outside change makes the same number of registry calls at any schedule
// size (Schedule::WriteBack). An edit made before, during or right after a hand-over wins over
// the engine's write-back, and the engine acts on it. When the scheduler key cannot be
// watched, the list is brought up to date after every wait instead. A build or an update ends
// early when a stop is requested.
//
// Bounds. An event's next run is its run time plus max(period, kMinimumPeriod) seconds, so a
// period of 0 or less hands the problem over at most once a second instead of without pause
// (the stored "Period" stays as the editor wrote it). An idle pause lasts at least
// kMinimumIdlePause seconds, and when the scheduler key cannot be opened the idle step pauses
// kUnopenedKeyPause seconds, so the idle phase never spins.
//
// Threads: InitScheduler, Add and the list belong to the engine's thread. RequestStop,
// StopRequested, StopEvent and StopScheduler may be called from any thread. The engine must
// outlive any run of InitScheduler.
//
// Layout: the list and the running flag, as hosts built against this class expect. The clock,
// the stop request and the watch on the schedule's key are kept by the library outside the
// object, made by the constructors and freed by the destructor.
class TEMPORA_API Scheduler {
public:
    // Seconds between two runs of one event, at least.
    static constexpr int kMinimumPeriod = 1;
    // Seconds of one idle pause, at least.
    static constexpr int kMinimumIdlePause = 1;
    // Seconds of the idle pause when the scheduler key cannot be opened.
    static constexpr int kUnopenedKeyPause = 60;

    // An engine on the wall clock: an empty list, running, no stop requested. Throws
    // std::bad_alloc when no memory is left for the engine's parts (nothing is then made).
    Scheduler();
    // An engine whose "now" and waits come from `clock` (not owned; it must outlive the
    // engine; null: the wall clock). Tests use it to run hours and days in no time. Throws as
    // the default constructor.
    explicit Scheduler(SchedulerClock* clock);
    // A new idle engine on the same clock: an empty list, running, its own stop request (not
    // requested). Nothing is taken from the source's run. Throws as the default constructor.
    Scheduler(const Scheduler& source);
    Scheduler& operator=(const Scheduler&) = delete;
    ~Scheduler();

    // Runs the engine to its end (see above). Returns the last report of a build or pass step,
    // 1 or 0: after a normal end that is 0 (the report that ended the passes), and after
    // StopScheduler before the start it is the build's. Nothing escapes: an exception inside
    // (running out of memory) ends the engine with 0.
    int InitScheduler();

    // Hands an event to the list, which owns it from then on; the next build or update of the
    // list (InitScheduler begins with a build) replaces the list with what the registry holds.
    // 0 for a null pointer, else 1. Engine's thread only.
    int Add(ScheduleEvent* event);

    // Makes a following InitScheduler return right after its first build, without running
    // anything. Tested only there: the idle phase overwrites it. Always 0.
    int StopScheduler();

    // Asks the engine to end: a running wait or idle pause ends at once, no further event is
    // handed over, and InitScheduler returns from its idle phase. A hand-over that is under
    // way finishes first. The request stays until ResetStop. Any thread; 1 on success, 0 when
    // the engine has no stop event (it could not be made).
    int RequestStop();
    // Makes the engine ready for another run: withdraws a stop request, and sets `running`
    // back to 1 (an engine that has ended, or that StopScheduler stopped, keeps it at 0, and
    // a later InitScheduler would then only build). Call it only while no InitScheduler runs,
    // for example before a new worker starts. 1 or 0 as RequestStop.
    int ResetStop();
    // 1 while a stop is requested, else 0. Any thread.
    int StopRequested() const;
    // The manual-reset event behind the stop request, for callers that wait on it or set it.
    // Owned by the engine and valid for its life; never close it. Null when it could not be
    // made (waits then end only at their deadlines).
    HANDLE StopEvent() const;

    // The engine's list, for inspection while InitScheduler does not run.
    const Schedule& schedule() const;

private:
    // The steps of a run; each looks the engine's state up once.
    int ExecutePastEvents();
    int ProcessScheduleList();
    int WaitForNextEvent();
    void ReScheduleList();
    int NotifyRemedian(ScheduleEvent* event);
    int ReLoadScheduler();

    // This engine's state, kept outside the object (SchedulerStates).
    SchedulerState& State() const;
    int RunEngine(SchedulerState& state);
    // Brings the list up to date when the registry may have changed since it was last read
    // (and re-arms the watch first); does nothing otherwise. 1, or 0 when the scheduler key
    // cannot be read or a stop came. `*changed` becomes 1 when the list changed.
    int UpdateSchedule(SchedulerState& state, int* changed);
    // Hands the event over and gives it its next run: last run = now, next run = now plus
    // the bounded period, both read after the hand-over; then writes it back. An edit of the
    // event made up to then wins instead: false when the list no longer holds `event` (it
    // may then be freed), true when it was given its next run.
    bool RunEvent(SchedulerState& state, ScheduleEvent* event);

    Schedule m_schedule;
    std::atomic<int> m_running;
};
