/*
 * Checks how one ScheduleEvent is stored in the registry under a section key, in a subkey named by
 * its number. Sample builds an event with fixed values, Write and Read carry it to the registry
 * and back, and ExpectSameEvent compares number and values. The second argument of Write picks the
 * case: 1 writes under the event's own number, 0 looks for a free number first and gives it to the
 * event. The tests share the current user's registry, so a key left by one step changes what the
 * next step finds.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ScheduleEvent.h"
#include "SchedulerKeys.h"
#include "testsupport/Caller.h"

namespace {

// The values differ from those a new event starts with (period 300, next run now), so a comparison
// fails if a read leaves them untouched.
ScheduleEvent Sample(int number) {
    ScheduleEvent event(number);
    event.description("weekly check");
    event.problem("Temporary files fill the disk");
    // Larger than 2147483647, so a signed 32-bit count of seconds could not hold it.
    event.nextrun(CTime(2208988800LL));  // 2040-01-01
    event.lastrun(CTime(1700000000));
    // Seven days in seconds: 7 * 86400.
    event.period(604800);
    event.executeifpast(1);
    return event;
}

void ExpectSameEvent(const ScheduleEvent& actual, const ScheduleEvent& expected,
                     testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    EXPECT_EQ(expected.uniqueID(), actual.uniqueID());
    EXPECT_STREQ(expected.description(), actual.description());
    EXPECT_STREQ(expected.problem(), actual.problem());
    EXPECT_EQ(expected.nextrun().GetTime(), actual.nextrun().GetTime());
    EXPECT_EQ(expected.lastrun().GetTime(), actual.lastrun().GetTime());
    EXPECT_EQ(expected.period(), actual.period());
    EXPECT_EQ(expected.executeifpast(), actual.executeifpast());
}

TEST(ScheduleEvent, NumberedEventIsDueNowEveryFiveMinutes) {
    // The constructor takes the current time itself, so the test can only bracket it between two
    // clock readings.
    const __time64_t before = CTime::GetCurrentTime().GetTime();
    ScheduleEvent event(7);
    const __time64_t after = CTime::GetCurrentTime().GetTime();
    EXPECT_EQ(7, event.uniqueID());
    EXPECT_EQ(300, event.period());
    EXPECT_EQ(event.nextrun().GetTime(), event.lastrun().GetTime());
    EXPECT_GE(event.nextrun().GetTime(), before);
    EXPECT_LE(event.nextrun().GetTime(), after);
}

TEST(ScheduleEvent, WriteAndReadBackTheSameNumber) {
    for (const char* section : {"Scheduler", "Other Section"}) {
        SCOPED_TRACE(section);
        ScheduleEvent written = Sample(17);
        ASSERT_EQ(1, written.Write(section, 1));
        // It needs the same number, because the number names the key that Read opens.
        ScheduleEvent read(17);
        ASSERT_EQ(1, read.Read(section));
        ExpectSameEvent(read, written);
    }
    // The section is a key of its own beside "Scheduler".
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\Other Section\\17", 0,
                            KEY_READ, &key));
    RegCloseKey(key);
}

TEST(ScheduleEvent, WriteOfAnExistingNumberCreatesOrOverwritesItsKey) {
    ScheduleEvent event = Sample(12);
    // Shows that the first write creates the key, so that the second one really tests overwriting.
    ASSERT_FALSE(schedtest::KeyExists("12"));
    ASSERT_EQ(1, event.Write("Scheduler", 1));
    EXPECT_EQ(604800, schedtest::StoredDword("12", "Period"));

    event.period(60);
    ASSERT_EQ(1, event.Write("Scheduler", 1));
    EXPECT_EQ(12, event.uniqueID());
    EXPECT_EQ(60, schedtest::StoredDword("12", "Period"));
}

TEST(ScheduleEvent, NullSectionReadsAndWritesNothing) {
    ScheduleEvent event = Sample(3);
    EXPECT_EQ(0, event.Write(nullptr, 1));
    EXPECT_EQ(0, event.Write(nullptr, 0));
    EXPECT_EQ(0, event.Read(nullptr));
    // Not even the scheduler key itself is made.
    EXPECT_FALSE(schedtest::KeyExists(nullptr));
    ExpectSameEvent(event, Sample(3));
}

TEST(ScheduleEvent, ReadingANumberWithoutAKeyFailsAndLeavesAnEmptyKey) {
    schedtest::WriteStoredEvent("1", {"d", 100, 0, "p", 60, 0});
    ScheduleEvent event = Sample(4);
    EXPECT_EQ(0, event.Read("Scheduler"));
    // A failed read must not leave the event half changed.
    ExpectSameEvent(event, Sample(4));
    EXPECT_TRUE(schedtest::KeyExists("4"));
    EXPECT_FALSE(schedtest::GetRaw("4", "Period", nullptr, nullptr));
}

// Numbers are tried upwards from the event's own until no subkey reads as that number. With the
// keys 0, 1 and 3, a start at 1 finds 1 taken and takes 2; the names " 7", "+8", "9 days" and
// "010" occupy 7 to 10, so a start at 7 ends at 11.
TEST(ScheduleEvent, NewEventTakesTheSmallestFreeNumberNotBelowItsOwn) {
    struct Row {
        const char* name;
        std::vector<const char*> keys;
        int start;
        int expected;
    };
    const Row rows[] = {
        {"gap at 2", {"0", "1", "3"}, 0, 2},
        {"start on a taken number", {"0", "1", "3"}, 3, 4},
        {"start on a free number", {"0", "1", "3"}, 5, 5},
        {"start below the gap", {"0", "1", "3"}, 1, 2},
        {"no subkeys", {}, 0, 0},
        {"a name without digits counts as 0", {"abc"}, 0, 1},
        {"names read as atoi reads them", {" 7", "+8", "9 days", "010"}, 7, 11},
        {"a leading zero is the same number", {"05"}, 5, 6},
        {"negative numbers", {"-2", "-1"}, -2, 0},
        {"a name beyond the int range is INT_MAX", {"99999999999"}, INT_MAX - 1, INT_MAX - 1},
        {"many clashes in a row", {"3", "1", "4", "0", "2", "6", "5"}, 0, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Keys of the previous row would count as taken numbers.
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
        for (const char* key : row.keys) schedtest::CreateKey(key);
        ScheduleEvent event = Sample(row.start);
        ASSERT_EQ(1, event.Write("Scheduler", 0));
        EXPECT_EQ(row.expected, event.uniqueID());
        const std::string expectedKey = std::to_string(row.expected);
        EXPECT_EQ(604800, schedtest::StoredDword(expectedKey.c_str(), "Period"));
    }
}

// INT_MAX is taken and no int follows it, so the search must end in failure, not wrap round to a
// negative number or overwrite the key.
TEST(ScheduleEvent, NoNumberLeftMeansNoWrite) {
    schedtest::CreateKey("2147483647");
    ScheduleEvent event = Sample(INT_MAX);
    EXPECT_EQ(0, event.Write("Scheduler", 0));
    EXPECT_EQ(INT_MAX, event.uniqueID());
    EXPECT_FALSE(schedtest::GetRaw("2147483647", "Period", nullptr, nullptr));
}

// Both ways of writing fail here, and the event keeps its number 5 although a free one was asked
// for.
TEST(ScheduleEvent, UnopenableSchedulerKeyReadsAndWritesNothing) {
    schedtest::MakeSchedulerKeyUnopenable();
    ScheduleEvent event = Sample(5);
    EXPECT_EQ(0, event.Write("Scheduler", 0));
    EXPECT_EQ(0, event.Write("Scheduler", 1));
    EXPECT_EQ(0, event.Read("Scheduler"));
    ExpectSameEvent(event, Sample(5));
}

}  // namespace
