#pragma once

#include "ScheduleEvent.h"
#include "afx/CObList.h"

// The scheduler engine's working copy of all scheduled events: a list of ScheduleEvent
// pointers, built from the registry and kept in order of next run, so that position 0 holds
// the event due first.
//
// The list owns its events: ClearList, and with it the destructor, deletes every one through
// its virtual destructor, and an event given to AddScheduleEvent belongs to the list from then
// on. Events are never shared between lists, so a copy of a list starts empty.
//
// No lock: the list is built, read and changed on one thread (the engine's). Registry
// failures surface as results; running out of memory raises CMemoryException* (in the
// texts) or std::bad_alloc (sorting), and leaves the events owned by the list.
class TEMPORA_API Schedule : public CObList {
public:
    Schedule();
    // An empty list; the source's events stay the source's.
    Schedule(const Schedule& source);
    Schedule& operator=(const Schedule&) = delete;
    ~Schedule() override;

    // The list itself, for callers that walk it.
    CObList* list();

    // Empties the list, reads every event from the registry and sorts them. 1 on success; 0
    // when the scheduler key cannot be opened or created (the list is then empty).
    int Build();

    // Reads every event below "Software\Tarvel\Mendwell\Scheduler" (created if missing) and
    // adds each that reads completely, at the head. A subkey name gives the event's number as
    // atoi reads it, so "05" reads the key "5" and "abc" the key "0" (created when missing,
    // and then left out as empty). Events whose values are missing or too large are left out.
    // 1 when the key could be opened, else 0.
    int Enumerate();

    // Adds the event at the head and takes ownership of it. 0 for a null pointer (nothing is
    // added), else 1.
    int AddScheduleEvent(ScheduleEvent* event);

    // The event at `position` counted from the head (0 is the first), or null when the
    // position is negative or not less than the count. The list keeps ownership.
    ScheduleEvent* GetEvent(int position) const;

    int GetCount() const;

    // Deletes every event and empties the list. Always 1.
    int ClearList();

    // 1 when `a` is due strictly before `b`; 0 otherwise, also when either is null.
    int CompareItem(ScheduleEvent* a, ScheduleEvent* b) const;

    // Puts the list in ascending order of next run. Events with equal next runs keep their
    // order (the sort is stable); null entries, which only a caller of list() can put there,
    // go to the tail.
    void SortEventList();
};
