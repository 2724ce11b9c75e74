#pragma once

#include <ctime>
#include <optional>
#include <string>

class Event;

// What an add or an edit is to set, checked against what the registry form can hold before
// anything is written. Each field left empty stays as it is (edit) or takes its default (add).
class EventChanges {
public:
    // The options as given on the command line; an empty optional was not given.
    struct Texts {
        std::optional<std::string> problem;
        std::optional<std::string> description;
        std::optional<std::string> every;
        std::optional<std::string> first;
        bool executeIfPast = false;
        bool noExecuteIfPast = false;
    };

    // The longest text a stored 260-byte field holds, in bytes of the ANSI code page.
    static constexpr size_t kMaxTextBytes = 259;
    // A stored date is the low 32 bits of its seconds since 1970, and the engine reads it as
    // the second with those bits nearest to the time of the read. So a date is taken only
    // when it lies from 1970 on and less than 2^31 seconds (about 68 years) from now, where it
    // reads back as itself.
    static constexpr long long kHalfStoredRange = 2147483648LL;
    // "Period" is a signed 32-bit count of seconds, of which only a positive one makes sense.
    static constexpr long long kLongestPeriod = 2147483647LL;

    // Checks every option and keeps the values. false, with the reason in `error`, for: a
    // text of 260 bytes or more, an empty problem, a period that is not one or is 0 or less
    // or beyond 2147483647 seconds, a time that is not one, lies before 1970 or is 2^31
    // seconds or more away from `now`, or both --execute-if-past and --no-execute-if-past.
    // `now` is what "now" and "+15m" count from.
    bool Check(const Texts& texts, __time64_t now, std::string& error);

    // Nothing to change.
    bool Empty() const;

    // Sets on the event every field that was given.
    void ApplyTo(Event& event) const;

    // When this change sets a next run before `now` and the event, changed, does not have
    // "Execute If Past" set: the plain words that the engine runs it as soon as it sees it.
    // Empty otherwise. (The engine runs a past-due event once whatever the flag says; the
    // flag is how an administrator says that this is meant.)
    std::string PastNote(const Event& changed, __time64_t now) const;

private:
    std::optional<std::string> m_problem;
    std::optional<std::string> m_description;
    std::optional<int> m_period;
    std::optional<__time64_t> m_nextrun;
    std::optional<int> m_executeifpast;
};
