// The real platform: its wait steps, its waits on the clock and on a change event, and its
// message test against real windows of another process. The waits here are short (well
// under a second each); no test here waits for a message timeout.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>

#include "AlarmKey.h"
#include "FakeScanPlatform.h"
#include "FrozenApp.h"
#include "ScanRun.h"
#include "TestWindowsProcess.h"
#include "mendwell/UniqueHandle.h"
#include "scanner/SystemScanPlatform.h"

namespace {

const ULONGLONG kSlackMs = 1000;  // how late a wake-up may come on a loaded machine

TEST(SystemScanPlatform, WaitStepsNeverComeNearInfinite) {
    const struct {
        ULONGLONG remainingMs;
        DWORD stepMs;
    } rows[] = {
        {0, 0},
        {1, 1},
        {60000, 60000},
        {0x7FFFFFFEULL, 0x7FFFFFFE},
        {0x7FFFFFFFULL, 0x7FFFFFFF},
        {0x80000000ULL, 0x7FFFFFFF},
        {4294967000ULL, 0x7FFFFFFF},  // 4,294,967 s
        {4294967295ULL, 0x7FFFFFFF},  // would be INFINITE
        {4294968000ULL, 0x7FFFFFFF},  // 4,294,968 s: 704 ms if cut to 32 bits
        {2147483647000ULL, 0x7FFFFFFF},
        {ULLONG_MAX, 0x7FFFFFFF},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.remainingMs);
        EXPECT_EQ(row.stepMs, SystemScanPlatform::StepMs(row.remainingMs));
    }
}

TEST(SystemScanPlatform, WaitEndsAtItsDeadlineOrWhenTheChangeIsSignalled) {
    SystemScanPlatform& platform = SystemScanPlatform::Instance();
    mendwell::UniqueHandle change(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    ASSERT_TRUE(change);

    ULONGLONG start = platform.NowMs();
    EXPECT_FALSE(platform.WaitUntil(start - 1, change.get())) << "a passed deadline";
    EXPECT_LT(platform.NowMs() - start, 100u);

    start = platform.NowMs();
    EXPECT_FALSE(platform.WaitUntil(start + 200, change.get())) << "no change";
    EXPECT_GE(platform.NowMs(), start + 200);
    EXPECT_LT(platform.NowMs(), start + 200 + kSlackMs);

    start = platform.NowMs();
    EXPECT_FALSE(platform.WaitUntil(start + 200, nullptr)) << "no event";
    EXPECT_GE(platform.NowMs(), start + 200);

    SetEvent(change.get());
    start = platform.NowMs();
    EXPECT_TRUE(platform.WaitUntil(start + 3600000, change.get())) << "already signalled";
    EXPECT_LT(platform.NowMs() - start, kSlackMs);

    start = platform.NowMs();
    std::thread signaller([&] {
        Sleep(150);
        SetEvent(change.get());
    });
    EXPECT_TRUE(platform.WaitUntil(start + 3600000, change.get())) << "signalled while waiting";
    signaller.join();
    EXPECT_GE(platform.NowMs() - start, 100u);
    EXPECT_LT(platform.NowMs() - start, 150 + kSlackMs);
}

TEST(SystemScanPlatform, WaitOnAHandleThatCannotBeWaitedOnSleepsToTheDeadline) {
    SystemScanPlatform& platform = SystemScanPlatform::Instance();
    HANDLE closed = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(nullptr, closed);
    CloseHandle(closed);
    const ULONGLONG start = platform.NowMs();
    EXPECT_FALSE(platform.WaitUntil(start + 200, closed));
    EXPECT_GE(platform.NowMs(), start + 200);
}

// The scanner on the real clock, with an empty fake desktop: a host ends a scanner that sleeps
// an hour by setting "Scan Interval" to -1, and it ends after one more scan, at once.
TEST(SystemScanPlatform, HostEndsAnHourLongSleepAtOnce) {
    scantest::SetScanInterval(3600);
    ScanRun run(&SystemScanPlatform::Instance());
    run.platform.realClock = true;
    const ULONGLONG start = GetTickCount64();
    std::thread host([] {
        Sleep(300);
        scantest::SetScanInterval(-1);
    });
    FrozenApp& app = run.Start();
    const ULONGLONG elapsed = GetTickCount64() - start;
    host.join();
    EXPECT_EQ(0, app.scanning());
    EXPECT_EQ(2u, run.platform.scanTimes.size());
    ASSERT_EQ(1u, run.platform.waits.size());
    EXPECT_TRUE(run.platform.waits[0].woken);
    EXPECT_GE(elapsed, 250u);
    EXPECT_LT(elapsed, 300 + kSlackMs);
}

class RealWindows : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(helper.Start(2, &error)) << error;
    }
    TestWindowsProcess helper;
};

TEST_F(RealWindows, ResponsiveWindowOfAnotherProcessAnswersTheFirstTest) {
    for (HWND window : helper.windows()) {
        const ScanPlatform::Reply reply =
            SystemScanPlatform::Instance().SendNullMessage(window, SMTO_ABORTIFHUNG, 4000);
        EXPECT_TRUE(reply.answered);
        EXPECT_EQ(0u, reply.error);
    }
}

TEST_F(RealWindows, DestroyedWindowFailsAtOnceWithoutATimeout) {
    const HWND window = helper.windows().front();
    ASSERT_TRUE(helper.Destroy(window));
    const ULONGLONG start = GetTickCount64();
    const ScanPlatform::Reply reply =
        SystemScanPlatform::Instance().SendNullMessage(window, SMTO_NORMAL, 30000);
    EXPECT_LT(GetTickCount64() - start, kSlackMs);
    EXPECT_FALSE(reply.answered);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), reply.error);
}

// The real walk and the real message tests, with the helper's first window destroyed between
// the walk's listing of it and its test: it is not frozen, nothing is handed over, and the
// walk goes on to the helper's other window. (The walk passes on only the helper process's
// windows, so that other programs on the desktop cannot change the outcome.)
TEST_F(RealWindows, WindowDestroyedWhileBeingTestedIsNotFrozen) {
    scantest::SetProblem("Application is not responding");
    ScanRun run(&SystemScanPlatform::Instance());
    run.platform.realWalk = true;
    run.platform.realSend = true;
    run.platform.walkProcess = helper.pid();
    const HWND doomed = helper.windows().front();
    run.platform.beforeSend = [&](HWND window, UINT) {
        if (window == doomed) {
            EXPECT_TRUE(helper.Destroy(window));
        }
    };
    const ULONGLONG start = GetTickCount64();
    FrozenApp& app = run.Start();
    EXPECT_LT(GetTickCount64() - start, 3 * kSlackMs) << "a message test waited out its time";

    EXPECT_EQ(0, app.frozenFound());
    EXPECT_TRUE(run.seen.empty());
    const auto doomedTests = run.platform.SentTo(doomed);
    ASSERT_EQ(1u, doomedTests.size());  // no second test after a failure that is no timeout
    EXPECT_FALSE(doomedTests[0].reply.answered);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), doomedTests[0].reply.error);
    const auto otherTests = run.platform.SentTo(helper.windows().back());
    ASSERT_EQ(1u, otherTests.size());
    EXPECT_TRUE(otherTests[0].reply.answered);
}

}  // namespace
