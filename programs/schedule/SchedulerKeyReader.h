#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Schedule.h"
#include "ScheduleEvent.h"

// Reads the schedule below HKEY_CURRENT_USER\Software\Tarvel\Mendwell\Scheduler without
// creating or changing anything: keys are opened for reading only, never created (the
// engine's own reads create the scheduler key and, for a key name that is not a number, the
// key "0"; an editor that only looks must not).
//
// Events are read by the engine's own Event::ReadEvent, so what reads here is what the
// engine runs, and they are sorted by the engine's own Schedule::SortEventList after being
// added in the engine's order. What the engine would leave out is reported with the reason.
class SchedulerKeyReader {
public:
    // A subkey the engine would not run as it stands, and why.
    struct Unreadable {
        std::string keyName;
        std::string reason;
    };
    // The engine's idle interval, the value "Setting" of the scheduler key.
    struct Setting {
        enum State { kAbsent, kPresent, kUnusable } state = kAbsent;
        int seconds = 0;     // when kPresent
        std::string reason;  // when kUnusable
    };
    enum Lookup { kFound, kNoSuchEvent, kCannotRead, kRegistryError };

    SchedulerKeyReader() = default;
    SchedulerKeyReader(const SchedulerKeyReader&) = delete;
    SchedulerKeyReader& operator=(const SchedulerKeyReader&) = delete;

    // Reads every subkey and the setting. true also when the scheduler key does not exist
    // (an empty schedule); false, with the reason in `error`, when it exists and cannot be
    // opened for reading. Call once per object.
    bool ReadAll(std::string& error);
    // The readable events in the engine's order (next run ascending; the list owns them).
    Schedule& Events() { return m_events; }
    const std::vector<Unreadable>& UnreadableKeys() const { return m_unreadable; }
    const Setting& IdleSetting() const { return m_setting; }

    // Reads event `number` from its key "%d" into `event` (number included). kNoSuchEvent
    // when the key does not exist; kCannotRead with the reason when a value is missing or too
    // large; kRegistryError with the reason when the registry refuses to open what exists.
    static Lookup ReadEvent(int number, ScheduleEvent& event, std::string& reason);

    // The names of the subkeys of the scheduler key, in the registry's order; empty when
    // the key does not exist.
    static std::vector<std::string> KeyNames();

    // The number a key name stands for, as the engine reads it (atoi: white space, a sign,
    // digits; 0 when there are none; clamped to the int range).
    static int NumberOfKeyName(const std::string& name);

private:
    Schedule m_events;
    std::vector<Unreadable> m_unreadable;
    Setting m_setting;
};
