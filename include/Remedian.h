#pragma once

#include "ProblemState.h"

// The export macro of Remedian.dll, the problem-solving library outside the system.
#include "DllApi.h"

#define REMEDIAN_API MENDWELL_DLL_API(REMEDIAN_BUILD)

class ProblemNotifier;

// How urgent a problem is to the problem-solving library. The agents pass
// PROBLEMPRIORITY_NORMAL (1).
enum PROBLEMPRIORITY {
    PROBLEMPRIORITY_LOW = 0,
    PROBLEMPRIORITY_NORMAL = 1,
    PROBLEMPRIORITY_HIGH = 2,
};

// The problem-solving library that the agents hand their problem statements to.
//
// A caller makes one object as a local, calls SolveProblem once and destroys the object. The
// layout (a virtual table and nothing else) and the three exported operations - constructor,
// SolveProblem, destructor - are what Tempora and Glacine link against by name, so neither
// may change.
class REMEDIAN_API Remedian {
public:
    Remedian();
    virtual ~Remedian();

    // Hands one problem over, synchronously on the calling thread. The library keeps neither
    // the statement text nor the notifier after it returns, so the caller may free both then.
    // Calls from several threads at once are safe. Never throws.
    //
    // This build of the library stands in for the real one: it takes the problem on, keeps
    // its logs and reports the hand-over (see RemedianObserver.h) instead of solving it. It
    // returns PROBLEMSTATE_ACCEPTED for a statement with text and PROBLEMSTATE_REJECTED for a
    // null or empty one, and never calls the notifier. When the settings name an event-log
    // file (HKCU\Software\Tarvel\Mendwell\Context_EventLog, "EventLog_Location"), each
    // hand-over makes a Problem with the statement in that state, records an EventObject of it
    // (description: the statement; more info: "priority N, accepted|rejected"; the problem's
    // identifier) in the problem's context event log, which its destruction writes back, and
    // appends "Remedian: Problem:N "statement" (...)" to DebugLog.txt in the current
    // directory. Hand-overs keep their logs one at a time, so none is lost to another's.
    PROBLEMSTATE SolveProblem(const char* problemStatement, PROBLEMPRIORITY priority,
                              ProblemNotifier* notifier);
};
