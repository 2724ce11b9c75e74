#pragma once

#include "ScheduleEvent.h"
#include "afx/CObList.h"

struct ScheduleKeyIndex;
class ScheduleWatch;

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
// texts) or std::bad_alloc (sorting, and the constructors), and leaves the events owned by
// the list.
//
// Layout: the object list and nothing else, as hosts built against this class expect. What
// the list knows of the registry keys its events came from (for Refresh and WriteBack) is kept
// by the library outside the object, made by the constructors and freed by the destructor.
class TEMPORA_API Schedule : public CObList {
public:
    // An empty list. Throws std::bad_alloc when no memory is left for what the library keeps
    // beside it (nothing is then made).
    Schedule();
    // An empty list; the source's events stay the source's. Throws as the default constructor.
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

    // Each event number is held once. A subkey name gives its number as atoi reads it
    // ("007" is 7, "abc" is 0); among the names that give one number, the key whose name is
    // that number in decimal ("7") is read, or, when there is none, the first such key in the
    // registry's order; the other keys are skipped and never read. An event is read from the
    // key that won and written back to it; keys are never created by reading.

    // True when `event` is one the list read from the registry and still holds (compared by
    // address; the event is not touched).
    bool Holds(const ScheduleEvent* event) const;

    // Brings the list up to date with the registry at the cost of one walk of the subkeys
    // plus the keys that may have changed: new keys, keys whose last write time differs from
    // the one the list knows, keys whose time was seen too soon after it was written to tell
    // a later write in the same clock tick apart (they are read once more), and keys a
    // write-back found edited. A key read again that still holds what the list knows keeps
    // its event; events whose keys are gone leave the list. The result is the list that Build
    // would give (the same events, sorted), except that an event whose key has not changed
    // keeps the object it was, with any change made to it in memory. Dates as for
    // Build(now, stop); `stop` is tested every 64 steps of the walk and before each event is
    // read.
    //
    // When the list holds anything that was not read by Build or Refresh (AddScheduleEvent,
    // changes through list()), it is built anew instead. `*changed` (may be null) becomes 1
    // when the list was changed in any way, else 0. Returns 1 on success; 0 when the scheduler
    // key cannot be opened (the list is then empty) or when a stop was seen (the list is then
    // as it was before the call, or empty if a full build was stopped).
    int Refresh(const CTime& now, HANDLE stop, int* changed);

    // Writes the event, which must be in this list, back to the key it was read from, the six
    // values one at a time, and never over an edit the list has not read: each value is
    // written only while the key still holds what the list last read or wrote there, a key
    // that is gone is not made again, and the key is read back after the writes. With the
    // engine's `watch` (may be null), the watch is looked at before each write and renewed
    // right after it, so that the list's own writes leave it clear while a change made by
    // anyone else around them leaves it set; an edit of this event seen after the writes sets
    // it too. Either way the key is read again at the next Refresh (keeping its event when it
    // holds what the list wrote). The registry has no conditional write, so an edit that
    // lands within one registry call of the list's own write (between its read of a value and
    // its write of it, or between a write and the renewal) is the one interleaving no call
    // can guard.
    //
    // 1 when the six values were written and nothing else was seen; 0 when a write was refused
    // (the others are still written, and the event keeps its new times in memory), the key
    // was edited or deleted. An event the list did not read is written as
    // ScheduleEvent::Write(section "Scheduler", existing 1) writes it. Registry calls with a
    // watch: 26, whatever the size of the schedule (open, 6 x read-write-renew, 6 reads back,
    // close).
    int WriteBack(ScheduleEvent* event);
    int WriteBack(ScheduleEvent* event, ScheduleWatch* watch);

    // Reads every event below "Software\Tarvel\Mendwell\Scheduler" (created if missing),
    // one per number as above, and adds each that reads completely, at the head. Events
    // whose values are missing or too large are left out. 1 when the key could be opened,
    // else 0.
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
    // Puts `event` back in order after its next run changed, when the rest of the list is in
    // order: it moves behind every event due no later than it, at the cost of the events it
    // passes. Nothing for an event that is not in the list.
    void Resort(ScheduleEvent* event);

private:
    // This list's key index, kept outside the object (ScheduleKeyIndexes); each operation
    // looks it up once.
    ScheduleKeyIndex& Index() const;
    int Build(ScheduleKeyIndex& index, const CTime& now, HANDLE stop);
    int Enumerate(ScheduleKeyIndex& index, const CTime& now, HANDLE stop);
    int ClearList(ScheduleKeyIndex& index);
    // True when every event in the list is one the index points at, and the other way round.
    bool IndexMatchesList(const ScheduleKeyIndex& index) const;
};
