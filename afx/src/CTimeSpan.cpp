/*
 * Represents a length of time as one signed 64-bit count of seconds. The constructors fold days,
 * hours, minutes and seconds into it, and the getters divide it up again, so arithmetic and
 * comparison work on a single number.
 */
#include "afx/CTimeSpan.h"

namespace {

constexpr LONGLONG kSecondsPerMinute = 60;
constexpr LONGLONG kSecondsPerHour = 60 * kSecondsPerMinute;
constexpr LONGLONG kSecondsPerDay = 24 * kSecondsPerHour;

}  // namespace

CTimeSpan::CTimeSpan() : m_timeSpan(0) {}

CTimeSpan::CTimeSpan(__time64_t seconds) : m_timeSpan(seconds) {}

// Each factor is widened before multiplying: 30000 days are 2,592,000,000 seconds, too many for 32
// bits. Parts may exceed their usual range, so 90 minutes become 1 hour 30.
CTimeSpan::CTimeSpan(LONG days, int hours, int minutes, int seconds)
    : m_timeSpan(static_cast<__time64_t>(days) * kSecondsPerDay +
                 static_cast<__time64_t>(hours) * kSecondsPerHour +
                 static_cast<__time64_t>(minutes) * kSecondsPerMinute + seconds) {}

LONGLONG CTimeSpan::GetDays() const { return m_timeSpan / kSecondsPerDay; }

// Takes whole days off the total hours: 93784 seconds are 26 hours, less 1 * 24, leaving 2.
// GetMinutes and GetSeconds work alike and give 3 and 4. Division truncates toward zero, so the
// parts of a negative span are negative or zero: -3661 seconds give -1, -1 and -1.
LONG CTimeSpan::GetHours() const { return static_cast<LONG>(GetTotalHours() - GetDays() * 24); }

LONGLONG CTimeSpan::GetTotalHours() const { return m_timeSpan / kSecondsPerHour; }

LONG CTimeSpan::GetMinutes() const {
    return static_cast<LONG>(GetTotalMinutes() - GetTotalHours() * 60);
}

LONGLONG CTimeSpan::GetTotalMinutes() const { return m_timeSpan / kSecondsPerMinute; }

LONG CTimeSpan::GetSeconds() const {
    return static_cast<LONG>(m_timeSpan - GetTotalMinutes() * kSecondsPerMinute);
}

LONGLONG CTimeSpan::GetTotalSeconds() const { return m_timeSpan; }

__time64_t CTimeSpan::GetTimeSpan() const { return m_timeSpan; }

// The sum is a plain number that the one-argument constructor converts to a span on return; making
// that constructor explicit would break this and the next two operators.
CTimeSpan CTimeSpan::operator+(CTimeSpan span) const { return m_timeSpan + span.m_timeSpan; }

CTimeSpan CTimeSpan::operator-(CTimeSpan span) const { return m_timeSpan - span.m_timeSpan; }

CTimeSpan CTimeSpan::operator-() const { return -m_timeSpan; }

CTimeSpan& CTimeSpan::operator+=(CTimeSpan span) {
    m_timeSpan += span.m_timeSpan;
    return *this;
}

CTimeSpan& CTimeSpan::operator-=(CTimeSpan span) {
    m_timeSpan -= span.m_timeSpan;
    return *this;
}

bool CTimeSpan::operator==(CTimeSpan span) const { return m_timeSpan == span.m_timeSpan; }
bool CTimeSpan::operator!=(CTimeSpan span) const { return m_timeSpan != span.m_timeSpan; }
bool CTimeSpan::operator<(CTimeSpan span) const { return m_timeSpan < span.m_timeSpan; }
bool CTimeSpan::operator>(CTimeSpan span) const { return m_timeSpan > span.m_timeSpan; }
bool CTimeSpan::operator<=(CTimeSpan span) const { return m_timeSpan <= span.m_timeSpan; }
bool CTimeSpan::operator>=(CTimeSpan span) const { return m_timeSpan >= span.m_timeSpan; }
