#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Schedule.h"
#include "ScheduleEvent.h"

// Reads the schedule below HKEY_CURRENT_USER\Software\Tarvel\Mendwell\Scheduler without
// creating or changing anything: keys are opened for reading only, never created (the
// engine's own reads create the scheduler key; an editor that only looks must not).
//
// Which key runs as which event, the rule the engine follows:
//   - a subkey's event number is its name read as atoi reads it ("007" is 7, "abc" is 0);
//   - each number runs at most once: among the keys whose names read as one number, the key
//     whose name is that number in decimal ("7") runs; when there is none, the first of them
//     in the registry's order runs; the others are skipped and never run;
//   - the key that runs is read with the engine's own Event::ReadEvent, so a missing value or
//     one too large for its field leaves that number without an event.
// Events are added in the engine's order and sorted by the engine's own
// Schedule::SortEventList. Every key that does not run is reported with the reason.
class SchedulerKeyReader {
public:
    // A subkey the engine does not run, and why.
    struct Unreadable {
        enum Kind {
            kSkipped,     // another key runs as its number
            kCannotRead,  // it runs as its number, but a value is missing or too large
        };
        std::string keyName;
        int number = 0;  // the number its name reads as
        Kind kind = kCannotRead;
        std::string reason;
    };
    // An event whose key is not named by its number ("007" or "abc" when no "7" or "0" exists).
    struct OddName {
        std::string keyName;
        int number = 0;
        std::string note;
    };
    // The engine's idle interval, the value "Setting" of the scheduler key.
    struct Setting {
        enum State { kAbsent, kPresent, kUnusable } state = kAbsent;
        int seconds = 0;     // when kPresent, and when kUnusable for being negative
        bool stored4 = false;  // a 4-byte value was read (seconds holds it)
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
    // The events that run, in the engine's order (next run ascending; the list owns them).
    Schedule& Events() { return m_events; }
    // Every key that does not run, in the registry's order.
    const std::vector<Unreadable>& UnreadableKeys() const { return m_unreadable; }
    // The events that run from a key not named by their number.
    const std::vector<OddName>& OddNames() const { return m_oddNames; }
    const Setting& IdleSetting() const { return m_setting; }
    // The name of the key event `number` is read from (its decimal text unless OddNames says
    // otherwise).
    std::string KeyOf(int number) const;

    // Finds the key that runs as event `number` by the rule above: the key named by the number
    // when it exists (one probe), otherwise the first key in the registry's order whose name
    // reads as it (one walk). kNoSuchEvent when no key reads as it; kRegistryError with the
    // reason when the scheduler key exists but cannot be read.
    static Lookup LocateEvent(int number, std::string& keyName, std::string& reason);

    // Reads event `number` from the key that runs as it into `event` (number included).
    // kNoSuchEvent when no key reads as the number; kCannotRead with the reason when a value
    // is missing or too large; kRegistryError with the reason when the registry refuses to
    // open what exists. `keyName` receives the key's name when one was found.
    static Lookup ReadEvent(int number, ScheduleEvent& event, std::string& reason,
                            std::string* keyName = nullptr);

    // Reads the key `keyName` as the event `number`, as ReadEvent does.
    static Lookup ReadEventFromKey(const std::string& keyName, int number, ScheduleEvent& event,
                                   std::string& reason);

    // The names of the subkeys of the scheduler key, in the registry's order; empty when
    // the key does not exist.
    static std::vector<std::string> KeyNames();

    // The number a key name stands for, as the engine reads it (atoi: white space, a sign,
    // digits; 0 when there are none; clamped to the int range).
    static int NumberOfKeyName(const std::string& name);
    // Whether `name` is exactly the decimal text of its number ("7", "-3"; not "007", "+7").
    static bool IsCanonicalName(const std::string& name);

    // Why the scheduler key could not be opened, for a result `rc` other than success or "not
    // found": the one wording of that message for every reader and editor of the key.
    static std::string SchedulerKeyRefused(LONG rc);

private:
    Schedule m_events;
    std::vector<Unreadable> m_unreadable;
    std::vector<OddName> m_oddNames;
    Setting m_setting;
};
