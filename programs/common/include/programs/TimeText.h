#pragma once

#include <ctime>
#include <string>

namespace programs {

// Calendar times as seconds since 1970-01-01 00:00:00 UTC (64 bits), and the texts the
// programs read and write for them. Local time is the Windows time zone's, with its rules for
// the year in question; a TZ variable in the environment (which the C runtime would follow)
// changes nothing.

// WHEN, as the command lines take it:
//   "now"                         the time `now`
//   "+15m", "-2h", "+90"          `now` plus or minus a period (see ParsePeriod)
//   "2027-01-31T08:00[:ss]"       a date and time, local; 'T' or one space between the two
//   "2027-01-31"                  midnight, local
//   ... followed by "Z", "+hh:mm", "+hhmm" or "+hh" (or '-')   the time at that UTC offset
// false, with the reason in `error`, for any other text, a field out of its range, or a
// local time that the runtime cannot convert. No range of years is imposed here.
bool ParseWhen(const std::string& text, __time64_t now, __time64_t& result, std::string& error);

// "2026-12-22 11:18:20 +01:00": local time with its UTC offset, for tables.
std::string FormatLocal(__time64_t time);
// "2026-12-22T11:18:20+01:00": the same in ISO 8601.
std::string FormatIsoLocal(__time64_t time);
// "2026-12-22T10:18:20Z": ISO 8601 in UTC.
std::string FormatIsoUtc(__time64_t time);

// Reads an event record's time/date text, local time (the Windows time zone) in the
// runtime's default locale and the format "%I:%M:%S %p at %A, %B %d, %Y"
// ("07:02:25 PM at Tuesday, October 14, 1997"). false when the text is not of that form or
// names no valid local time. The weekday is not checked against the date.
bool ParseRecordTimeDate(const std::string& text, __time64_t& result);

}  // namespace programs
