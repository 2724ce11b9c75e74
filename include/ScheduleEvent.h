#pragma once

#include "Event.h"

// A scheduled event with its number, which is also the name of its registry key: the decimal
// text "%d" of the number, below the section key "Software\Tarvel\Mendwell\<section>" in
// HKEY_CURRENT_USER. The whole system uses the section "Scheduler".
//
// Not thread-safe: an event is used on one thread at a time. Registry failures surface only
// as results; text operations may raise CMemoryException* as CString does.
class TEMPORA_API ScheduleEvent : public Event {
public:
    // An event with Event's defaults and the number 0.
    ScheduleEvent();
    // An event with the given number, a period of 300 seconds, and both its last and its next
    // run at the current time.
    explicit ScheduleEvent(int number);
    ScheduleEvent(const ScheduleEvent& source);
    const ScheduleEvent& operator=(ScheduleEvent& source);
    ~ScheduleEvent() override;

    int uniqueID() const;
    int uniqueID(int number);

    // Loads the event from the key of its number below the section. 0 for a null section, a
    // section key that cannot be opened, or a failed read (the event is then unchanged). The
    // event's key is created when it does not exist; it is then empty and the read fails.
    int Read(const char* section);

    // As Read, below a section key that the caller holds open (`section.key()` may be null:
    // the result is then 0). Lets a caller that reads many events open the section once.
    int ReadFrom(Registry& section);
    // As ReadFrom, with the stored dates read as the seconds nearest to `now` (Event).
    int ReadFrom(Registry& section, const CTime& now);

    // Stores the six values in the key of the event's number below the section, creating the
    // key if needed. With `existing` 0 the event first takes the smallest free number not
    // below its own (see below) and keeps it once its key exists; with any other value it
    // keeps its number and overwrites its key. 0 for a null section, a section key that
    // cannot be opened, no free number, or a failed write (see Event::WriteEvent).
    int Write(const char* section, int existing);

private:
    // Moves `number` up to the smallest number not below it that no subkey name of
    // "Scheduler" turns into, names read as atoi reads them ("abc" is 0, "05" is 5). 0, with
    // `number` unchanged, when the key cannot be opened or every number from `number` up to
    // INT_MAX is taken. One walk of the subkeys, whatever the number of clashes.
    int GetUniqueID(int& number);

    int m_uniqueID;
};
