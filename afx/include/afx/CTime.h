#pragma once

#include <ctime>

#include "afx/AfxDefs.h"
#include "afx/CString.h"
#include "afx/CTimeSpan.h"

// winbase.h maps the 16-bit GetCurrentTime() onto GetTickCount(); that macro would rename
// CTime::GetCurrentTime, so the library's own meaning wins wherever this header is included.
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

// A calendar time: whole seconds since 1970-01-01 00:00:00 UTC, held in 64 bits on every
// architecture, so nothing wraps in January 2038 (x86's own time_t is 32 bits wide; this class
// uses the C runtime's 64-bit time functions throughout).
//
// Local time is the C runtime's: the zone set by the TZ environment variable (after _tzset) or
// else the system's zone. A time that the runtime cannot convert (before 1970 in the local zone,
// for instance, or the -1 that a failed construction leaves) has no calendar fields: its getters
// return 0, GetLocalTm/GetGmtTm return null, and Format/FormatGmt return the empty string.
// The class is a plain value; any thread may use its own objects.
class AFX_API CTime {
public:
    // The current time, from _time64.
    static CTime GetCurrentTime();

    CTime();  // 0: 1970-01-01 00:00:00 UTC
    CTime(__time64_t time);
    // A local time. Fields out of their ranges are carried over as _mktime64 does (month 13 is
    // January of the next year). dst: 1 daylight time, 0 standard time, -1 let the runtime
    // decide. A local time that cannot be converted gives the time -1.
    CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);

    __time64_t GetTime() const;

    // Local calendar fields: the full year, month 1-12, day 1-31, hour 0-23, minute and second
    // 0-59, day of the week 1 (Sunday) to 7 (Saturday). 0 when the time cannot be converted.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;

    // Fill *tm with the local (GetLocalTm) or UTC (GetGmtTm) breakdown and return tm. With a
    // null tm the breakdown goes to a buffer of the calling thread, valid until that thread's
    // next call of either function. Null, with *tm left as it was, when the time cannot be
    // converted.
    struct tm* GetLocalTm(struct tm* tm = nullptr) const;
    struct tm* GetGmtTm(struct tm* tm = nullptr) const;

    // The time as text, by the C runtime's strftime conversions, in local time (Format) or in
    // UTC (FormatGmt). Empty when the time cannot be converted, or when the format is null,
    // empty or rejected by strftime.
    CString Format(const char* format) const;
    CString FormatGmt(const char* format) const;

    CTime operator+(CTimeSpan span) const;
    CTime operator-(CTimeSpan span) const;
    CTimeSpan operator-(CTime time) const;
    CTime& operator+=(CTimeSpan span);
    CTime& operator-=(CTimeSpan span);

    bool operator==(CTime time) const;
    bool operator!=(CTime time) const;
    bool operator<(CTime time) const;
    bool operator>(CTime time) const;
    bool operator<=(CTime time) const;
    bool operator>=(CTime time) const;

private:
    __time64_t m_time;
};
