/*
 * Converts calendar times between text and seconds since 1970-01-01 UTC, in both directions.
 * Parsing collects the fields, checks them against the calendar and then either subtracts a
 * written UTC offset or sends the fields through FromLocal. Formatting goes through ToLocal, or
 * through plain day arithmetic for UTC. Local conversions ask Windows for the zone rules of the
 * year in question each time, so no state is shared between calls. DaysFromCivil and the date part
 * of FormatIsoUtc are inverses and must change together.
 */
#include "programs/TimeText.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "programs/PeriodText.h"

namespace programs {

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the end of its year. For 1970-01-01 the year becomes 1969.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to round down: -1
    // gives era -1 and not 0, which keeps yearOfEra within 0 to 399.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // Day of the March-based year: March 1 is 0 and January 1 is (153 * 10 + 2) / 5 = 306. Adding
    // -3 to an unsigned month wraps around to the right small number.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

// The month must already be within 1 to 12, since it indexes the table; both callers test it
// earlier in the same || chain. 2000 is a leap year, 1900 is not.
int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly `count` digits at `pos`.
bool Digits(const std::string& text, size_t& pos, size_t count, int& value) {
    // `pos` moves past the digits only on success, though `value` may hold a partial number after
    // a failure.
    if (pos + count > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

// 100-ns intervals from 1601-01-01 (FILETIME's epoch) to 1970-01-01.
const long long kEpochDifference = 11644473600LL;

// The Windows time zone's rules for `year` (for the past as well, where the system knows
// them). Local time follows these, never the C runtime's TZ variable.
bool ZoneOfYear(int year, TIME_ZONE_INFORMATION& zone) {
    return GetTimeZoneInformationForYear(static_cast<USHORT>(year), nullptr, &zone) != 0;
}

// `time` as local wall-clock time, and how many seconds east of UTC that is.
bool ToLocal(__time64_t time, SYSTEMTIME& local, long long& offset) {
    // FILETIME cannot express a time before 1601, and the sum below would turn into a huge
    // unsigned number.
    if (time < -kEpochDifference) return false;
    const unsigned long long ticks =
        static_cast<unsigned long long>(time + kEpochDifference) * 10000000ULL;
    FILETIME utcFile = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc = {};
    TIME_ZONE_INFORMATION zone = {};
    if (!FileTimeToSystemTime(&utcFile, &utc) || !ZoneOfYear(utc.wYear, zone) ||
        !SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) {
        return false;
    }
    // Reading the local clock as if it were UTC and subtracting the true time leaves the offset,
    // daylight saving included: 11:18:20 local against 10:18:20 UTC gives 3600.
    const long long asUtc = DaysFromCivil(local.wYear, local.wMonth, local.wDay) * 86400LL +
                            local.wHour * 3600LL + local.wMinute * 60LL + local.wSecond;
    offset = asUtc - time;
    return true;
}

// A local wall-clock time as seconds since 1970; false when the zone cannot convert it.
bool FromLocal(int year, int month, int day, int hour, int minute, int second,
               __time64_t& result) {
    SYSTEMTIME local = {};
    local.wYear = static_cast<WORD>(year);
    local.wMonth = static_cast<WORD>(month);
    local.wDay = static_cast<WORD>(day);
    local.wHour = static_cast<WORD>(hour);
    local.wMinute = static_cast<WORD>(minute);
    local.wSecond = static_cast<WORD>(second);
    SYSTEMTIME utc = {};
    FILETIME utcFile = {};
    TIME_ZONE_INFORMATION zone = {};
    if (!ZoneOfYear(year, zone) || !TzSpecificLocalTimeToSystemTime(&zone, &local, &utc) ||
        !SystemTimeToFileTime(&utc, &utcFile)) {
        return false;
    }
    const unsigned long long ticks =
        (static_cast<unsigned long long>(utcFile.dwHighDateTime) << 32) | utcFile.dwLowDateTime;
    // Milliseconds were left at 0, so the division loses nothing; the cast to signed comes before
    // the subtraction so that times before 1970 come out negative.
    result = static_cast<__time64_t>(ticks / 10000000ULL) - kEpochDifference;
    return true;
}

// A time that cannot be converted is still printed, in UTC and with a final Z, whatever separators
// the caller chose.
std::string FormatWithOffset(__time64_t time, char between, const char* zoneSeparator) {
    SYSTEMTIME local = {};
    long long offset = 0;
    if (!ToLocal(time, local, offset)) return FormatIsoUtc(time);
    // The sign is printed apart from the digits, so hours and minutes come from the absolute
    // value: -12600 gives '-', 12600 / 3600 = 3 and 1800 / 60 = 30, or -03:30.
    const long long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u%s%c%02lld:%02lld",
                  local.wYear, local.wMonth, local.wDay, between, local.wHour, local.wMinute,
                  local.wSecond, zoneSeparator, offset < 0 ? '-' : '+', magnitude / 3600,
                  magnitude % 3600 / 60);
    return text;
}

}  // namespace

bool ParseWhen(const std::string& text, __time64_t now, __time64_t& result, std::string& error) {
    const std::string bad = "\"" + text +
                            "\" is not a time (use now, +15m (from now), -2h (before now), or an "
                            "ISO 8601 date and time such as 2027-01-31T08:00 (local) or "
                            "2027-01-31T08:00:00Z)";
    if (text == "now") {
        result = now;
        return true;
    }
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        long long seconds = 0;
        std::string periodError;
        if (!ParsePeriod(text.substr(1), seconds, periodError)) {
            error = bad;
            return false;
        }
        result = text[0] == '+' ? now + seconds : now - seconds;
        return true;
    }

    size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!Digits(text, pos, 4, year) || pos >= text.size() || text[pos++] != '-' ||
        !Digits(text, pos, 2, month) || pos >= text.size() || text[pos++] != '-' ||
        !Digits(text, pos, 2, day)) {
        error = bad;
        return false;
    }
    // Without a time part the clock fields keep 0, which means midnight; an offset may follow the
    // bare date directly.
    if (pos < text.size() && (text[pos] == 'T' || text[pos] == 't' || text[pos] == ' ')) {
        ++pos;
        if (!Digits(text, pos, 2, hour) || pos >= text.size() || text[pos++] != ':' ||
            !Digits(text, pos, 2, minute)) {
            error = bad;
            return false;
        }
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            if (!Digits(text, pos, 2, second)) {
                error = bad;
                return false;
            }
        }
    }
    // Kept apart from `offset` because Z and +00:00 give 0 as well, yet must not be taken as local
    // time.
    bool hasOffset = false;
    long long offset = 0;
    if (pos < text.size()) {
        const char sign = text[pos++];
        if (sign == 'Z' || sign == 'z') {
            hasOffset = true;
        } else if (sign == '+' || sign == '-') {
            int offsetHours = 0, offsetMinutes = 0;
            if (!Digits(text, pos, 2, offsetHours)) {
                error = bad;
                return false;
            }
            if (pos < text.size() && text[pos] == ':') ++pos;
            if (pos < text.size() && !Digits(text, pos, 2, offsetMinutes)) {
                error = bad;
                return false;
            }
            if (offsetHours > 23 || offsetMinutes > 59) {
                error = "\"" + text + "\" has an offset out of range";
                return false;
            }
            hasOffset = true;
            // East of UTC is positive and is subtracted later: 08:00+01:30 gives 5400 and ends as
            // 06:30 UTC.
            offset = (offsetHours * 3600LL + offsetMinutes * 60LL) * (sign == '-' ? -1 : 1);
        } else {
            error = bad;
            return false;
        }
        if (pos != text.size()) {
            error = bad;
            return false;
        }
    }
    // The month is tested before DaysInMonth uses it as an index. Digits cannot give a negative
    // number, so the clock fields need upper limits only; a leap second, 60, is refused.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        error = "\"" + text + "\" names no valid date and time";
        return false;
    }
    const long long wallClock =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400LL +
        hour * 3600LL + minute * 60LL + second;
    if (hasOffset) {
        result = wallClock - offset;
        return true;
    }
    // Local time, in the Windows time zone. Years it is not asked to convert lie far outside
    // every range the callers accept; they get the wall-clock value as if it were UTC, which
    // the callers' range checks refuse all the same.
    if (year < 1969 || year > 2999) {
        result = wallClock;
        return true;
    }
    if (!FromLocal(year, month, day, hour, minute, second, result)) {
        error = "\"" + text + "\" cannot be converted from local time";
        return false;
    }
    return true;
}

std::string FormatLocal(__time64_t time) { return FormatWithOffset(time, ' ', " "); }

std::string FormatIsoLocal(__time64_t time) { return FormatWithOffset(time, 'T', ""); }

std::string FormatIsoUtc(__time64_t time) {
    // Rounds down for times before 1970: -1 gives day -1 and second 86399, that is
    // 1969-12-31T23:59:59Z.
    const long long days = (time >= 0 ? time : time - 86399) / 86400;
    const long long secondsOfDay = time - days * 86400;
    // Civil date from days (the inverse of DaysFromCivil).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. On the last day of an era, 146096, this is
    // 146096 - 100 + 4 - 1 = 145999 and year 399, where plain division would give 400.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", year, month, day,
                  secondsOfDay / 3600, secondsOfDay % 3600 / 60, secondsOfDay % 60);
    return text;
}

bool ParseRecordTimeDate(const std::string& text, __time64_t& result) {
    static const char* const kMonths[] = {"January", "February", "March",     "April",
                                          "May",     "June",     "July",      "August",
                                          "September", "October", "November", "December"};
    int hour = 0, minute = 0, second = 0, day = 0, year = 0, consumed = 0;
    char meridian[3] = {}, weekday[16] = {}, monthName[16] = {};
    // %n does not count as a conversion, hence 8 for nine arguments. Comparing it with the size
    // refuses trailing text, and the widths leave room for each terminating zero.
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d %2[APM] at %15[A-Za-z], %15[A-Za-z] %2d, %4d%n",
                    &hour, &minute, &second, meridian, weekday, monthName, &day, &year,
                    &consumed) != 8 ||
        static_cast<size_t>(consumed) != text.size()) {
        return false;
    }
    int month = 0;
    for (int m = 0; m < 12; ++m) {
        if (std::strcmp(monthName, kMonths[m]) == 0) month = m + 1;
    }
    const bool pm = std::strcmp(meridian, "PM") == 0;
    if (month == 0 || (!pm && std::strcmp(meridian, "AM") != 0) || hour < 1 || hour > 12 ||
        minute > 59 || second > 59 || day < 1 || day > DaysInMonth(year, month)) {
        return false;
    }
    // 12 AM becomes 0, 12 PM stays 12 and 7 PM becomes 19.
    const int hour24 = hour % 12 + (pm ? 12 : 0);
    return FromLocal(year, month, day, hour24, minute, second, result);
}

}  // namespace programs
