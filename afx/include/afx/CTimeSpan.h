#pragma once

#include <ctime>

#include "afx/AfxDefs.h"

// A signed length of time in whole seconds, held in 64 bits.
//
// The parts (GetHours, GetMinutes, GetSeconds) are what is left over after the larger units and
// carry the sign of the whole span: -90 seconds has GetMinutes() -1 and GetSeconds() -30. The
// totals are truncated toward zero. Arithmetic does not check for overflow; the range (about
// 292 billion years either way) is far beyond any calendar time the library can convert.
class AFX_API CTimeSpan {
public:
    CTimeSpan();  // zero
    CTimeSpan(__time64_t seconds);
    // days * 86400 + hours * 3600 + minutes * 60 + seconds; the parts may be of any size or sign.
    CTimeSpan(LONG days, int hours, int minutes, int seconds);

    LONGLONG GetDays() const;          // whole days
    LONG GetHours() const;             // -23 .. 23
    LONGLONG GetTotalHours() const;
    LONG GetMinutes() const;           // -59 .. 59
    LONGLONG GetTotalMinutes() const;
    LONG GetSeconds() const;           // -59 .. 59
    LONGLONG GetTotalSeconds() const;
    __time64_t GetTimeSpan() const;    // the same as GetTotalSeconds()

    CTimeSpan operator+(CTimeSpan span) const;
    CTimeSpan operator-(CTimeSpan span) const;
    CTimeSpan operator-() const;
    CTimeSpan& operator+=(CTimeSpan span);
    CTimeSpan& operator-=(CTimeSpan span);

    bool operator==(CTimeSpan span) const;
    bool operator!=(CTimeSpan span) const;
    bool operator<(CTimeSpan span) const;
    bool operator>(CTimeSpan span) const;
    bool operator<=(CTimeSpan span) const;
    bool operator>=(CTimeSpan span) const;

private:
    __time64_t m_timeSpan;
};
