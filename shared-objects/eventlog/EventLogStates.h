#pragma once

#include "EventLogFileState.h"

class EventLog;

// What each EventLog knows of its file (EventLogFileState), kept by Quillet outside the
// objects so that the exported class keeps its described layout (a virtual table, the list
// and the location). Keyed by the log's address: an entry is made by each constructor before
// anything else can fail, and dropped by the destructor. Internal to Quillet.
//
// Process-wide, guarded by one lock: logs may be made and destroyed on several threads at
// once. The state of one log is used by that log's thread only (one thread at a time per
// log), so a reference from Of stays valid, and unshared, until the log's Drop. The table
// lives until the process ends, also past the library's static destructors, since logs in
// static objects of other modules may be destroyed after them.
class EventLogStates {
public:
    // Makes a new state for `log`, replacing one that a log destroyed without its destructor
    // left at the same address. Raises CMemoryException* with nothing made when memory runs
    // out.
    static EventLogFileState& Make(const EventLog* log);
    // The state Make gave `log`. Takes no memory and cannot fail for a log whose constructor
    // returned.
    static EventLogFileState& Of(const EventLog* log);
    // Drops the state of `log`. Never throws.
    static void Drop(const EventLog* log) noexcept;
    // How many logs have a state: for tests that check nothing stays behind.
    static size_t Count();
};
