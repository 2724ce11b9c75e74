/*
 * Checks CTime and CTimeSpan against instants written out by hand, above all around 2147483647,
 * where a signed 32-bit count of seconds ends. The tests on the fixture turn instants into local
 * fields and text and back, so they need the time zone that SetUp fixes and TearDown puts back.
 * The plain tests use only arithmetic, UTC text and the clock, and give the same result in
 * whatever zone the machine has. Tables carry a reason for each row, which SCOPED_TRACE prints
 * when that row fails.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "afx/Afx.h"

namespace {

// Local time in these tests is Pacific Standard Time without daylight saving (UTC-8), set
// through the C runtime's TZ variable, so that the results are the same on every machine and
// local and UTC renderings of one instant differ.
class CTimeInFixedZone : public ::testing::Test {
protected:
    // The old value is copied into a string before _putenv runs, because the pointer from getenv
    // leads into the environment that _putenv changes. _tzset makes the runtime read TZ again;
    // without it the conversions could go on using the earlier zone. When the assertion fails the
    // test body is skipped, but TearDown still runs.
    void SetUp() override {
        const char* old = std::getenv("TZ");
        m_hadZone = old != nullptr;
        if (old) m_oldZone = old;
        ASSERT_EQ(0, _putenv("TZ=PST8"));
        _tzset();
    }
    void TearDown() override {
        // A machine that had no TZ gets "TZ=", which removes the variable in the Microsoft
        // runtime. m_hadZone keeps that case apart from a value that was saved.
        std::string restore = "TZ=" + (m_hadZone ? m_oldZone : std::string());
        _putenv(restore.c_str());
        _tzset();
    }

private:
    bool m_hadZone = false;
    std::string m_oldZone;
};

const char kEventLogFormat[] = "%I:%M:%S %p at %A, %B %d, %Y";
const char kIsoFormat[] = "%Y-%m-%d %H:%M:%S %A";

// 1997-10-14 19:02:25 in UTC-8.
const __time64_t kExampleInstant = 876884545;

}  // namespace

TEST_F(CTimeInFixedZone, FormatsTheEventLogExampleInLocalTimeAndInUtc) {
    CTime time(kExampleInstant);
    // Adding 8 hours to 19:02:25 passes midnight, so the UTC text differs in hour, AM/PM, weekday
    // and day of the month. Mixing up Format and FormatGmt cannot go unnoticed here.
    EXPECT_STREQ("07:02:25 PM at Tuesday, October 14, 1997",
                 static_cast<const char*>(time.Format(kEventLogFormat)));
    EXPECT_STREQ("03:02:25 AM at Wednesday, October 15, 1997",
                 static_cast<const char*>(time.FormatGmt(kEventLogFormat)));

    EXPECT_EQ(1997, time.GetYear());
    // Months count from 1 here, while tm_mon in the C runtime counts from 0.
    EXPECT_EQ(10, time.GetMonth());
    EXPECT_EQ(14, time.GetDay());
    EXPECT_EQ(19, time.GetHour());
    EXPECT_EQ(2, time.GetMinute());
    EXPECT_EQ(25, time.GetSecond());
    EXPECT_EQ(3, time.GetDayOfWeek());  // Sunday is 1

    // The constructor from fields takes local time: 19:02:25 must lead back to the instant that is
    // 03:02:25 UTC on the next day.
    EXPECT_EQ(kExampleInstant, CTime(1997, 10, 14, 19, 2, 25).GetTime());
}

// One instant in several forms: the count of seconds, its local fields and its local and UTC text.
// The fields serve twice, as the expected results of the getters and as the input for building the
// instant again.
struct InstantRow {
    const char* why;
    __time64_t time;
    int year, month, day, hour, minute, second;  // local (UTC-8)
    const char* local;
    const char* utc;
};

TEST_F(CTimeInFixedZone, ConvertsInstantsBeyondThe32BitRangeBothWays) {
    const InstantRow rows[] = {
        {"the last second a signed 32-bit count holds", 2147483647, 2038, 1, 18, 19, 14, 7,
         "2038-01-18 19:14:07 Monday", "2038-01-19 03:14:07 Tuesday"},
        {"one second later, negative in 32 bits", 2147483648LL, 2038, 1, 18, 19, 14, 8,
         "2038-01-18 19:14:08 Monday", "2038-01-19 03:14:08 Tuesday"},
        {"a leap day after 2038", 2214158400LL, 2040, 2, 29, 12, 0, 0,
         "2040-02-29 12:00:00 Wednesday", "2040-02-29 20:00:00 Wednesday"},
        {"beyond the unsigned 32-bit range", 4102473600LL, 2100, 1, 1, 0, 0, 0,
         "2100-01-01 00:00:00 Friday", "2100-01-01 08:00:00 Friday"},
    };
    for (const InstantRow& row : rows) {
        SCOPED_TRACE(row.why);
        CTime time(row.time);
        EXPECT_STREQ(row.local, static_cast<const char*>(time.Format(kIsoFormat)));
        EXPECT_STREQ(row.utc, static_cast<const char*>(time.FormatGmt(kIsoFormat)));
        EXPECT_EQ(row.year, time.GetYear());
        EXPECT_EQ(row.month, time.GetMonth());
        EXPECT_EQ(row.day, time.GetDay());
        EXPECT_EQ(row.hour, time.GetHour());
        EXPECT_EQ(row.minute, time.GetMinute());
        EXPECT_EQ(row.second, time.GetSecond());
        // The way back, from local fields to seconds. In the second row a 32-bit result would be
        // -2147483648 instead of 2147483648.
        EXPECT_EQ(row.time,
                  CTime(row.year, row.month, row.day, row.hour, row.minute, row.second).GetTime());
    }
}

TEST_F(CTimeInFixedZone, BreakdownsFillTheCallersRecordOrAThreadBuffer) {
    CTime time(2224742400LL);  // 2040-07-01 00:00:00 local, 08:00:00 UTC
    struct tm mine = {};
    // With a record passed in, the result must be that same record and not a pointer to other
    // storage.
    ASSERT_EQ(&mine, time.GetLocalTm(&mine));
    // struct tm counts years from 1900 and months from 0, so 2040 is 140 and July is 6. A July
    // date would show daylight saving if the zone had any; "PST8" names none, hence tm_isdst is 0.
    EXPECT_EQ(140, mine.tm_year);
    EXPECT_EQ(6, mine.tm_mon);
    EXPECT_EQ(1, mine.tm_mday);
    EXPECT_EQ(0, mine.tm_hour);
    EXPECT_EQ(0, mine.tm_isdst);

    // Called without a record, the method supplies the storage itself. The caller does not free
    // it, and the test reads it before making another conversion.
    struct tm* utc = time.GetGmtTm();
    ASSERT_NE(nullptr, utc);
    EXPECT_EQ(140, utc->tm_year);
    EXPECT_EQ(8, utc->tm_hour);
    EXPECT_EQ(0, utc->tm_wday);  // a Sunday
}

// Each pair compares two instants built from local fields, so no count of seconds has to be worked
// out. The year 2100 divides by 100 but not by 400, which is why its February has 28 days.
TEST_F(CTimeInFixedZone, CarriesFieldsOutOfRangeOverAsTheRuntimeDoes) {
    // 2100 is not a leap year: 29 February is 1 March.
    EXPECT_EQ(CTime(2100, 3, 1, 0, 0, 0), CTime(2100, 2, 29, 0, 0, 0));
    // Month 13 of 2039 is January 2040.
    EXPECT_EQ(CTime(2040, 1, 15, 12, 0, 0), CTime(2039, 13, 15, 12, 0, 0));
}

TEST_F(CTimeInFixedZone, ATimeThatCannotBeConvertedHasNoFieldsAndFormatsEmpty) {
    // Before 1970 in the local zone: the runtime cannot convert it, and the constructor
    // leaves -1, which in turn has no breakdown.
    CTime before1970(1969, 6, 1, 0, 0, 0);
    EXPECT_EQ(-1, before1970.GetTime());

    // -1 is also the mark of a failed conversion, while -86400 is an ordinary count for one day
    // before the epoch. Testing both shows that negative times in general are refused, not just
    // the mark.
    for (__time64_t value : {static_cast<__time64_t>(-1), static_cast<__time64_t>(-86400)}) {
        SCOPED_TRACE(static_cast<long long>(value));
        CTime time(value);
        EXPECT_STREQ("", static_cast<const char*>(time.Format(kEventLogFormat)));
        EXPECT_STREQ("", static_cast<const char*>(time.FormatGmt(kEventLogFormat)));
        EXPECT_EQ(0, time.GetYear());
        // Days of the week start at 1, so 0 cannot be mistaken for a Sunday.
        EXPECT_EQ(0, time.GetDayOfWeek());
        struct tm untouched = {};
        // 77 is a marker: a failed conversion must return null and leave the caller's record as it
        // was.
        untouched.tm_year = 77;
        EXPECT_EQ(nullptr, time.GetLocalTm(&untouched));
        EXPECT_EQ(nullptr, time.GetGmtTm(&untouched));
        EXPECT_EQ(77, untouched.tm_year);
    }
}

TEST_F(CTimeInFixedZone, FormatHandlesNullEmptyAndLongFormats) {
    CTime time(kExampleInstant);
    // A null format counts as an empty one. In the last of the three cases "%%" is the escape for
    // a single percent sign.
    EXPECT_STREQ("", static_cast<const char*>(time.Format(nullptr)));
    EXPECT_STREQ("", static_cast<const char*>(time.Format("")));
    EXPECT_STREQ("100%", static_cast<const char*>(time.Format("100%%")));

    // Far longer than any first buffer: 300 weekday names.
    std::string format;
    std::string expected;
    // The format grows to 300 x 3 = 900 characters and the result to 300 x 8 = 2400, so a buffer
    // sized by the format alone would be too small.
    for (int i = 0; i < 300; ++i) {
        format += "%A|";
        expected += "Tuesday|";
    }
    CString text = time.Format(format.c_str());
    EXPECT_EQ(static_cast<int>(expected.size()), text.GetLength());
    EXPECT_STREQ(expected.c_str(), static_cast<const char*>(text));
}

TEST(CTime, ArithmeticCrossesJanuary2038WithoutWrapping) {
    const CTime last32(2147483647);  // 2038-01-19 03:14:07 UTC
    // In 32 bits this sum would wrap to -2147483648, and the comparison below, next > last32,
    // would fail.
    const CTime next = last32 + CTimeSpan(1);
    EXPECT_EQ(2147483648LL, next.GetTime());
    EXPECT_GT(next, last32);
    EXPECT_EQ(CTimeSpan(1), next - last32);
    EXPECT_EQ(last32, next - CTimeSpan(1));

    // A day either side of the boundary, and a span of years across it.
    const CTime before = last32 - CTimeSpan(1, 0, 0, 0);
    const CTime after = last32 + CTimeSpan(1, 0, 0, 0);
    EXPECT_EQ(2, (after - before).GetDays());
    EXPECT_EQ(48, (after - before).GetTotalHours());
    EXPECT_STREQ("2038-01-20 03:14:07",
                 static_cast<const char*>(after.FormatGmt("%Y-%m-%d %H:%M:%S")));

    const CTime y1990(631152000);   // 1990-01-01 00:00:00 UTC
    const CTime y2040(2208988800LL);  // 2040-01-01 00:00:00 UTC
    // The span of 1577836800 seconds would fit in 32 bits, but 2208988800, the later end, would
    // not. Both ends therefore have to be 64-bit before they are subtracted.
    const CTimeSpan fifty = y2040 - y1990;
    EXPECT_EQ(18262, fifty.GetDays());  // 50 years with 12 leap days
    EXPECT_EQ(y2040, y1990 + fifty);
    EXPECT_EQ(-fifty, y1990 - y2040);

    // The compound operators change the object in place; adding and then taking away the same span
    // must lead back to the start exactly.
    CTime moving = y1990;
    moving += fifty;
    EXPECT_EQ(y2040, moving);
    moving -= fifty;
    EXPECT_EQ(y1990, moving);

    EXPECT_TRUE(y1990 < y2040 && y1990 <= y2040 && y2040 > y1990 && y2040 >= y1990);
    // Comparing y1990 with itself covers the equal case of <= and >=.
    EXPECT_TRUE(y1990 != y2040 && !(y1990 == y2040) && y1990 <= y1990 && y1990 >= y1990);
}

TEST(CTime, DefaultIsTheEpochAndCurrentTimeIsTheClock) {
    EXPECT_EQ(0, CTime().GetTime());
    EXPECT_STREQ("1970-01-01 00:00:00",
                 static_cast<const char*>(CTime().FormatGmt("%Y-%m-%d %H:%M:%S")));

    // The clock may tick between two readings, so the current time is held between one reading
    // before and one after instead of being compared for equality.
    __time64_t before = _time64(nullptr);
    CTime now = CTime::GetCurrentTime();
    __time64_t after = _time64(nullptr);
    EXPECT_LE(before, now.GetTime());
    EXPECT_GE(after, now.GetTime());
}

// The expected results of splitting one span. Hours, minutes and seconds are what is left after
// the larger units, while totalHours and totalMinutes measure the whole span in one unit and drop
// the fraction.
struct SpanRow {
    const char* why;
    CTimeSpan span;
    long long totalSeconds;
    long long days;
    long hours, minutes, seconds;
    long long totalHours, totalMinutes;
};

TEST(CTimeSpan, SplitsIntoPartsThatCarryTheSign) {
    // 25 h 61 min 61 s is 90000 + 3660 + 61 = 93721 s, which splits into 1 day, 2 h, 2 min and 1
    // s. Division rounds toward zero, so -90 s gives -1 min and -30 s, with a total of -1 minute
    // and not -2. 25000 days and 1 s make 2160000001 s, more than a signed 32-bit count holds.
    const SpanRow rows[] = {
        {"zero", CTimeSpan(), 0, 0, 0, 0, 0, 0, 0},
        {"from parts", CTimeSpan(1, 2, 3, 4), 93784, 1, 2, 3, 4, 26, 1563},
        {"parts carried over", CTimeSpan(0, 25, 61, 61), 93721, 1, 2, 2, 1, 26, 1562},
        {"just under a day", CTimeSpan(86399), 86399, 0, 23, 59, 59, 23, 1439},
        {"negative", CTimeSpan(-90), -90, 0, 0, -1, -30, 0, -1},
        {"negative from parts", CTimeSpan(-1, -2, 0, 0), -93600, -1, -2, 0, 0, -26, -1560},
        {"beyond 32 bits", CTimeSpan(25000, 0, 0, 1), 2160000001LL, 25000, 0, 0, 1, 600000,
         36000000},
    };
    for (const SpanRow& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(row.totalSeconds, row.span.GetTotalSeconds());
        EXPECT_EQ(row.days, row.span.GetDays());
        EXPECT_EQ(row.hours, row.span.GetHours());
        EXPECT_EQ(row.minutes, row.span.GetMinutes());
        EXPECT_EQ(row.seconds, row.span.GetSeconds());
        EXPECT_EQ(row.totalHours, row.span.GetTotalHours());
        EXPECT_EQ(row.totalMinutes, row.span.GetTotalMinutes());
    }
}

TEST(CTimeSpan, AddsSubtractsAndCompares) {
    const CTimeSpan hour(0, 1, 0, 0);
    const CTimeSpan minute(60);
    EXPECT_EQ(CTimeSpan(3660), hour + minute);
    EXPECT_EQ(CTimeSpan(3540), hour - minute);
    EXPECT_EQ(CTimeSpan(-3540), minute - hour);

    // A default span is zero, so the total is 3600 + 3600 - 60 = 7140.
    CTimeSpan total;
    total += hour;
    total += hour;
    total -= minute;
    EXPECT_EQ(7140, total.GetTotalSeconds());

    EXPECT_TRUE(minute < hour && minute <= hour && hour > minute && hour >= minute);
    EXPECT_TRUE(minute != hour && !(minute == hour) && hour == CTimeSpan(3600));
    EXPECT_FALSE(hour < hour);
}
