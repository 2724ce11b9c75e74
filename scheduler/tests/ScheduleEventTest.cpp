#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ScheduleEvent.h"
#include "SchedulerKeys.h"
#include "testsupport/Caller.h"

namespace {

ScheduleEvent Sample(int number) {
    ScheduleEvent event(number);
    event.description("weekly check");
    event.problem("Temporary files fill the disk");
    event.nextrun(CTime(2208988800LL));  // 2040-01-01
    event.lastrun(CTime(1700000000));
    event.period(604800);
    event.executeifpast(1);
    return event;
}

void ExpectSameEvent(const ScheduleEvent& actual, const ScheduleEvent& expected,
                     testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    EXPECT_EQ(actual.uniqueID(), expected.uniqueID());
    EXPECT_STREQ(actual.description(), expected.description());
    EXPECT_STREQ(actual.problem(), expected.problem());
    EXPECT_EQ(actual.nextrun().GetTime(), expected.nextrun().GetTime());
    EXPECT_EQ(actual.lastrun().GetTime(), expected.lastrun().GetTime());
    EXPECT_EQ(actual.period(), expected.period());
    EXPECT_EQ(actual.executeifpast(), expected.executeifpast());
}

TEST(ScheduleEvent, NumberedEventIsDueNowEveryFiveMinutes) {
    const __time64_t before = CTime::GetCurrentTime().GetTime();
    ScheduleEvent event(7);
    const __time64_t after = CTime::GetCurrentTime().GetTime();
    EXPECT_EQ(event.uniqueID(), 7);
    EXPECT_EQ(event.period(), 300);
    EXPECT_EQ(event.lastrun().GetTime(), event.nextrun().GetTime());
    EXPECT_GE(event.nextrun().GetTime(), before);
    EXPECT_LE(event.nextrun().GetTime(), after);
}

TEST(ScheduleEvent, WriteAndReadBackTheSameNumber) {
    for (const char* section : {"Scheduler", "Other Section"}) {
        SCOPED_TRACE(section);
        ScheduleEvent written = Sample(17);
        ASSERT_EQ(written.Write(section, 1), 1);
        ScheduleEvent read(17);
        ASSERT_EQ(read.Read(section), 1);
        ExpectSameEvent(read, written);
    }
    // The section is a key of its own beside "Scheduler".
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\Other Section\\17", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(ScheduleEvent, WriteOfAnExistingNumberCreatesOrOverwritesItsKey) {
    ScheduleEvent event = Sample(12);
    ASSERT_FALSE(schedtest::KeyExists("12"));
    ASSERT_EQ(event.Write("Scheduler", 1), 1);
    EXPECT_EQ(schedtest::StoredDword("12", "Period"), 604800);

    event.period(60);
    ASSERT_EQ(event.Write("Scheduler", 1), 1);
    EXPECT_EQ(event.uniqueID(), 12);
    EXPECT_EQ(schedtest::StoredDword("12", "Period"), 60);
}

TEST(ScheduleEvent, NullSectionReadsAndWritesNothing) {
    ScheduleEvent event = Sample(3);
    EXPECT_EQ(event.Write(nullptr, 1), 0);
    EXPECT_EQ(event.Write(nullptr, 0), 0);
    EXPECT_EQ(event.Read(nullptr), 0);
    EXPECT_FALSE(schedtest::KeyExists(nullptr));
    ExpectSameEvent(event, Sample(3));
}

TEST(ScheduleEvent, ReadingANumberWithoutAKeyFailsAndLeavesAnEmptyKey) {
    schedtest::WriteStoredEvent("1", {"d", 100, 0, "p", 60, 0});
    ScheduleEvent event = Sample(4);
    EXPECT_EQ(event.Read("Scheduler"), 0);
    ExpectSameEvent(event, Sample(4));
    EXPECT_TRUE(schedtest::KeyExists("4"));
    EXPECT_FALSE(schedtest::GetRaw("4", "Period", nullptr, nullptr));
}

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
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
        for (const char* key : row.keys) schedtest::CreateKey(key);
        ScheduleEvent event = Sample(row.start);
        ASSERT_EQ(event.Write("Scheduler", 0), 1);
        EXPECT_EQ(event.uniqueID(), row.expected);
        const std::string expectedKey = std::to_string(row.expected);
        EXPECT_EQ(schedtest::StoredDword(expectedKey.c_str(), "Period"), 604800);
    }
}

TEST(ScheduleEvent, NoNumberLeftMeansNoWrite) {
    schedtest::CreateKey("2147483647");
    ScheduleEvent event = Sample(INT_MAX);
    EXPECT_EQ(event.Write("Scheduler", 0), 0);
    EXPECT_EQ(event.uniqueID(), INT_MAX);
    EXPECT_FALSE(schedtest::GetRaw("2147483647", "Period", nullptr, nullptr));
}

TEST(ScheduleEvent, UnopenableSchedulerKeyReadsAndWritesNothing) {
    schedtest::MakeSchedulerKeyUnopenable();
    ScheduleEvent event = Sample(5);
    EXPECT_EQ(event.Write("Scheduler", 0), 0);
    EXPECT_EQ(event.Write("Scheduler", 1), 0);
    EXPECT_EQ(event.Read("Scheduler"), 0);
    ExpectSameEvent(event, Sample(5));
}

}  // namespace
