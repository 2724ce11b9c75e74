#include "Scheduler.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Registry.h"
#include "Remedian.h"
#include "registry/RegistryAccess.h"
#include "afx/CException.h"
#include "scheduler/ScheduleWatch.h"
#include "scheduler/WallClock.h"
#include "mendwell/ProductKeys.h"

namespace {

const char* const kBasePath = mendwell::kProductKeyPath;
const char kSchedulerSection[] = "Scheduler";
const char kSetting[] = "Setting";

HANDLE NewStopEvent() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

}  // namespace

Scheduler::Scheduler() : Scheduler(&WallClock::Instance()) {}

Scheduler::Scheduler(SchedulerClock* clock)
    : m_running(1),
      m_clock(clock ? clock : &WallClock::Instance()),
      m_stop(NewStopEvent()),
      m_watch(new ScheduleWatch) {}

Scheduler::Scheduler(const Scheduler& source)
    : m_schedule(),
      m_running(1),
      m_clock(source.m_clock),
      m_stop(NewStopEvent()),
      m_watch(new ScheduleWatch) {}

Scheduler::~Scheduler() = default;

int Scheduler::InitScheduler() {
    // The edge of the engine: what runs it (the executive's worker) expects no exception.
    try {
        return RunEngine();
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return 0;
}

int Scheduler::RunEngine() {
    // Armed before the build, so that an edit made while the list is read is not missed.
    m_watch->Arm();
    int result = m_schedule.Build(m_clock->Now(), StopEvent());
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
        result = UpdateSchedule(nullptr);
    }
}

int Scheduler::UpdateSchedule(int* changed) {
    if (changed) *changed = 0;
    if (!m_watch->Pending()) return 1;
    m_watch->Arm();  // before the read: what changes after it wakes the next wait
    return m_schedule.Refresh(m_clock->Now(), StopEvent(), changed);
}

int Scheduler::Add(ScheduleEvent* event) {
    if (!event) return 0;
    return m_schedule.AddScheduleEvent(event);
}

int Scheduler::StopScheduler() {
    m_running = 0;
    return 0;
}

int Scheduler::RequestStop() { return m_stop && SetEvent(m_stop.get()) ? 1 : 0; }

int Scheduler::ResetStop() {
    m_running = 1;
    return m_stop && ResetEvent(m_stop.get()) ? 1 : 0;
}

int Scheduler::StopRequested() const {
    return m_stop && WaitForSingleObject(m_stop.get(), 0) == WAIT_OBJECT_0 ? 1 : 0;
}

HANDLE Scheduler::StopEvent() const { return m_stop.get(); }

const Schedule& Scheduler::schedule() const { return m_schedule; }

int Scheduler::ExecutePastEvents() {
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
            if (event->nextrun() < m_clock->Now()) {
                due = event;
                break;
            }
            if (std::find(ran.begin(), ran.end(), event) == ran.end()) break;
        }
        if (!due || ok != 1) break;
        if (StopRequested()) {
            ok = 0;  // no further hand-over after a stop request
            break;
        }
        ran.push_back(due);
        RunEvent(due);
        any = true;
    }
    if (any) ReScheduleList();
    // The next step hands over the event at position 0 without testing it, so it may run only
    // when this wait has reached its next run: a wait that a stop request ended ends the pass.
    if (WaitForNextEvent() != 1) ok = 0;
    return ok;
}

int Scheduler::ProcessScheduleList() {
    ScheduleEvent* event = m_schedule.GetEvent(0);
    if (!event || StopRequested()) return 0;
    // Only the event that ran moves; when the list was read again meanwhile it is in order.
    if (RunEvent(event)) m_schedule.Resort(event);
    return 1;
}

int Scheduler::WaitForNextEvent() {
    for (;;) {
        // Read what changed before waiting, and again when the wait ends, so that an edit
        // made up to the hand-over counts. Nothing registry-wide is read when nothing
        // changed: the engine's own write-backs set no change.
        if (UpdateSchedule(nullptr) != 1) return 0;
        ScheduleEvent* event = m_schedule.GetEvent(0);
        if (!event) return 0;
        const CTime now = m_clock->Now();
        if (event->nextrun() <= now) return StopRequested() ? 0 : 1;
        const int woken =
            m_clock->WaitUntil(event->nextrun(), StopEvent(), m_watch->ChangeEvent());
        if (woken == SchedulerClock::kStopped) return 0;
        // The deadline came, or the schedule changed: bring the list up to date and hand
        // over the event that is due first now. An event that a change made due is handed
        // over at once; one that it moved later is waited for at its new time.
    }
}

void Scheduler::ReScheduleList() { m_schedule.SortEventList(); }

bool Scheduler::RunEvent(ScheduleEvent* event) {
    const bool read = m_schedule.Holds(event);
    NotifyRemedian(event);
    if (read) {
        // An edit made before or during the hand-over is read now and wins: when the event's
        // key changed, the list holds its new reading instead (or nothing, when the key is
        // gone), and nothing is written over it. (An event given to Add is not the list's
        // reading; it is written back as before.)
        UpdateSchedule(nullptr);
        if (!m_schedule.Holds(event)) return false;
    }
    event->lastrun(m_clock->Now());
    const __time64_t period = std::max(event->period(), kMinimumPeriod);
    event->nextrun(CTime(m_clock->Now().GetTime() + period));
    // Never over an edit (Schedule::WriteBack). Not tested: after a failed write the event
    // keeps its new times in the list.
    m_schedule.WriteBack(event, m_watch.get());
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
    if (StopRequested()) return 0;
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
    return m_clock->Pause(pause, StopEvent(), m_watch->ChangeEvent()) == SchedulerClock::kStopped
               ? 0
               : 1;
}
