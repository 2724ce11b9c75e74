/*
 * Appends time-stamped entries to a text file, opening it anew for each one. Append reads the
 * clock through the replaceable call table, and FormatTimeStamp turns the seconds into a UTC date
 * by integer arithmetic alone.
 */
#include "debuglog/DebugLogFile.h"

#include <cstdio>
#include <fstream>

#include "debuglog/DebugLogOsCalls.h"

namespace {

constexpr const char* kFileName = "DebugLog.txt";
constexpr long long kSecondsPerDay = 86400;

// Floor division, so that times before 1970 fall on the right day.
long long FloorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

void DebugLogFile::FormatTimeStamp(__time64_t time, char (&out)[kStampCapacity]) {
    static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const long long days = FloorDiv(time, kSecondsPerDay);
    // Floored days keep this within 0 to 86399: time -1 gives day -1 and 23:59:59.
    const long long secondOfDay = time - days * kSecondsPerDay;
    // 1970-01-01 was a Thursday.
    const int weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);

    // The proleptic Gregorian date of a day count (eras of 400 years from 0000-03-01).
    const long long z = days + 719468;
    const long long era = FloorDiv(z, 146097);
    const long long dayOfEra = z - era * 146097;
    // Taking out leap days first keeps a leap year's last day from counting as a new year. For
    // 1997-10-14, days is 10148, dayOfEra 145228 and yearOfEra 397; then dayOfYear is 227,
    // monthFromMarch 7, day 14 and month 10.
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    // Years counted here start in March, so January and February belong to the next calendar year.
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    // The layout asctime gives.
    std::snprintf(out, kStampCapacity, "%.3s %.3s%3d %.2d:%.2d:%.2d %lld\n", kWeekdays[weekday],
                  kMonths[month - 1], day, static_cast<int>(secondOfDay / 3600),
                  static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60), year);
}

void DebugLogFile::Append(const char* text) {
    char stamp[kStampCapacity];
    FormatTimeStamp(DebugLogOsCalls::Get().now(), stamp);
    std::ofstream file(kFileName, std::ios::out | std::ios::app);
    if (!file) return;
    // The stamp ends in its own newline, so the arrow and text start a second line.
    file << stamp << " -> " << (text ? text : "") << '\n';
}
