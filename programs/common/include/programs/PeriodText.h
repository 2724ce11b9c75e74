#pragma once

#include <string>

namespace programs {

// Periods as people write them, for the schedule editor's --every and for relative times.
//
// ParsePeriod accepts a plain number of seconds ("300") or one or more parts of a number
// and a unit, largest first or in any order: s (seconds), m (minutes), h (hours), d (days),
// w (weeks); for example "90s", "15m", "2h", "1d", "1h30m", each unit at most once ("1d1d" is
// refused). The result is in seconds and may be 0; the caller decides what range it accepts.
// false, with the reason in `error`, for any other text or a sum beyond 64 bits.
bool ParsePeriod(const std::string& text, long long& seconds, std::string& error);

// The shortest form that ParsePeriod reads back as the same number: days, hours, minutes
// and seconds with the zero parts left out ("1d", "1h30m", "90061" -> "1d1h1m1s", 0 -> "0s").
// A negative period is written with a leading '-'.
std::string FormatPeriod(long long seconds);

}  // namespace programs
