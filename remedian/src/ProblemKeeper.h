#pragma once

#include <mutex>

#include "ProblemState.h"
#include "EventLogPendingFiles.h"
#include "afx/CString.h"
#include "Remedian.h"

// What the stand-in does with each problem handed over, as the product's solver would: it
// makes a Problem with the statement (state 1), puts it in the state the hand-over answers
// (PROBLEMSTATE_ACCEPTED, or PROBLEMSTATE_REJECTED for an empty statement), records an
// EventObject made from the problem in the problem's context event log, and writes one entry
// to the debug file (DebugLog.txt in the current directory) through the context's debug log,
// without its window. The problem's destruction writes the event log back to its file. When
// that write cannot be done the record waits in a pending file of the log (or, where not even
// that can be written, in memory); the stand-in then prints one line saying how many records
// wait, how many only in memory, and why (and one once they are written or lost).
//
// Each problem reads the log file when it is made and writes it when it goes, so two
// hand-overs whose problems overlapped would lose one record: Keep serializes whole problem
// lives within the process. One per process; any thread.
class ProblemKeeper {
public:
    static ProblemKeeper& Instance();

    // Keeps the logs of one hand-over, when the settings name an event-log file
    // (HKCU\Software\Tarvel\Mendwell\Context_EventLog, "EventLog_Location"); without that
    // value nothing is kept and nothing is made: no key, value or file. Lets the event log's
    // and the class library's exceptions pass to the caller (the record may then be lost; the
    // hand-over itself stands).
    void Keep(const char* statement, PROBLEMSTATE state, PROBLEMPRIORITY priority);

    // Whether the settings name an event-log file; reads without making the key.
    static bool LocationConfigured();

private:
    ProblemKeeper() = default;
    // One hand-over's problem, record and debug-file entry; `location` is the log's file.
    void KeepRecord(const char* statement, PROBLEMSTATE state, PROBLEMPRIORITY priority, CString& location);

    std::mutex m_lock;
    EventLogPendingFiles::WaitingReport m_waiting;  // what the last line said of the log file
};
