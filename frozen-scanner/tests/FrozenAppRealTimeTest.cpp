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

    EXPECT_EQ(1, app.frozenFound());
    EXPECT_EQ(0, app.scanning());
    ASSERT_FALSE(run.platform.sent.empty());
    const auto& last = run.platform.sent.back();
    EXPECT_EQ(frozen, last.window) << "the walk stopped at " << Describe(last.window);
    // The two tests of the frozen window: both timed out, the second after its full 30 s.
    const auto tests = run.platform.SentTo(frozen);
    ASSERT_EQ(2u, tests.size());
    EXPECT_EQ(static_cast<UINT>(SMTO_ABORTIFHUNG), tests[0].flags);
    EXPECT_EQ(4000u, tests[0].timeoutMs);
    EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), tests[0].reply.error);
    EXPECT_LE(tests[0].endMs - tests[0].startMs, 4000u + 1000u);
    EXPECT_EQ(static_cast<UINT>(SMTO_NORMAL), tests[1].flags);
    EXPECT_EQ(30000u, tests[1].timeoutMs);
    EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), tests[1].reply.error);
    EXPECT_GE(tests[1].endMs - tests[1].startMs, 29900u);
    EXPECT_GE(elapsed, 29900u);
    EXPECT_LT(elapsed, 40000u) << "found only after the window answered again";

    ASSERT_EQ(1u, run.seen.size());
    EXPECT_EQ(kProblemText, run.seen[0].statement);
    EXPECT_EQ(PROBLEMPRIORITY_NORMAL, run.seen[0].priority);
    EXPECT_EQ(0, run.seen[0].hadNotifier);
    EXPECT_EQ(GetCurrentThreadId(), run.seen[0].threadId);
    EXPECT_TRUE(run.platform.waits.empty());  // the hand-over came in the scan, before any wait
}

}  // namespace
