#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

// A schedule read from the JSON document that `list --json` and `export` give, checked whole
// before anything is written, and written all or nothing.
//
// The document: {"events": [EVENT...], "unreadable": [...], "setting": {...}}. "unreadable"
// is what the listing says about keys the engine does not run; it is not imported. An EVENT
// holds "number" (required), "problem" (required), "nextRun" (required), "period" and/or
// "periodText" (one required; both must agree), and optionally "description" (default
// empty), "lastRun" (null or missing: never), "executeIfPast" (0, 1 or a boolean; default 0)
// and "key" (what the listing says; each event is written to the key named by its number). A
// time is an object of "seconds", "utc" and/or "local" (at least one; those given must name
// the same second). "setting" is {"seconds": N or null} ("state" and "reason" are what the
// listing says); with null or without "setting", the file sets no "Setting".
//
// Refused, with the position (line and column for the JSON itself, the path of the value for
// its content): text that is not JSON (truncated, invalid UTF-8, ...), nesting deeper than
// kMaxDepth, a name twice in one object, an unknown name, a value of the wrong type, a number
// that is not a whole number in its range, two events of one number, a text that the ANSI
// code page cannot hold or that is longer than 259 bytes, a period below 1 second, a time
// outside what the stored 32 bits read back as.
class ScheduleImport {
public:
    static constexpr int kMaxDepth = 32;
    static constexpr size_t kMaxFileBytes = 64u * 1024 * 1024;

    struct ImportedEvent {
        int number = 0;
        std::string description;  // ANSI
        std::string problem;      // ANSI
        __time64_t nextrun = 0;
        __time64_t lastrun = 0;
        int period = 0;
        int executeifpast = 0;
    };

    // What Apply did, for the closing line.
    struct Summary {
        int added = 0;
        int changed = 0;
        int removed = 0;
        bool settingWritten = false;
        bool settingDeleted = false;
    };

    // Reads and checks `text` (the file's bytes: UTF-8, with or without a byte order mark, or
    // UTF-16 with one). `now` is the time the stored dates are read back against. false, with
    // the reason and position in `error`, when anything is refused; the object then holds
    // nothing.
    bool Parse(const std::string& text, __time64_t now, std::string& error);

    // Writes the parsed schedule: every event's six values into the key named by its number
    // (created when missing); with `replace`, also deletes every other key below the scheduler
    // key and sets or deletes "Setting" as the file says; without, other keys stay and
    // "Setting" is written only when the file gives one. All or nothing: when a write fails,
    // everything done is undone (keys made are deleted, values overwritten and keys deleted
    // are restored byte for byte) and false comes back with the reason; `error` says also when
    // the undoing failed.
    bool Apply(bool replace, Summary& summary, std::string& error) const;

    const std::vector<ImportedEvent>& Events() const { return m_events; }

private:
    std::vector<ImportedEvent> m_events;
    std::optional<int> m_setting;  // the seconds to write, when the file gives them
};
