#pragma once

#include <atomic>

#include "Action.h"
#include "AtomID.h"
#include "Context.h"
#include "ProblemNotifier.h"
#include "ProblemState.h"
#include "Question.h"
#include "QuilletDefs.h"
#include "afx/CString.h"

// One problem while the problem-solving library works on it: its identifier (the AtomID
// part, "Problem:" and a number), its statement, state and notifier, the question currently
// put, the action currently taken and its context (logs and progress).
//
// Changes of state are announced: whenever the state changes to a different, non-zero value
// and the problem has a notifier, the notifier's callback is called once, synchronously on
// the thread that changed it. A problem never owns or deletes its notifier; whoever set it
// keeps it alive while the problem may call it.
//
// Making a problem makes its Context, which reads the event-log file; destroying it writes
// the file back. A problem is for one thread at a time; problems may be made on several
// threads at once.
class QUILLET_API Problem : public AtomID {
public:
    // Identifier "Problem:" with the next number of this process: 1001 for the first problem
    // made after the library was loaded, then 1002, ...; distinct also for problems made on
    // several threads at once. No notifier, empty statement, default question and action, a
    // new context, state 0 (not announced).
    // The event log's exceptions (CMemoryException*) pass on out of the context's
    // construction; whatever was made by then is destroyed again, and the number drawn stays
    // used.
    Problem();
    // Keeps the source's identifier (no number is drawn). Copies question, action (which then
    // share the source's MoreInfo objects) and context, takes over the source's notifier,
    // then sets the statement from the source's - announcing state 1 to that notifier and
    // refreshing it - and then the source's state, announced unless it is 0 or 1.
    Problem(Problem& source);
    // Unless source is this problem: the identifier, the notifier pointer, the statement
    // (state 1 announced unless already held; the notifier is refreshed), the state, then
    // question, action and context, in this order. Exceptions of the context's event log
    // pass on; what was assigned before stays.
    const Problem& operator=(Problem& source);
    // Destroys context (writing the event log), action, question, statement and identifier,
    // in this order; the notifier is left alone.
    virtual ~Problem();

    ProblemNotifier* notifier() const;
    // Replaces the pointer (null: none) and returns the one given; nothing is called.
    ProblemNotifier* notifier(ProblemNotifier* notifier);

    // The field itself. Changing it through the reference touches neither state nor notifier.
    CString& problemStatement();
    // Stores the text (null gives the empty string), sets the state to 1 through state() -
    // so a notifier's callback is told of state 1 while the notifier still holds its earlier
    // identifier - and only then, if there is a notifier, gives it the new statement and this
    // problem's identifier. Returns the field.
    CString& problemStatement(const char* statement);

    Question& currentQuestion();
    // Question assignment (the field keeps its own responses); returns the field.
    Question& currentQuestion(Question& question);
    Action& currentAction();
    Action& currentAction(Action& action);
    Context& context();
    // Context assignment; its event log's exceptions pass on. Returns the field.
    Context& context(Context& context);

    PROBLEMSTATE state() const;
    // Stores `state`. When it differs from the state held before and is not 0, the notifier,
    // if there is one, is told of it (PROBLEMSTATE_NEW is never announced). Returns the state
    // held afterwards (which the callback may itself have changed).
    PROBLEMSTATE state(PROBLEMSTATE state);

private:
    // Advances s_myCounter and returns its new value, atomically.
    static int NextNumber();

    // The number last handed to a new problem: 1000 when the library is loaded, in memory
    // only.
    static std::atomic<int> s_myCounter;

    ProblemNotifier* m_notifier;  // not owned
    CString m_problemStatement;
    Question m_currentQuestion;
    Action m_currentAction;
    Context m_context;
    PROBLEMSTATE m_state;
};
