#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "ObjectStateTable.h"
#include "schedule/EventRecord.h"

class Schedule;
class ScheduleEvent;

// What a schedule list knows of the registry keys its events came from, so that a refresh
// reads again only the keys that changed, and a write-back never goes over a value that
// someone else changed: for each subkey name of the scheduler key that the last walk saw,
// the key's last write time as seen then, the event read from it, and what the key held when
// the list last read or wrote it. The events belong to the list (Schedule); the index only
// points at them.
//
// `valid` is false when the list may hold events that no entry points at (the index could not
// be kept up to date); the next refresh then reads everything again. One thread (the list's).
//
// Each list's index is kept outside the list (ScheduleKeyIndexes), so that Schedule stays the
// plain object list that hosts were built against.
struct ScheduleKeyIndex {
    struct Entry {
        FILETIME written = {};
        // The write time was seen long enough after it (Schedule.cpp) that any later write
        // has another one; an unsettled key is read again at the next refresh, since a write
        // in the same clock tick would leave its time as it was.
        bool settled = false;
        // Another key reads as the same number and wins; this one is never read.
        bool skipped = false;
        // Read it again at the next refresh, whatever its write time says (an edit was seen
        // during a write-back, or the write-back could not learn the key's new write time).
        bool stale = false;
        ScheduleEvent* event = nullptr;  // not owned; null when skipped or the read failed
        // Digests of the six values as the key held them when last read or written.
        std::array<std::uint64_t, EventRecord::kValues> held = {};
    };

    std::unordered_map<std::string, Entry> entries;
    // The name of the key each event was read from.
    std::unordered_map<const ScheduleEvent*, std::string> names;
    bool valid = true;
};

// The index of every live Schedule: made by its constructors, dropped by its destructor.
ObjectStateTable<Schedule, ScheduleKeyIndex>& ScheduleKeyIndexes();
