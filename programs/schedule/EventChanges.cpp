/*
 * Turns the option texts of an add or an edit into checked values and sets them on an event. Check
 * parses and tests everything into local variables and fills the members only when all of it
 * passed. ApplyTo then calls the event's setter for each member that has a value, and PastNote
 * looks at the event after that. So the order is Check, ApplyTo, PastNote.
 */
#include "EventChanges.h"

#include "Event.h"
#include "afx/CTime.h"
#include "programs/PeriodText.h"
#include "programs/TimeText.h"

namespace {

// An option that was not given passes. 259 bytes pass and 260 do not, which leaves room for the
// ending zero in a 260-byte field.
bool CheckText(const char* option, const std::optional<std::string>& text, std::string& error) {
    if (!text || text->size() <= EventChanges::kMaxTextBytes) return true;
    error = std::string(option) + " is " + std::to_string(text->size()) +
            " bytes long; a stored text holds at most " +
            std::to_string(EventChanges::kMaxTextBytes);
    return false;
}

}  // namespace

bool EventChanges::Check(const Texts& texts, __time64_t now, std::string& error) {
    if (!CheckText("--problem", texts.problem, error) ||
        !CheckText("--description", texts.description, error)) {
        return false;
    }
    // Only the problem has to hold something; an empty description is accepted.
    if (texts.problem && texts.problem->empty()) {
        error = "--problem is empty; an event hands its problem statement over when it runs";
        return false;
    }
    if (texts.executeIfPast && texts.noExecuteIfPast) {
        error = "--execute-if-past and --no-execute-if-past contradict each other";
        return false;
    }
    std::optional<int> period;
    if (texts.every) {
        long long seconds = 0;
        std::string why;
        if (!programs::ParsePeriod(*texts.every, seconds, why)) {
            error = "--every: " + why;
            return false;
        }
        if (seconds <= 0) {
            error = "--every: a period of 0 seconds makes the event run again and again";
            return false;
        }
        // Together with the test for 0 above, this keeps the cast to int below from changing the
        // value.
        if (seconds > kLongestPeriod) {
            error = "--every: " + std::to_string(seconds) +
                    " seconds is beyond the stored limit of " + std::to_string(kLongestPeriod) +
                    " (about 68 years)";
            return false;
        }
        period = static_cast<int>(seconds);
    }
    std::optional<__time64_t> nextrun;
    if (texts.first) {
        __time64_t when = 0;
        std::string why;
        if (!programs::ParseWhen(*texts.first, now, when, why)) {
            error = "--first: " + why;
            return false;
        }
        // With now = 1700000000 the upper bound is 3847483648, which is itself refused, and the
        // lower one is negative, so 0 is the limit that counts.
        if (when < 0 || when >= now + kHalfStoredRange || when < now - kHalfStoredRange) {
            error = "--first: " + *texts.first +
                    " is outside the stored range: from 1970-01-01T00:00:00Z and less than "
                    "68 years (2^31 seconds) from now";
            return false;
        }
        nextrun = when;
    }
    // Reached only when every check passed: a refused Check leaves the members as they were.
    m_problem = texts.problem;
    m_description = texts.description;
    m_period = period;
    m_nextrun = nextrun;
    // Three states: empty leaves the event's flag alone, 1 sets it and 0 clears it. The reset
    // keeps a flag from an earlier Check from lingering.
    m_executeifpast.reset();
    if (texts.executeIfPast) m_executeifpast = 1;
    if (texts.noExecuteIfPast) m_executeifpast = 0;
    return true;
}

bool EventChanges::Empty() const {
    return !m_problem && !m_description && !m_period && !m_nextrun && !m_executeifpast;
}

// `changed` must already have been through ApplyTo: the flag is read from the event, so one stored
// earlier silences the note as well. A run exactly at `now` is not past.
std::string EventChanges::PastNote(const Event& changed, __time64_t now) const {
    if (!m_nextrun || *m_nextrun >= now || changed.executeifpast() == 1) return std::string();
    return "note: the next run, " + programs::FormatLocal(*m_nextrun) +
           ", is in the past: the engine runs the event as soon as it sees it (give "
           "--execute-if-past to say that this is meant)";
}

void EventChanges::ApplyTo(Event& event) const {
    if (m_problem) event.problem(CString(m_problem->c_str()));
    if (m_description) event.description(CString(m_description->c_str()));
    if (m_period) event.period(*m_period);
    if (m_nextrun) event.nextrun(CTime(*m_nextrun));
    if (m_executeifpast) event.executeifpast(*m_executeifpast);
}
