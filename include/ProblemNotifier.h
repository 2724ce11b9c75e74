#pragma once

#include "AtomID.h"
#include "ProblemState.h"
#include "QuilletDefs.h"
#include "afx/CString.h"

// Told of a change of a problem's state: the problem's identifier, the new state and the
// raiser's own data pointer, unchanged. It runs synchronously on whichever thread changed the
// state and must not throw.
typedef void (*ProblemCallback)(AtomID& problemID, PROBLEMSTATE state, void* data);

// Carries what a raiser of a problem needs to learn of that problem's changes of state: the
// problem's statement and identifier, the raiser's callback and the raiser's data pointer.
//
// The notifier owns its statement and identifier. It never dereferences, owns or frees the
// data pointer or anything the callback refers to, and the problem that calls it does not own
// it either: the raiser keeps it alive for as long as the problem may call it. No locking; a
// raiser that shares data with its callback guards that data itself. No operation throws:
// when memory runs out a text being set keeps its previous value.
class QUILLET_API ProblemNotifier {
public:
    // Empty statement, empty identifier (number -1), no callback, null data.
    ProblemNotifier();
    // Copies all four fields; callback and data are copied as pointers.
    ProblemNotifier(ProblemNotifier& source);
    const ProblemNotifier& operator=(ProblemNotifier& source);
    virtual ~ProblemNotifier();

    // The statement field itself, changeable through the reference.
    CString& problemStatement();
    // Sets the statement (a null text gives the empty string) and returns the field.
    CString& problemStatement(const char* statement);

    // The identifier field itself.
    AtomID& problemID();
    // Assigns `problemID` to the field and returns the field.
    AtomID& problemID(AtomID& problemID);

    ProblemCallback problemCallback() const;
    // Sets the callback and returns it; null switches notification off.
    ProblemCallback problemCallback(ProblemCallback callback);

    void* data() const;
    void* data(void* data);

    // Calls the callback once, synchronously on this thread, with this notifier's own
    // identifier field, `state` as given and the data pointer; does nothing without a
    // callback. The state is not looked at or remembered: deciding which changes are worth
    // announcing is the caller's. An exception escaping the callback is caught here and
    // dropped, so that it never crosses out of this library.
    void notifyCaller(PROBLEMSTATE state);

private:
    CString m_problemStatement;
    AtomID m_problemID;
    ProblemCallback m_problemCallback;
    void* m_data;
};
