// Bringing the list up to date (Refresh), the engine's write-back (WriteBack), stops during a
// build, and walks of the scheduler key past indexes that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Schedule.h"
#include "RegistryFaults.h"
#include "SchedulerKeys.h"
#include "mendwell/UniqueHandle.h"
#include "registry/ScopedRegistryCalls.h"
#include "registry/SubkeyWalk.h"

namespace {

using schedtest::StoredDate;
using schedtest::StoredEvent;
using schedtest::WriteStoredEvent;

const CTime kNow(1700000000);  // 2023-11-14 22:13:20 UTC

StoredEvent Due(std::uint32_t next, const char* problem = "p") {
    return {"from the registry", next, 0, problem, 60, 0};
}

std::vector<int> Numbers(const Schedule& schedule) {
    std::vector<int> numbers;
    for (int i = 0; i < schedule.GetCount(); ++i)
        numbers.push_back(schedule.GetEvent(i)->uniqueID());
    return numbers;
}

std::vector<long long> NextRuns(const Schedule& schedule) {
    std::vector<long long> times;
    for (int i = 0; i < schedule.GetCount(); ++i)
        times.push_back(schedule.GetEvent(i)->nextrun().GetTime());
    return times;
}

ScheduleEvent* Find(const Schedule& schedule, int number) {
    for (int i = 0; i < schedule.GetCount(); ++i)
        if (schedule.GetEvent(i)->uniqueID() == number) return schedule.GetEvent(i);
    return nullptr;
}

// Marks every event in memory, so that a test sees which ones a refresh read again.
void MarkInMemory(Schedule& schedule) {
    for (int i = 0; i < schedule.GetCount(); ++i) schedule.GetEvent(i)->description("in memory");
}

// Puts a test's own function in place of the registry layer's enumeration call (the one the
// subkey walk makes), and the real one back when it goes.
class ScopedEnumeration {
public:
    using Function = std::function<LONG(HKEY, DWORD, LPSTR, LPDWORD, PFILETIME)>;
    // The function is in place before the table that calls it is.
    explicit ScopedEnumeration(Function function)
        : m_calls(WithEnumeration()), m_replaced((s_function = std::move(function), m_calls)) {}
    ~ScopedEnumeration() { s_function = nullptr; }
    ScopedEnumeration(const ScopedEnumeration&) = delete;
    ScopedEnumeration& operator=(const ScopedEnumeration&) = delete;

    // The real call, for functions that change only some of its answers.
    static LONG Real(HKEY key, DWORD index, LPSTR name, LPDWORD size, PFILETIME written) {
        return RegEnumKeyExA(key, index, name, size, nullptr, nullptr, nullptr, written);
    }

private:
    static LONG WINAPI Call(HKEY key, DWORD index, LPSTR name, LPDWORD size, LPDWORD, LPSTR,
                            LPDWORD, PFILETIME written) {
        return s_function(key, index, name, size, written);
    }
    static mendwell::registry::RegistryCalls WithEnumeration() {
        mendwell::registry::RegistryCalls calls = mendwell::registry::SystemRegistryCalls();
        calls.enumKey = &Call;
        return calls;
    }
    static Function s_function;

    mendwell::registry::RegistryCalls m_calls;
    mendwell::registry::ScopedRegistryCalls m_replaced;
};
ScopedEnumeration::Function ScopedEnumeration::s_function;

TEST(ScheduleRefresh, ReadsOnlyTheKeysThatChangedAndGivesTheListABuildGives) {
    WriteStoredEvent("1", Due(300));
    WriteStoredEvent("2", Due(100));
    WriteStoredEvent("3", Due(200));
    Schedule schedule;
    ASSERT_EQ(1, schedule.Build(kNow, nullptr));
    ScheduleEvent* first = Find(schedule, 1);
    MarkInMemory(schedule);

    int changed = -1;
    EXPECT_EQ(1, schedule.Refresh(kNow, nullptr, &changed));
    EXPECT_EQ(0, changed);
    EXPECT_EQ((std::vector<int>{2, 3, 1}), Numbers(schedule));
    EXPECT_STREQ("in memory", Find(schedule, 2)->description()) << "an unchanged key was read";

    WriteStoredEvent("2", Due(400, "edited"));  // moves behind 1
    schedtest::DeleteKey("3");
    WriteStoredEvent("4", Due(50));
    schedtest::CreateKey("5");  // incomplete: left out, as a build leaves it out
    EXPECT_EQ(1, schedule.Refresh(kNow, nullptr, &changed));
    EXPECT_EQ(1, changed);
    EXPECT_EQ((std::vector<int>{4, 1, 2}), Numbers(schedule));
    EXPECT_EQ((std::vector<long long>{50, 300, 400}), NextRuns(schedule));
    EXPECT_EQ(first, Find(schedule, 1)) << "the unchanged event is the object it was";
    EXPECT_STREQ("in memory", first->description());
    EXPECT_STREQ("edited", Find(schedule, 2)->problem());
    EXPECT_STREQ("from the registry", Find(schedule, 2)->description());

    Schedule built;
    ASSERT_EQ(1, built.Build(kNow, nullptr));
    EXPECT_EQ(Numbers(schedule), Numbers(built));
    EXPECT_EQ(NextRuns(schedule), NextRuns(built));

    EXPECT_EQ(1, schedule.Refresh(kNow, nullptr, &changed));
    EXPECT_EQ(0, changed);
}

TEST(ScheduleRefresh, TheEnginesOwnWriteBackIsNotAChange) {
    WriteStoredEvent("1", Due(100));
    WriteStoredEvent("2", Due(200));
    Schedule schedule;
    ASSERT_EQ(1, schedule.Build(kNow, nullptr));
    ScheduleEvent* event = schedule.GetEvent(0);
    event->nextrun(CTime(1000));
    event->lastrun(CTime(900));
    EXPECT_EQ(1, schedule.WriteBack(event));
    EXPECT_EQ(1000u, StoredDate("1", "Next Schedule Date"));
    EXPECT_EQ(900u, StoredDate("1", "Last Schedule Date"));
    schedule.SortEventList();

    MarkInMemory(schedule);
    int changed = -1;
    EXPECT_EQ(1, schedule.Refresh(kNow, nullptr, &changed));
    EXPECT_EQ(0, changed);
    EXPECT_STREQ("in memory", event->description());

    // An editor's write to the same key afterwards is a change.
    WriteStoredEvent("1", Due(150, "edited"));
    EXPECT_EQ(1, schedule.Refresh(kNow, nullptr, &changed));
    EXPECT_EQ(1, changed);
    EXPECT_EQ((std::vector<int>{1, 2}), Numbers(schedule));
    EXPECT_STREQ("edited", schedule.GetEvent(0)->problem());
}

// Registry write times move in steps of the clock's tick, so a write in the same tick as the
// one the list saw leaves the time as it was. A time seen less than a second after it was
// written, and the key of a write-back, are therefore read once more at the next Refresh;
// a key read again that still holds what the list knows keeps its event. Here every key
// reports the time of the test's start, whatever is written.
TEST(ScheduleRefresh, AnEditInTheSameClockTickIsStillRead) {
    FILETIME start;
    GetSystemTimeAsFileTime(&start);
    ScopedEnumeration oneTick([&](HKEY key, DWORD index, LPSTR name, LPDWORD size,
                                  PFILETIME written) {
        const LONG rc = ScopedEnumeration::Real(key, index, name, size, written);
        if (written) *written = start;
        return rc;
    });
    WriteStoredEvent("1", Due(100));
    WriteStoredEvent("2", Due(200));
    Schedule schedule;
    ASSERT_EQ(1, schedule.Build(kNow, nullptr));
    MarkInMemory(schedule);
    int changed = -1;
    EXPECT_EQ(1, schedule.Refresh(kNow, nullptr, &changed));
    EXPECT_EQ(0, changed);
    EXPECT_STREQ("in memory", Find(schedule, 1)->description()) << "read again, kept";

    WriteStoredEvent("2", Due(300, "edited"));  // after the list read it, in the same tick
    EXPECT_EQ(1, schedule.Refresh(kNow, nullptr, &changed));
    EXPECT_EQ(1, changed);
    EXPECT_STREQ("edited", Find(schedule, 2)->problem());

    ScheduleEvent* event = Find(schedule, 1);
    event->nextrun(CTime(1000));
    EXPECT_EQ(1, schedule.WriteBack(event));
    EXPECT_EQ(1000u, StoredDate("1", "Next Schedule Date"));
    WriteStoredEvent("1", Due(400, "edited"));  // right after the write-back, same tick
    EXPECT_EQ(1, schedule.Refresh(kNow, nullptr, &changed));
    EXPECT_EQ(1, changed);
    EXPECT_EQ(400, Find(schedule, 1)->nextrun().GetTime());
    EXPECT_STREQ("edited", Find(schedule, 1)->problem());
}

// A refused value fails the write-back; the other values are still written, and the event
// keeps its new times in memory.
TEST(ScheduleRefresh, RefusedValueFailsTheWriteBack) {
    WriteStoredEvent("1", Due(1000));
    Schedule schedule;
    ASSERT_EQ(1, schedule.Build(kNow, nullptr));
    ScheduleEvent* event = schedule.GetEvent(0);
    event->nextrun(CTime(2000));
    event->lastrun(CTime(1500));
    {
        RegistryFaults faults;
        faults.Fail(RegistryFaults::kSetValue, "Next Schedule Date", ERROR_ACCESS_DENIED);
        EXPECT_EQ(0, schedule.WriteBack(event));
    }
    EXPECT_EQ(1000u, StoredDate("1", "Next Schedule Date"));
    EXPECT_EQ(1500u, StoredDate("1", "Last Schedule Date"));
    EXPECT_EQ(2000, schedule.GetEvent(0)->nextrun().GetTime());
    // The refused value is not taken for an edit: the next write-back writes it.
    EXPECT_EQ(1, schedule.WriteBack(event));
    EXPECT_EQ(2000u, StoredDate("1", "Next Schedule Date"));
}

// The key that wins a number changes as keys come and go: "7" beats "007" while it exists.
TEST(ScheduleRefresh, TheKeyThatWinsANumberFollowsTheRegistry) {
    WriteStoredEvent("007", Due(100, "from 007"));
    Schedule schedule;
    ASSERT_EQ(1, schedule.Build(kNow, nullptr));
    ASSERT_EQ(1, schedule.GetCount());
    EXPECT_STREQ("from 007", schedule.GetEvent(0)->problem());

    WriteStoredEvent("7", Due(200, "from 7"));
    int changed = 0;
    EXPECT_EQ(1, schedule.Refresh(kNow, nullptr, &changed));
    EXPECT_EQ(1, changed);
    ASSERT_EQ(1, schedule.GetCount());
    EXPECT_STREQ("from 7", schedule.GetEvent(0)->problem());

    WriteStoredEvent("007", Due(150, "007 edited"));  // skipped: nothing to read
    EXPECT_EQ(1, schedule.Refresh(kNow, nullptr, &changed));
    ASSERT_EQ(1, schedule.GetCount());
    EXPECT_STREQ("from 7", schedule.GetEvent(0)->problem());

    schedtest::DeleteKey("7");
    EXPECT_EQ(1, schedule.Refresh(kNow, nullptr, &changed));
    EXPECT_EQ(1, changed);
    ASSERT_EQ(1, schedule.GetCount());
    EXPECT_STREQ("007 edited", schedule.GetEvent(0)->problem());
}

TEST(ScheduleRefresh, AListChangedOutsideBuildIsBuiltAnew) {
    WriteStoredEvent("1", Due(100));
    Schedule schedule;
    ASSERT_EQ(1, schedule.Build(kNow, nullptr));
    schedule.AddScheduleEvent(new ScheduleEvent(99));
    int changed = 0;
    EXPECT_EQ(1, schedule.Refresh(kNow, nullptr, &changed));
    EXPECT_EQ(1, changed);
    EXPECT_EQ((std::vector<int>{1}), Numbers(schedule));

    // An event taken out through list() and freed is not looked at again.
    delete schedule.GetEvent(0);
    schedule.list()->RemoveAll();
    EXPECT_EQ(1, schedule.Refresh(kNow, nullptr, &changed));
    EXPECT_EQ(1, changed);
    EXPECT_EQ((std::vector<int>{1}), Numbers(schedule));
}

TEST(ScheduleRefresh, UnopenableSchedulerKeyEmptiesTheList) {
    WriteStoredEvent("1", Due(100));
    Schedule schedule;
    ASSERT_EQ(1, schedule.Build(kNow, nullptr));
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Tarvel");
    schedtest::MakeSchedulerKeyUnopenable();
    int changed = 0;
    EXPECT_EQ(0, schedule.Refresh(kNow, nullptr, &changed));
    EXPECT_EQ(1, changed);
    EXPECT_EQ(0, schedule.GetCount());
}

// A stop is looked for before each event is read: set during the walk, it ends the build
// there, with 0 and an empty list, and a refresh with the list as it was, nothing read.
TEST(ScheduleRefresh, StopEndsABuildOrARefreshBetweenEvents) {
    for (int i = 0; i < 40; ++i) WriteStoredEvent(std::to_string(i).c_str(), Due(100 + i));
    mendwell::UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(stop);
    int calls = 0;
    ScopedEnumeration stopAtTheFifth([&](HKEY key, DWORD index, LPSTR name, LPDWORD size,
                                         PFILETIME written) {
        if (++calls == 5) SetEvent(stop.get());
        return ScopedEnumeration::Real(key, index, name, size, written);
    });

    Schedule schedule;
    EXPECT_EQ(0, schedule.Build(kNow, stop.get()));
    EXPECT_EQ(0, schedule.GetCount());
    EXPECT_EQ(5, calls) << "the walk went on after the stop";

    ResetEvent(stop.get());
    ASSERT_EQ(1, schedule.Build(kNow, stop.get()));
    ASSERT_EQ(40, schedule.GetCount());
    for (int i = 0; i < 40; ++i) WriteStoredEvent(std::to_string(i).c_str(), Due(900 + i));
    // The refresh's walk looks every 64 steps; at the latest the stop is seen before the
    // first changed event is read.
    calls = 0;
    int changed = 0;
    EXPECT_EQ(0, schedule.Refresh(kNow, stop.get(), &changed));
    EXPECT_EQ(0, changed);
    EXPECT_LE(calls, 41);
    EXPECT_EQ(40, schedule.GetCount());
    EXPECT_EQ(100, schedule.GetEvent(0)->nextrun().GetTime()) << "a stopped refresh changed it";
}

// An index whose name cannot be read is skipped: the events after it are still read, and
// still count as taken numbers. A key that fails at every index ends the walk after a run of
// failures instead of never.
TEST(ScheduleWalk, IndexesThatFailAreSkippedAndARunOfFailuresEndsTheWalk) {
    for (const char* key : {"0", "1", "2", "3"}) WriteStoredEvent(key, Due(100));
    const LONG failures[] = {ERROR_ACCESS_DENIED, ERROR_MORE_DATA, ERROR_KEY_DELETED};
    for (LONG failure : failures) {
        SCOPED_TRACE(failure);
        // The key "1" cannot be read.
        ScopedEnumeration unreadableOne([&](HKEY key, DWORD index, LPSTR name, LPDWORD size,
                                            PFILETIME written) {
            const LONG rc = ScopedEnumeration::Real(key, index, name, size, written);
            return rc == ERROR_SUCCESS && std::strcmp(name, "1") == 0 ? failure : rc;
        });
        Schedule schedule;
        ASSERT_EQ(1, schedule.Build(kNow, nullptr));
        std::vector<int> numbers = Numbers(schedule);
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ((std::vector<int>{0, 2, 3}), numbers);

        // A new event starting at 2 must not take 2 or 3, which follow the failing index.
        ScheduleEvent fresh(2);
        ASSERT_EQ(1, fresh.Write("Scheduler", 0));
        EXPECT_EQ(4, fresh.uniqueID());
        schedtest::DeleteKey("4");
    }

    // From index 2 on every call fails, and the end of the list never comes.
    int calls = 0;
    ScopedEnumeration failingForEver([&](HKEY key, DWORD index, LPSTR name, LPDWORD size,
                                         PFILETIME written) {
        ++calls;
        if (index >= 2) return static_cast<LONG>(ERROR_KEY_DELETED);
        return ScopedEnumeration::Real(key, index, name, size, written);
    });
    Schedule schedule;
    ASSERT_EQ(1, schedule.Build(kNow, nullptr));
    EXPECT_EQ(2, schedule.GetCount());
    EXPECT_EQ(2 + SubkeyWalk::kLongestFailingRun, calls);
}

}  // namespace
