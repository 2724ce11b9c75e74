#pragma once

#include <string>

#include "EventChanges.h"

// The schedule editor's writes, each one whole or not at all: an event is written with all
// six of its values through the engine's own ScheduleEvent::Write, and a write that fails
// part-way is undone (a new key is removed, an edited event gets its old values back).
//
// Every operation returns a programs::ExitCode and, when it is not kExitSuccess, the reason
// in `error`. The caller has checked its arguments (EventChanges::Check) first.
namespace scheduleeditor {

// A new event through ScheduleEvent::Write with no existing number: it takes the smallest
// free number from 0 up, which `number` receives. Fields not given take the defaults of a new
// event: an empty description, the next run now, a period of 300 seconds, execute-if-past 0,
// and the last run 1970-01-01T00:00:00Z, "not run yet".
int Add(const EventChanges& changes, int& number, std::string& error);

// Changes the given fields of event `number` and writes all six values back.
// kExitNotFound when there is no such event; kExitFailure when it cannot be read as it
// stands (it is left as it is) or the write fails.
int Edit(int number, const EventChanges& changes, std::string& error);

// Deletes the key of event `number`. kExitNotFound when there is none.
int Remove(int number, std::string& error);

// Writes "Setting" as a 4-byte REG_DWORD.
int WriteSetting(int seconds, std::string& error);

// Deletes "Setting"; `existed` tells whether there was one.
int DeleteSetting(bool& existed, std::string& error);

}  // namespace scheduleeditor
