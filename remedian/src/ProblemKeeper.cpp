#include "ProblemKeeper.h"

#include <cstdio>

#include "EventLogHeld.h"
#include "EventLogLocationCheck.h"
#include "EventLogPendingFiles.h"
#include "EventObject.h"
#include "HandOverReporter.h"
#include "ID_Info.h"
#include "Problem.h"

ProblemKeeper& ProblemKeeper::Instance() {
    static ProblemKeeper s_keeper;
    return s_keeper;
}

bool ProblemKeeper::LocationConfigured() {
    // The log's own reading of its location; a key that cannot be opened counts as no value.
    return !EventLogLocationCheck::FromRegistry().absent;
}

void ProblemKeeper::Keep(const char* statement, PROBLEMSTATE state, PROBLEMPRIORITY priority) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!LocationConfigured()) return;
    CString location;
    KeepRecord(statement, state, priority, location);
    // Records that could not be written wait in a pending file, or in memory where no pending
    // file could be written either: one line when they begin to wait (and one when they are
    // written, or lost), not one per hand-over.
    unsigned heldReason = 0;
    unsigned lost = 0;
    const unsigned held = QuilletHeldEventRecords(location, &heldReason, &lost);
    const std::string waiting = EventLogPendingFiles::WaitingLine(location, held, heldReason, lost, m_waiting);
    if (!waiting.empty()) HandOverReporter::Instance().Note(waiting);
}

void ProblemKeeper::KeepRecord(const char* statement, PROBLEMSTATE state, PROBLEMPRIORITY priority,
                               CString& location) {
    Problem problem;  // its context reads the event log
    location = problem.context().eventLog().EventLogLocation();
    problem.problemStatement(statement);
    problem.state(state);

    ID_Info problemId;
    problemId.SetID(problem.number(), problem.category());
    char info[64];
    std::snprintf(info, sizeof info, "priority %d, %s", static_cast<int>(priority),
                  state == PROBLEMSTATE_ACCEPTED ? "accepted" : "rejected");
    EventObject* record = new EventObject(&problem);
    try {
        record->SetAtomIDInfo(problemId, ID_Info(), ID_Info());
        record->SetEventObjectDescription(problem.problemStatement());
        record->SetMoreInfo(CString(info));
    } catch (...) {
        delete record;
        throw;
    }
    problem.context().eventLog().Add(*record);  // the log owns the record from here on

    CString entry;
    entry.Format("Remedian: %s%d \"%s\" (%s)", problem.category().GetString(), problem.number(),
                 problem.problemStatement().GetString(), info);
    problem.context().debugLog().OutputFileText(entry.GetString());
}  // the problem goes: its context writes the event log back (or keeps the record pending)
