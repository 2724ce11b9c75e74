#pragma once

#include "EventObject.h"
#include "afx/CObList.h"

// The records of one event log, in order: the head is the record added (or read) first.
//
// The list owns its records: Clear, ReduceList and the destructor delete the ones they drop.
// The base list's own removals (RemoveHead, RemoveTail, RemoveAt, RemoveAll) delete nothing:
// whoever calls them takes over the records removed. Only EventObject records may be put in.
//
// Serialize is the base list's: the record count, then each record as an archived object.
// Loading appends the records at the tail after those already held and accepts only objects
// of class "EventObject" (schema 7) that have not appeared before in the file; anything else
// is refused with CArchiveException*, and records read before the fault stay in the list.
//
// Persistent under the name "EventObject_List" with schema 7; the event-log file holds only
// the list's contents, never the list as an object.
class QUILLET_API EventObject_List : public CObList {
    DECLARE_SERIAL(EventObject_List)
public:
    // The event log's trim rule, threshold and target together: a write that would hold more
    // than kTrimThreshold records keeps only the newest kTrimTarget of them; ReduceList leaves
    // kTrimTarget.
    enum { kTrimThreshold = 1000, kTrimTarget = 300 };

    EventObject_List();
    // An empty list, then a deep copy of the source. On failure nothing is kept or leaked.
    EventObject_List(EventObject_List& source);
    // Unless source is this list: Clear, then a new record for each of the source's, in
    // order, equal field for field (time/date texts included; ID texts recomputed). If
    // memory runs out half-way the target holds the copies made so far (still owned) and
    // the exception passes on.
    EventObject_List& operator=(EventObject_List& source);
    ~EventObject_List() override;  // Clear

    // Deletes every record, head to tail, then empties the list. Always 1.
    int Clear();
    // While more than kTrimTarget records are held, deletes the one at the head (the oldest):
    // the newest kTrimTarget stay, in their order. A shorter list is left alone.
    void ReduceList();

protected:
    const CRuntimeClass* GetElementClass() const override;

private:
    POSITION m_cursor;  // the list's own walks step with it
};
