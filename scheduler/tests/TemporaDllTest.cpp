// Tempora.dll as a host links it: through its exported classes, with the real Quillet.dll and
// the stand-in Remedian.dll beside it, on the wall clock.
#include <gtest/gtest.h>

#include <string>

#include "HandOverRecorder.h"
#include "Scheduler.h"
#include "SchedulerKeys.h"

namespace {

TEST(TemporaDll, EngineHandsAnOverdueEventToRemedianAndWritesItBack) {
    const std::uint32_t now = static_cast<std::uint32_t>(CTime::GetCurrentTime().GetTime());
    schedtest::WriteStoredEvent(
        "3", {"nightly", now - 3600, now - 90000, "Registry is fragmented", 86400, 0});
    ScheduleEvent event(3);
    ASSERT_EQ(event.Read("Scheduler"), 1);
    EXPECT_STREQ(event.problem(), "Registry is fragmented");

    Scheduler engine;
    HandOverRecorder recorder;
    // The next run is a day away: stop the engine in the hand-over, so the wait ends at once.
    recorder.onHandOver = [&](const HandOverRecorder::HandOver&) { engine.RequestStop(); };
    EXPECT_EQ(engine.InitScheduler(), 0);

    const auto handOvers = recorder.Snapshot();
    ASSERT_EQ(handOvers.size(), 1u);
    EXPECT_EQ(handOvers[0].statement, "Registry is fragmented");
    EXPECT_EQ(handOvers[0].priority, PROBLEMPRIORITY_NORMAL);
    EXPECT_EQ(handOvers[0].hadNotifier, 0);
    EXPECT_EQ(handOvers[0].threadId, GetCurrentThreadId());
    const std::uint32_t last = schedtest::StoredDate("3", "Last Schedule Date");
    EXPECT_GE(last, now);
    EXPECT_EQ(schedtest::StoredDate("3", "Next Schedule Date"), last + 86400);
}

}  // namespace
