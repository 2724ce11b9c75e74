/*
 * Checks how Schedule builds its list of events from the registry and how it keeps that list. The
 * tests store events as subkeys of the scheduler key, call Build, and compare the numbers in list
 * order, which is the order of the next runs. Others fill the list by hand with AddScheduleEvent,
 * which puts an event at the head and hands it to the list, and then test positions, sorting and
 * freeing. Where a test loops over rows, the registry outlives each row, so a row must overwrite
 * or delete what the last one stored.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Schedule.h"
#include "SchedulerKeys.h"

namespace {

using schedtest::StoredEvent;
using schedtest::WriteStoredEvent;

// Only the next run and the problem vary: the first decides the place in the list, the second
// shows which key an event was read from.
StoredEvent Due(std::uint32_t next, const char* problem = "p") {
    return {"d", next, 0, problem, 60, 0};
}

// Gives the numbers in list order, so comparing the result checks both the content and the
// sorting.
std::vector<int> Numbers(const Schedule& schedule) {
    std::vector<int> numbers;
    for (int i = 0; i < schedule.GetCount(); ++i)
        numbers.push_back(schedule.GetEvent(i)->uniqueID());
    return numbers;
}

// An event that counts how many of its kind are alive.
class CountedEvent : public ScheduleEvent {
public:
    explicit CountedEvent(int number) : ScheduleEvent(number) { ++s_alive; }
    // The list deletes through a ScheduleEvent pointer, so the count falls only because the base
    // destructor is virtual.
    ~CountedEvent() override { --s_alive; }
    static int s_alive;
};
// Shared by the whole process, so a test sets it to 0 before it counts.
int CountedEvent::s_alive = 0;

TEST(Schedule, EmptySchedulerKeyGivesAnEmptyList) {
    Schedule schedule;
    EXPECT_EQ(1, schedule.Build());
    EXPECT_EQ(0, schedule.GetCount());
    EXPECT_EQ(nullptr, schedule.GetEvent(0));
    EXPECT_TRUE(schedtest::KeyExists(nullptr));  // created by the build
}

// A stored date has 32 bits and is read as the time nearest to the build. FF FF FF FF is either -1
// or 4294967295: from 1798000000 the first is nearer, so key 3 leads; from 4102444800 the second
// is nearer, so key 3 comes last. 0x80000000 stays in 2038 in both cases, one second after
// 0x7FFFFFFF.
TEST(Schedule, BuildSortsByNextRunAsReadNearTheTimeOfTheBuild) {
    const long long k2026 = 1798000000;    // 2026-12-23 04:26:40 UTC
    const long long k2100 = 4102444800LL;  // 2100-01-01 00:00:00 UTC
    struct Row {
        const char* name;
        std::vector<std::uint32_t> nextOfKeys123;
        long long buildAt;
        std::vector<int> order;
    };
    const Row rows[] = {
        {"next runs 300, 100, 200", {300, 100, 200}, k2026, {2, 3, 1}},
        {"across 2038, built today: FF FF FF FF is 1969 and comes first",
         {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu},
         k2026,
         {3, 2, 1}},
        {"across 2038, built in 2100: FF FF FF FF is 2106 and comes last",
         {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu},
         k2100,
         {2, 1, 3}},
        {"already in order", {1, 2, 3}, k2026, {1, 2, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same three keys are overwritten for every row, so nothing has to be deleted in
        // between.
        for (int i = 0; i < 3; ++i)
            WriteStoredEvent(std::to_string(i + 1).c_str(), Due(row.nextOfKeys123[i]));
        Schedule schedule;
        ASSERT_EQ(1, schedule.Build(CTime(row.buildAt), nullptr));
        EXPECT_EQ(row.order, Numbers(schedule));
    }
}

// An incomplete event does not fail the build, which still returns 1, and does not end it: key 5
// lies behind three bad ones and must be found.
TEST(Schedule, EventsThatDoNotReadCompletelyAreLeftOut) {
    WriteStoredEvent("1", Due(10));
    WriteStoredEvent("2", Due(20));
    schedtest::DeleteRaw("2", "Period");  // five of six values
    WriteStoredEvent("3", Due(30));
    schedtest::SetRaw("3", "Period", REG_BINARY, std::vector<unsigned char>(8, 0));  // 8 bytes
    schedtest::CreateKey("4");  // no values at all
    WriteStoredEvent("5", Due(50));
    Schedule schedule;
    ASSERT_EQ(1, schedule.Build());
    EXPECT_EQ((std::vector<int>{1, 5}), Numbers(schedule));
}

// Each event number is held once. Names read as atoi reads them; among the keys that read as
// one number, the one named by that number in decimal wins, else the first in the registry's
// order (sorted by name); the others are skipped and never read. The event is read from the
// key that won, and no key is created by reading.
TEST(Schedule, EachNumberIsHeldOnceFromTheKeyThatWins) {
    struct Key {
        const char* name;
        bool complete;  // all six values; otherwise only a "Description"
    };
    struct Row {
        const char* name;
        std::vector<Key> keys;
        std::vector<int> numbers;
        std::vector<std::string> problems;  // of the events, in list order
    };
    const Row rows[] = {
        {"\"0\" beside a, b, c", {{"0", true}, {"a", false}, {"b", false}, {"c", false}},
         {0}, {"from 0"}},
        {"a complete \"a\" alone is event 0, read from \"a\"", {{"a", true}}, {0}, {"from a"}},
        {"an incomplete \"a\" alone gives nothing", {{"a", false}}, {}, {}},
        {"\"007\" beside \"7\": \"7\" wins", {{"007", true}, {"7", true}}, {7}, {"from 7"}},
        {"\"007\" alone", {{"007", true}}, {7}, {"from 007"}},
        {"no decimal name: the first in the registry's order", {{"b", true}, {"a", true}}, {0},
         {"from a"}},
        {"\"5\" beside \"05\" and \" 5\"", {{"05", true}, {" 5", true}, {"5", true}}, {5},
         {"from 5"}},
        {"an incomplete winner leaves the number out", {{"7", false}, {"007", true}}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A key left from the previous row could win a number in this one.
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
        for (const Key& key : row.keys) {
            if (key.complete) {
                // The problem names its key, so the list shows which of several keys was read. The
                // temporary string lives until WriteStoredEvent returns, so the pointer stays
                // valid for the call.
                WriteStoredEvent(key.name, Due(100, (std::string("from ") + key.name).c_str()));
            } else {
                schedtest::SetRaw(key.name, "Description", REG_SZ, {'x', 0});
            }
        }
        Schedule schedule;
        ASSERT_EQ(1, schedule.Build());
        EXPECT_EQ(row.numbers, Numbers(schedule));
        std::vector<std::string> problems;
        for (int i = 0; i < schedule.GetCount(); ++i)
            problems.push_back(schedule.GetEvent(i)->problem().GetString());
        EXPECT_EQ(row.problems, problems);
        // These are the decimal names of the numbers in the rows. ScheduleEvent::Read leaves an
        // empty key behind when its number has none, so a build that read "a" by its number 0
        // would create "0".
        for (const char* made : {"0", "5", "7"}) {
            bool listed = false;
            // Names are compared as text here: "007" does not count as "7".
            for (const Key& key : row.keys) listed = listed || std::string(key.name) == made;
            EXPECT_EQ(listed, schedtest::KeyExists(made)) << made;
        }
    }
}

// The engine writes an event back to the key it was read from.
TEST(Schedule, WriteBackGoesToTheKeyThatWon) {
    WriteStoredEvent("007", Due(100));
    Schedule schedule;
    ASSERT_EQ(1, schedule.Build());
    ASSERT_EQ(1, schedule.GetCount());
    schedule.GetEvent(0)->nextrun(CTime(900));
    EXPECT_EQ(1, schedule.WriteBack(schedule.GetEvent(0)));
    EXPECT_EQ(900u, schedtest::StoredDate("007", "Next Schedule Date"));
    EXPECT_FALSE(schedtest::KeyExists("7"));
}

TEST(Schedule, BuildReplacesTheListWithWhatTheRegistryHolds) {
    WriteStoredEvent("1", Due(1));
    WriteStoredEvent("2", Due(2));
    Schedule schedule;
    ASSERT_EQ(1, schedule.Build());
    // The second build must drop event 1 and must not add event 2 a second time.
    schedtest::DeleteKey("1");
    ASSERT_EQ(1, schedule.Build());
    EXPECT_EQ((std::vector<int>{2}), Numbers(schedule));
}

TEST(Schedule, UnopenableSchedulerKeyFailsTheBuildAndEmptiesTheList) {
    Schedule schedule;
    // The list starts with an event, so the count of 0 below shows that the failed build emptied
    // it.
    schedule.AddScheduleEvent(new ScheduleEvent(1));
    schedtest::MakeSchedulerKeyUnopenable();
    EXPECT_EQ(0, schedule.Build());
    EXPECT_EQ(0, schedule.GetCount());
    EXPECT_EQ(0, schedule.Enumerate());
}

TEST(Schedule, PositionsOutsideTheListGiveNull) {
    Schedule schedule;
    EXPECT_EQ(nullptr, schedule.GetEvent(0));
    // The schedule frees both events, so the test must not delete them.
    ScheduleEvent* first = new ScheduleEvent(1);
    ScheduleEvent* second = new ScheduleEvent(2);
    schedule.AddScheduleEvent(first);
    schedule.AddScheduleEvent(second);  // new events go to the head
    EXPECT_EQ(second, schedule.GetEvent(0));
    EXPECT_EQ(first, schedule.GetEvent(1));
    // 2 is the first position past the end of a list of two.
    for (int position : {-1, 2, 3, INT32_MIN}) {
        SCOPED_TRACE(position);
        EXPECT_EQ(nullptr, schedule.GetEvent(position));
    }
}

// Strictly before means that equal times give 0 both ways, which lets the sort leave such events
// in place. A null on either side gives 0 as well.
TEST(Schedule, CompareItemIsStrictlyBefore) {
    Schedule schedule;
    // These live on the stack, so they may be compared but never added to the list, which would
    // delete them.
    ScheduleEvent early(1), late(2), same(3);
    early.nextrun(CTime(100));
    // One more than a signed 32-bit value can hold; cut to that size it would turn negative and
    // come before 100.
    late.nextrun(CTime(0x80000000LL));
    same.nextrun(CTime(100));
    EXPECT_EQ(1, schedule.CompareItem(&early, &late));
    EXPECT_EQ(0, schedule.CompareItem(&late, &early));
    EXPECT_EQ(0, schedule.CompareItem(&early, &same));
    EXPECT_EQ(0, schedule.CompareItem(&same, &early));
    EXPECT_EQ(0, schedule.CompareItem(nullptr, &early));
    EXPECT_EQ(0, schedule.CompareItem(&early, nullptr));
}

// From the head the next runs are 1, 3, 5, 1, 5 for the events 5, 4, 3, 2, 1. Sorted, 5 stays
// before 2 at time 1, then comes 4 at time 3, and 3 stays before 1 at time 5.
TEST(Schedule, SortKeepsTheOrderOfEqualNextRuns) {
    Schedule schedule;
    const struct {
        int number;
        long long next;
    } added[] = {{1, 5}, {2, 1}, {3, 5}, {4, 3}, {5, 1}};
    for (const auto& a : added) {
        ScheduleEvent* event = new ScheduleEvent(a.number);
        event->nextrun(CTime(a.next));
        schedule.AddScheduleEvent(event);
    }
    // At the head, in reverse: 5 4 3 2 1; sorted, equal times keep that order.
    schedule.SortEventList();
    EXPECT_EQ((std::vector<int>{5, 2, 4, 3, 1}), Numbers(schedule));
}

// The refusal is reported as 0 and leaves the event already in the list alone.
TEST(Schedule, NullEventIsNotAdded) {
    Schedule schedule;
    schedule.AddScheduleEvent(new ScheduleEvent(1));
    EXPECT_EQ(0, schedule.AddScheduleEvent(nullptr));
    EXPECT_EQ(1, schedule.GetCount());
}

TEST(Schedule, TheListOwnsItsEvents) {
    CountedEvent::s_alive = 0;
    {
        Schedule schedule;
        for (int i = 0; i < 3; ++i) schedule.AddScheduleEvent(new CountedEvent(i));
        EXPECT_EQ(3, CountedEvent::s_alive);
        EXPECT_EQ(1, schedule.ClearList());
        EXPECT_EQ(0, CountedEvent::s_alive);
        EXPECT_EQ(0, schedule.GetCount());

        for (int i = 0; i < 2; ++i) schedule.AddScheduleEvent(new CountedEvent(i));
        // If the copy held the same pointers, both destructors would delete the two events and the
        // count would fall below 0.
        Schedule copy(schedule);  // events are never shared: the copy starts empty
        EXPECT_EQ(0, copy.GetCount());
    }
    EXPECT_EQ(0, CountedEvent::s_alive);  // the destructor freed the last two
}

}  // namespace
