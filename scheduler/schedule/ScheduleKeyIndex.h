#pragma once

#include <windows.h>

#include <string>
#include <unordered_map>

class ScheduleEvent;

// What a schedule list knows of the registry keys its events came from, so that a refresh
// reads again only the keys that changed: for each subkey name of the scheduler key that the
// last walk saw, when that key was last written as far as the list knows, and the event read
// from it. The events belong to the list (Schedule); the index only points at them, and a
// null event stands for a key whose read failed.
//
// `valid` is false when the list may hold events that no entry points at (the index could not
// be kept up to date); the next refresh then reads everything again. One thread (the list's).
struct ScheduleKeyIndex {
    struct Entry {
        FILETIME written;
        ScheduleEvent* event;  // not owned; null when the key did not read as an event
        // The name is not the key the event is read from ("05" and "abc" read "5" and "0"),
        // so the name's own write time says nothing about the event: read it at every refresh.
        bool alias;
    };

    std::unordered_map<std::string, Entry> entries;
    bool valid = true;
};
