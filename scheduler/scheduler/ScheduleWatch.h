#pragma once

#include <windows.h>

#include "registry/RegistryAccess.h"
#include "mendwell/UniqueHandle.h"

// Tells the scheduler engine whether the schedule may have changed: a registry change
// notification on the scheduler key "Software\Tarvel\Mendwell\Scheduler" and all its subkeys,
// for new and deleted keys and written values, that sets an event the engine waits on beside
// its deadline and its stop request.
//
//     watch.Arm();          // from now on every change sets watch.ChangeEvent()
//     list.Refresh(...);    // read what changed before the arming
//     wait for deadline, stop or watch.ChangeEvent() ...
//     if (watch.Pending()) { watch.Arm(); list.Refresh(...); }
//
// The engine's own write-backs set the event as well. Schedule::WriteBack therefore looks at
// the event before each value it writes (set: someone else changed something) and renews the
// request right after each write (Renew), which also clears the event; what changes after a
// renewal sets it again. Arm before reading: a change made between the last arming and the
// new one is missed by the notification and must be found by the read that follows.
//
// When the key cannot be opened or the notification cannot be requested, the watch is not
// armed: Pending() is then always true and ChangeEvent() null, so the engine reads the list
// again at every opportunity (after each wait) and its waits end only at their deadlines.
//
// Thread: the engine's. On older Windows a notification ends with the thread that requested
// it, so arming belongs to the thread that waits.
class ScheduleWatch {
public:
    // Not armed; makes its manual-reset event (without it the watch never arms).
    ScheduleWatch();
    ScheduleWatch(const ScheduleWatch&) = delete;
    ScheduleWatch& operator=(const ScheduleWatch&) = delete;

    // Withdraws any earlier request, clears the event and asks for the next change, on a key
    // opened afresh (so that a scheduler key deleted and made again is followed). True when
    // armed.
    bool Arm();

    // True when a change may have happened since the last successful Arm (the event is set),
    // and always when the watch is not armed.
    bool Pending() const;

    // Asks for the next change again on the key already watched, without opening it afresh:
    // one registry call, which also clears the event. For a writer that has just set the event
    // itself. False (and the watch no longer armed) when the request is refused.
    bool Renew();

    // Sets the event, so that the engine reads the schedule at its next look: for a change
    // that was seen while the event could not show it.
    void Signal();

    // The event that a change sets, for waits; null when the watch is not armed.
    HANDLE ChangeEvent() const;

private:
    mendwell::UniqueHandle m_event;  // manual reset
    mendwell::registry::UniqueKey m_key;  // the watched key, open while armed
    bool m_armed = false;
};
