#pragma once

#include <memory>

#include "ScheduleEvent.h"
#include "afx/CObList.h"

struct ScheduleKeyIndex;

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
    // As Build, with the stored dates read as the seconds nearest to `now` (Event), and
    // ending early when `stop` (an event; may be null) is signalled: it is tested before each
    // event is read, and a stopped build returns 0 with an empty list.
    int Build(const CTime& now, HANDLE stop);

    // Brings the list up to date with the registry at the cost of one registry call for each
    // key that has not changed since the last Build or Refresh: the subkeys are walked once,
    // and only the keys whose last write time differs from the one the list knows (and new
    // keys) are read; events whose keys are gone leave the list. The engine's own write-backs
    // through WriteBack do not count as changes. The result is the list that Build would give
    // (the same events, sorted), except that an event whose key has not changed keeps the
    // object it was, with any change made to it in memory. Dates as for Build(now, stop);
    // `stop` is tested every 64 steps of the walk and before each event is read.
    //
    // When the list holds anything that was not read by Build or Refresh (AddScheduleEvent,
    // changes through list()), it is built anew instead. `*changed` (may be null) becomes 1
    // when the list was changed in any way, else 0. Returns 1 on success; 0 when the scheduler
    // key cannot be opened (the list is then empty) or when a stop was seen (the list is then
    // as it was before the call, or empty if a full build was stopped).
    int Refresh(const CTime& now, HANDLE stop, int* changed);

    // Writes the event, which must be in this list, back to the key of its number below the
    // scheduler key (ScheduleEvent::Write with `existing` 1), and records the key's new write
    // time, so that a later Refresh does not read the event again for this write. 1 when the
    // six values were written, else 0 (the event then keeps its times in memory, and is read
    // again only once its key changes).
    int WriteBack(ScheduleEvent* event);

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

private:
    int Enumerate(const CTime& now, HANDLE stop);
    // True when every event in the list is one the index points at, and the other way round.
    bool IndexMatchesList() const;

    std::unique_ptr<ScheduleKeyIndex> m_index;  // never null
};
