#pragma once

#include "EventLog.h"
#include "Progress.h"
#include "QuilletDefs.h"

// The logs and progress of one problem, each held by value and owned: the event log and a
// progress object.
//
// Making a context reads the event-log file (EventLog's constructor finds the file through
// the registry); destroying it writes the file back. One thread at a time.
class QUILLET_API Context {
public:
    // Makes the event log (which reads its file) and the progress object, in this order.
    // An exception of the event log (CMemoryException* when memory runs out) passes on; what
    // was made before it is destroyed again, so nothing is left behind.
    Context();
    // Each part becomes a copy of the source's: the event log copies the records (neither
    // registry nor file is read). Exceptions of the event log's copy pass on as above.
    Context(Context& source);
    // Unless source is this context: the progress object, then the event log, assigned from
    // the source's. Exceptions of the event log's copy pass on; the event log then holds
    // what its own assignment left.
    const Context& operator=(Context& source);
    // Destroys the progress object, then the event log, which writes its file.
    virtual ~Context();

    // The event log itself.
    EventLog& eventLog();
    // Assigns `eventLog` to the field (a deep copy of its records) and returns the field.
    EventLog& eventLog(EventLog& eventLog);

    Progress& progress();
    Progress& progress(const Progress& progress);

private:
    EventLog m_eventLog;
    Progress m_progress;
};
