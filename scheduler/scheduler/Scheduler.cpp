#include "Scheduler.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Registry.h"
#include "Remedian.h"
#include "registry/RegistryAccess.h"
#include "scheduler/SchedulerState.h"
#include "scheduler/WallClock.h"
#include "mendwell/Boundary.h"
#include "mendwell/ProductKeys.h"

namespace {

const char* const kBasePath = mendwell::kProductKeyPath;
const char kSchedulerSection[] = "Scheduler";
const char kSetting[] = "Setting";

// True while the engine's stop is requested.
bool Stopped(const SchedulerState& state) {
    return state.stop && WaitForSingleObject(state.stop.get(), 0) == WAIT_OBJECT_0;
}

}  // namespace

ObjectStateTable<Scheduler, SchedulerState>& SchedulerStates() {
    static auto* const table = new ObjectStateTable<Scheduler, SchedulerState>;
    return *table;
}

Scheduler::Scheduler() : Scheduler(&WallClock::Instance()) {}

Scheduler::Scheduler(SchedulerClock* clock) : m_schedule(), m_running(1) {
    SchedulerStates().Add(this, clock ? clock : &WallClock::Instance());
}

Scheduler::Scheduler(const Scheduler& source) : m_schedule(), m_running(1) {
    SchedulerStates().Add(this, source.State().clock);
}

Scheduler::~Scheduler() { SchedulerStates().Remove(this); }

SchedulerState& Scheduler::State() const { return SchedulerStates().Of(this); }

int Scheduler::InitScheduler() {
    // The edge of the engine: what runs it (the executive's worker) expects no exception; one
    // that escapes the engine gives 0.
    return mendwell::GuardFlag([&] { return RunEngine(State()); });
}

int Scheduler::RunEngine(SchedulerState& state) {
    // Armed before the build, so that an edit made while the list is read is not missed.
    state.watch.Arm();
    int result = m_schedule.Build(state.clock->Now(), state.stop.get());
    if (m_running != 1) return result;
    for (;;) {
        // One pass: the catch-up, the wait for the event due next (which brings the list up to
        // date first when the registry changed), and its hand-over as soon as the wait ends.
        while (result == 1) {
            result = ExecutePastEvents();
            if (result != 1) break;
            result = ProcessScheduleList();
        }
        m_running = ReLoadScheduler();
        if (m_running != 1) return result;
        // Events that an editor wrote while the engine idled run without a restart of the
        // host: after each pause (also one that a change ended) the list is brought up to
        // date, and the passes resume when it holds events (with an empty list the pass ends
        // at once and the engine idles again).
        result = UpdateSchedule(state, nullptr);
    }
}

int Scheduler::UpdateSchedule(SchedulerState& state, int* changed) {
    if (changed) *changed = 0;
    if (!state.watch.Pending()) return 1;
    state.watch.Arm();  // before the read: what changes after it wakes the next wait
    return m_schedule.Refresh(state.clock->Now(), state.stop.get(), changed);
}

int Scheduler::Add(ScheduleEvent* event) {
    if (!event) return 0;
    return m_schedule.AddScheduleEvent(event);
}

int Scheduler::StopScheduler() {
    m_running = 0;
    return 0;
}

int Scheduler::RequestStop() {
    const SchedulerState& state = State();
    return state.stop && SetEvent(state.stop.get()) ? 1 : 0;
}

int Scheduler::ResetStop() {
    m_running = 1;
    const SchedulerState& state = State();
    return state.stop && ResetEvent(state.stop.get()) ? 1 : 0;
}

int Scheduler::StopRequested() const { return Stopped(State()) ? 1 : 0; }

HANDLE Scheduler::StopEvent() const { return State().stop.get(); }

const Schedule& Scheduler::schedule() const { return m_schedule; }

int Scheduler::ExecutePastEvents() {
    SchedulerState& state = State();
    int ok = 1;
    // Every event whose next run has passed runs once, however many periods it missed, and
    // then counts its period from that run. The list is in order of next run, so the past
    // events stand at its head; a hand-over may bring the list up to date (an edit made
    // meanwhile), so the walk starts from the head after each one, passing the events that
    // ran (their next runs now lie ahead).
    std::vector<const ScheduleEvent*> ran;
    bool any = false;
    for (;;) {
        ScheduleEvent* due = nullptr;
        for (POSITION at = m_schedule.GetHeadPosition(); at;) {
            ScheduleEvent* event = static_cast<ScheduleEvent*>(m_schedule.GetNext(at));
            if (!event) {
                ok = 0;
                break;
            }
            if (event->nextrun() < state.clock->Now()) {
                due = event;
                break;
            }
            if (std::find(ran.begin(), ran.end(), event) == ran.end()) break;
        }
        if (!due || ok != 1) break;
        if (Stopped(state)) {
            ok = 0;  // no further hand-over after a stop request
            break;
        }
        ran.push_back(due);
        RunEvent(state, due);
        any = true;
    }
    if (any) ReScheduleList();
    // The next step hands over the event at position 0 without testing it, so it may run only
    // when this wait has reached its next run: a wait that a stop request ended ends the pass.
    if (WaitForNextEvent() != 1) ok = 0;
    return ok;
}

int Scheduler::ProcessScheduleList() {
    SchedulerState& state = State();
    ScheduleEvent* event = m_schedule.GetEvent(0);
    if (!event || Stopped(state)) return 0;
    // Only the event that ran moves; when the list was read again meanwhile it is in order.
    if (RunEvent(state, event)) m_schedule.Resort(event);
    return 1;
}

int Scheduler::WaitForNextEvent() {
    SchedulerState& state = State();
    for (;;) {
        // Read what changed before waiting, and again when the wait ends, so that an edit
        // made up to the hand-over counts. Nothing registry-wide is read when nothing
        // changed: the engine's own write-backs set no change.
        if (UpdateSchedule(state, nullptr) != 1) return 0;
        ScheduleEvent* event = m_schedule.GetEvent(0);
        if (!event) return 0;
        const CTime now = state.clock->Now();
        if (event->nextrun() <= now) return Stopped(state) ? 0 : 1;
        const int woken =
            state.clock->WaitUntil(event->nextrun(), state.stop.get(), state.watch.ChangeEvent());
        if (woken == SchedulerClock::kStopped) return 0;
        // The deadline came, or the schedule changed: bring the list up to date and hand
        // over the event that is due first now. An event that a change made due is handed
        // over at once; one that it moved later is waited for at its new time.
    }
}

void Scheduler::ReScheduleList() { m_schedule.SortEventList(); }

bool Scheduler::RunEvent(SchedulerState& state, ScheduleEvent* event) {
    const bool read = m_schedule.Holds(event);
    NotifyRemedian(event);
    if (read) {
        // An edit made before or during the hand-over is read now and wins: when the event's
        // key changed, the list holds its new reading instead (or nothing, when the key is
        // gone), and nothing is written over it. (An event given to Add is not the list's
        // reading; it is written back as before.)
        UpdateSchedule(state, nullptr);
        if (!m_schedule.Holds(event)) return false;
    }
    event->lastrun(state.clock->Now());
    const __time64_t period = std::max(event->period(), kMinimumPeriod);
    event->nextrun(CTime(state.clock->Now().GetTime() + period));
    // Never over an edit (Schedule::WriteBack). Not tested: after a failed write the event
    // keeps its new times in the list.
    m_schedule.WriteBack(event, &state.watch);
    return true;
}

int Scheduler::NotifyRemedian(ScheduleEvent* event) {
    if (!event) return 0;
    Remedian remedian;
    const CString problem = event->problem();  // released before the library object goes
    remedian.SolveProblem(problem, PROBLEMPRIORITY_NORMAL, nullptr);
    return 1;
}

int Scheduler::ReLoadScheduler() {
    SchedulerState& state = State();
    if (Stopped(state)) return 0;
    LONGLONG pause = 0;
    {
        Registry scheduler(kSchedulerSection, HKEY_CURRENT_USER, kBasePath);
        if (!scheduler.key()) {
            // Nothing to read; pause all the same, so the idle phase does not spin.
            pause = kUnopenedKeyPause;
        } else {
            std::int32_t setting = 0;
            if (!mendwell::registry::ReadLoopSeconds(scheduler.key(), kSetting, setting)) return 0;
            pause = std::max(setting, static_cast<std::int32_t>(kMinimumIdlePause));
        }
    }  // the key is closed before the pause
    // A change of the schedule ends the pause as its end would: the list is read again.
    const int woken = state.clock->Pause(pause, state.stop.get(), state.watch.ChangeEvent());
    return woken == SchedulerClock::kStopped ? 0 : 1;
}
