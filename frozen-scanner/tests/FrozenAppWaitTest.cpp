// The pauses between scans on a fake clock: "Scan Interval" read before every pause, sleeps
// of any length carried out in full, a change of the key waking the sleep, and the pause
// when the key cannot be opened.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "AlarmKey.h"
#include "FakeScanPlatform.h"
#include "FrozenApp.h"
#include "ScanRun.h"

namespace {

std::vector<ULONGLONG> Lengths(const std::vector<FakeScanPlatform::Wait>& waits) {
    std::vector<ULONGLONG> lengths;
    for (const auto& w : waits) lengths.push_back(w.endMs - w.startMs);
    return lengths;
}

TEST(FrozenAppWait, ScanIntervalDecidesWhetherAndHowLongTheScannerSleeps) {
    struct Row {
        const char* name;
        bool stored;
        std::string bytes;  // "Scan Interval" as stored (REG_BINARY; the type is not tested)
        size_t scans;       // "Scan Interval" is deleted at the start of this scan
        ULONGLONG sleepMs;  // the length of each of the scans - 1 sleeps
    };
    auto le32 = [](std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const Row rows[] = {
        {"missing: one scan", false, "", 1, 0},
        {"-1: one scan", true, le32(-1), 1, 0},
        {"INT_MIN: one scan", true, le32(INT_MIN), 1, 0},
        {"8 bytes cannot be read: one scan", true, std::string(8, '\0'), 1, 0},
        {"0: scans follow each other without a pause", true, le32(0), 6, 0},
        {"1 second", true, le32(1), 3, 1000},
        {"60 seconds", true, le32(60), 3, 60000},
        {"4,294,967 s: the most a 32-bit millisecond count holds", true, le32(4294967), 2,
         4294967000ULL},
        {"4,294,968 s: in full, not 704 ms", true, le32(4294968), 2, 4294968000ULL},
        {"INT_MAX seconds, in full", true, le32(INT_MAX), 2, 2147483647000ULL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearSettings();
        if (row.stored) scantest::SetBinary("Scan Interval", row.bytes);
        ScanRun run;
        run.platform.windows = {FakeScanPlatform::MakeWindow(0, FakeScanPlatform::kAnswers)};
        run.platform.beforeScan = [&](size_t scan) {
            if (scan == row.scans && row.scans > 1) scantest::DeleteScanInterval();
        };
        const ULONGLONG start = run.platform.fakeNow;
        FrozenApp& app = run.Start();

        EXPECT_EQ(0, app.scanning());
        EXPECT_EQ(row.scans, run.platform.scanTimes.size());
        EXPECT_EQ(std::vector<ULONGLONG>(row.scans - 1, row.sleepMs), Lengths(run.platform.waits));
        EXPECT_EQ((row.scans - 1) * row.sleepMs, run.platform.fakeNow - start);
        for (const auto& w : run.platform.waits) EXPECT_FALSE(w.woken);
    }
}

TEST(FrozenAppWait, IntervalIsReadAgainBeforeEveryPause) {
    scantest::SetScanInterval(60);
    ScanRun run;
    run.platform.beforeScan = [&](size_t scan) {
        if (scan == 2) scantest::SetScanInterval(120);
        if (scan == 3) scantest::SetScanInterval(0);
        if (scan == 4) scantest::DeleteScanInterval();
    };
    run.Start();
    EXPECT_EQ((std::vector<ULONGLONG>{60000, 120000, 0}), Lengths(run.platform.waits));
}

// The sleep of 3,600 s is 4 s old when the host changes the key.
TEST(FrozenAppWait, ChangeOfTheKeyWakesTheSleepAndTheIntervalIsReadAgain) {
    enum Change { kSet, kDelete, kOtherValue };
    struct Row {
        const char* name;
        Change change;
        std::int32_t interval;
        bool endsAfterNextScan;  // the scanner ends after scan 2 by itself
        ULONGLONG scan2AtMs;     // scan 2, counted from the start of the sleep
    };
    const Row rows[] = {
        {"set to -1: the next scan at once, then the end", kSet, -1, true, 4000},
        {"deleted: the next scan at once, then the end", kDelete, 0, true, 4000},
        {"set to 10 s: sleeps to 10 s after its start", kSet, 10, false, 10000},
        {"set to 2 s, already past: the next scan at once", kSet, 2, false, 4000},
        {"set to 4 s, just reached: the next scan at once", kSet, 4, false, 4000},
        {"set to 7,200 s: sleeps the longer interval", kSet, 7200, false, 7200000},
        {"another value changed: sleeps on to the same end", kOtherValue, 0, false, 3600000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearSettings();
        scantest::SetScanInterval(3600);
        ScanRun run;
        run.platform.changeDelayMs = 4000;
        run.platform.duringWait = [&](size_t wait) {
            if (wait != 1) return false;
            if (row.change == kSet) scantest::SetScanInterval(row.interval);
            if (row.change == kDelete) scantest::DeleteScanInterval();
            if (row.change == kOtherValue) scantest::SetProblem("changed");
            return true;
        };
        run.platform.beforeScan = [&](size_t scan) {
            if (scan == 2 && !row.endsAfterNextScan) scantest::DeleteScanInterval();
        };
        FrozenApp& app = run.Start();

        EXPECT_EQ(0, app.scanning());
        ASSERT_EQ(2u, run.platform.scanTimes.size());
        EXPECT_EQ(row.scan2AtMs, run.platform.scanTimes[1] - run.platform.scanTimes[0]);
        ASSERT_FALSE(run.platform.waits.empty());
        EXPECT_TRUE(run.platform.waits[0].watched);
        EXPECT_TRUE(run.platform.waits[0].woken);
        EXPECT_EQ(3600000u, run.platform.waits[0].deadlineMs - run.platform.waits[0].startMs);
    }
}

TEST(FrozenAppWait, UnopenableKeyPausesInsteadOfScanningWithoutPause) {
    scantest::MakeAlarmKeyUnopenable();
    ScanRun run;
    run.platform.windows = {FakeScanPlatform::MakeWindow(0, FakeScanPlatform::kTimesOut)};
    // During the third pause the key becomes openable again (and holds no interval).
    run.platform.duringWait = [&](size_t wait) {
        if (wait == 3) ClearSettings();
        return false;
    };
    // A scanner that did not pause would not touch the clock at all: the platform's spin
    // guard ends it, and a scanner that neither pauses nor ends is caught here.
    std::future<int> frozenFound = std::async(std::launch::async, [&] {
        // The platform belongs to the thread: put it in place on the scanner's own.
        ScopedScanPlatform faking(run.platform);
        FrozenApp app;
        return app.frozenFound();
    });
    ASSERT_EQ(std::future_status::ready, frozenFound.wait_for(std::chrono::seconds(30)))
        << "the scanner neither paused nor ended";
    EXPECT_EQ(1, frozenFound.get());
    EXPECT_EQ(4u, run.platform.scanTimes.size());
    EXPECT_EQ(std::vector<ULONGLONG>(3, FrozenApp::kUnopenedKeyPause * 1000ULL),
              Lengths(run.platform.waits));
    for (const auto& w : run.platform.waits) EXPECT_FALSE(w.watched);
    EXPECT_TRUE(run.seen.empty());  // no key, no "Problem", nothing handed over
}

}  // namespace
