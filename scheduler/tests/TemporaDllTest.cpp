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
    ASSERT_EQ(1, event.Read("Scheduler"));
    EXPECT_STREQ("Registry is fragmented", event.problem());

    Scheduler engine;
    HandOverRecorder recorder;
    // The next run is a day away: stop the engine in the hand-over, so the wait ends at once.
    recorder.onHandOver = [&](const HandOverRecorder::HandOver&) { engine.RequestStop(); };
    EXPECT_EQ(0, engine.InitScheduler());

    const auto handOvers = recorder.Snapshot();
    ASSERT_EQ(1u, handOvers.size());
    EXPECT_EQ("Registry is fragmented", handOvers[0].statement);
    EXPECT_EQ(PROBLEMPRIORITY_NORMAL, handOvers[0].priority);
    EXPECT_EQ(0, handOvers[0].hadNotifier);
    EXPECT_EQ(GetCurrentThreadId(), handOvers[0].threadId);
    const std::uint32_t last = schedtest::StoredDate("3", "Last Schedule Date");
    EXPECT_GE(last, now);
    EXPECT_EQ(last + 86400, schedtest::StoredDate("3", "Next Schedule Date"));
}

}  // namespace
