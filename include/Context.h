#pragma once

#include "DebugLog.h"
#include "EventLog.h"
#include "Progress.h"
#include "QuilletDefs.h"

// The logs and progress of one problem, each held by value and owned: a debug log, the event
// log and a progress object.
//
// Making a context reads the event-log file (EventLog's constructor finds the file through
// the registry); destroying it writes the file back. The debug log makes its window only when
// first asked for it (DebugLog). One thread at a time: the thread that makes a context owns
// its debug log.
class QUILLET_API Context {
public:
    // Makes, in this order: the debug log - with Quillet's own module instance, the title
    // "Pocketsage (Problem.Context - Debugging Log)", no anchor window and the height 100 -,
    // the event log (which reads its file) and the progress object.
    // An exception of the event log (CMemoryException* when memory runs out) passes on; the
    // debug log made before it is destroyed again, so nothing is left behind.
    Context();
    // Each part becomes a copy of the source's: the debug log a log of its own (with a window
    // of its own when the source's has one), the event log copies of the records (neither
    // registry nor file is read). Exceptions of the event log's copy pass on as above.
    Context(Context& source);
    // Unless source is this context: the debug log, the progress object, then the event log,
    // assigned from the source's in this order. Exceptions of the event log's copy pass on;
    // the event log then holds what its own assignment left.
    const Context& operator=(Context& source);
    // Destroys the progress object, then the event log (which writes its file), then the
    // debug log (which stops its window's thread).
    virtual ~Context();

    // The debug log itself.
    DebugLog& debugLog();
    // DebugLog assignment to the field; returns the field.
    DebugLog& debugLog(const DebugLog& debugLog);

    // The event log itself.
    EventLog& eventLog();
    // Assigns `eventLog` to the field (a deep copy of its records) and returns the field.
    EventLog& eventLog(EventLog& eventLog);

    Progress& progress();
    Progress& progress(const Progress& progress);

private:
    DebugLog m_debugLog;
    EventLog m_eventLog;
    Progress m_progress;
};
