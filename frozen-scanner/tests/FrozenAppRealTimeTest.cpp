// The scanner end to end on the real desktop, with the real 4 s and 30 s message timeouts: an
// application in another process that stops pumping messages for 40 s is found and reported.
// This is the suite's one test that waits out the timeouts (about 34 s).
#include <gtest/gtest.h>

#include <string>

#include "AlarmKey.h"
#include "FrozenApp.h"
#include "ScanRun.h"
#include "TestWindowsProcess.h"
#include "scanner/SystemScanPlatform.h"

namespace {

const char kProblemText[] = "Application is not responding";

std::string Describe(HWND window) {
    char className[128] = {};
    GetClassNameA(window, className, sizeof className);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return std::string("class \"") + className + "\" of process " + std::to_string(pid);
}

TEST(FrozenAppRealTime, WindowFrozenForFortySecondsIsFoundAndReportedOnce) {
    scantest::SetProblem(kProblemText);  // no "Scan Interval": one scan, then the end
    TestWindowsProcess helper;
    std::string error;
    ASSERT_TRUE(helper.Start(1, &error)) << error;
    const HWND frozen = helper.windows().front();

    // Every part of the platform is the real one; the fake only records the message tests.
    ScanRun run(&SystemScanPlatform::Instance());
    run.platform.realWalk = true;
    run.platform.realSend = true;
    run.platform.realClock = true;
    ASSERT_TRUE(helper.Freeze(40000));
    const ULONGLONG start = GetTickCount64();
    FrozenApp& app = run.Start();
    const ULONGLONG elapsed = GetTickCount64() - start;

    EXPECT_EQ(app.frozenFound(), 1);
    EXPECT_EQ(app.scanning(), 0);
    ASSERT_FALSE(run.platform.sent.empty());
    const auto& last = run.platform.sent.back();
    EXPECT_EQ(last.window, frozen) << "the walk stopped at " << Describe(last.window);
    // The two tests of the frozen window: both timed out, the second after its full 30 s.
    const auto tests = run.platform.SentTo(frozen);
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[0].flags, static_cast<UINT>(SMTO_ABORTIFHUNG));
    EXPECT_EQ(tests[0].timeoutMs, 4000u);
    EXPECT_EQ(tests[0].reply.error, static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_LE(tests[0].endMs - tests[0].startMs, 4000u + 1000u);
    EXPECT_EQ(tests[1].flags, static_cast<UINT>(SMTO_NORMAL));
    EXPECT_EQ(tests[1].timeoutMs, 30000u);
    EXPECT_EQ(tests[1].reply.error, static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_GE(tests[1].endMs - tests[1].startMs, 29900u);
    EXPECT_GE(elapsed, 29900u);
    EXPECT_LT(elapsed, 40000u) << "found only after the window answered again";

    ASSERT_EQ(run.seen.size(), 1u);
    EXPECT_EQ(run.seen[0].statement, kProblemText);
    EXPECT_EQ(run.seen[0].priority, PROBLEMPRIORITY_NORMAL);
    EXPECT_EQ(run.seen[0].hadNotifier, 0);
    EXPECT_EQ(run.seen[0].threadId, GetCurrentThreadId());
    EXPECT_TRUE(run.platform.waits.empty());  // the hand-over came in the scan, before any wait
}

}  // namespace
