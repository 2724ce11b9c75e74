#pragma once

#include <windows.h>

#include <string>

#include "EventChanges.h"

// The schedule editor's writes, each one whole or not at all: an event is written with all
// six of its values through the engine's own Event::WriteEvent, and a write that fails
// part-way is undone (a new key is removed, an edited event gets its old values back).
//
// Every operation returns a programs::ExitCode and, when it is not kExitSuccess, the reason
// in `error`. The caller has checked its arguments (EventChanges::Check) first.
namespace scheduleeditor {

// Up to this many keys, a free number is found by one walk of the names and is the smallest
// number that no name reads as. Above it, the walk would cost a registry call per key (0.2 to
// 1 s at 10,000 keys under Wine), so the number is sought by probing names near the count
// of keys instead (see FindFreeNumber).
constexpr DWORD kWalkedScheduleSize = 256;

// A number for a new event below the open scheduler key `scheduler`, which `number` receives.
// With at most kWalkedScheduleSize subkeys: the smallest number from 0 up that no subkey name
// reads as. With more: the lowest number from (count - 64) up to (count + 64) whose key does
// not exist; when those are all taken, the first free one of count + 128, count + 256, ...
// (names that are not their number are not looked at then); so an add costs at most about 150
// registry calls at any size, about 65 in a schedule without gaps. false only when the
// registry refuses.
bool FindFreeNumber(HKEY scheduler, int& number);

// A new event in a key of its own: the number (FindFreeNumber) is claimed by creating its key,
// so two editors at the same moment never share one; `number` receives it. Fields not given
// take the defaults of a new event: an empty description, the next run now, a period of 300
// seconds, execute-if-past 0, and the last run 1970-01-01T00:00:00Z, "not run yet". A key
// whose write fails is removed again.
// `note` receives EventChanges::PastNote for the new event.
int Add(const EventChanges& changes, __time64_t now, int& number, std::string& note,
        std::string& error);

// Changes the given fields of event `number` (in the key that runs as it) and writes all six
// values back. kExitNotFound when there is no such event; kExitFailure when it cannot be read
// as it stands (it is left as it is) or the write fails.
// `note` receives EventChanges::PastNote for the changed event.
int Edit(int number, const EventChanges& changes, __time64_t now, std::string& note,
         std::string& error);

// Deletes the key named `keyName` below the scheduler key. kExitNotFound when there is none.
int RemoveKey(const std::string& keyName, std::string& error);

// Makes event `number` due now: its "Next Schedule Date" becomes the current time, in the key
// that runs as it; nothing else changes. A running engine sees the change at once and hands
// the event over; an engine that does not run hands it over when it starts. kExitNotFound
// when there is no such event; kExitFailure when it cannot be read or written.
int RunNow(int number, __time64_t now, std::string& error);

// Writes "Setting" as a 4-byte REG_DWORD.
int WriteSetting(int seconds, std::string& error);

// Deletes "Setting"; `existed` tells whether there was one.
int DeleteSetting(bool& existed, std::string& error);

}  // namespace scheduleeditor
