// One scan on a fake desktop: which windows are tested and how, when a window counts as
// frozen, where the walk stops, and what is handed over.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "AlarmKey.h"
#include "FakeScanPlatform.h"
#include "FrozenApp.h"
#include "ScanRun.h"

namespace {

using Window = FakeScanPlatform::Window;
using Reply = ScanPlatform::Reply;

const char kProblemText[] = "Application is not responding";

// Passing only the index gives each window its place in the fake desktop; the reply given here is
// the one to the first test.
Window Answering(int index) { return FakeScanPlatform::MakeWindow(index, FakeScanPlatform::kAnswers); }
// The reply to the second test is left to MakeWindow's default. The tests below rely on such a
// window failing both tests, because a single timeout does not make a window frozen.
Window Frozen(int index) { return FakeScanPlatform::MakeWindow(index, FakeScanPlatform::kTimesOut); }

// The windows tested in one walk, in order, each with the flags of its test.
std::vector<std::pair<HWND, UINT>> Tests(const std::vector<FakeScanPlatform::Sent>& sent) {
    std::vector<std::pair<HWND, UINT>> tests;
    // The timeout is left out of the pair, so a test that cares about it reads sent[i].timeoutMs
    // itself.
    for (const auto& s : sent) tests.emplace_back(s.window, s.flags);
    return tests;
}

TEST(FrozenAppScan, AllWindowsAnswerTheFirstTestNothingIsHandedOver) {
    // With a text stored, an empty run.seen proves that no window counted as frozen, not that
    // there was nothing to hand over.
    scantest::SetProblem(kProblemText);
    ScanRun run;
    run.platform.windows = {Answering(0), Answering(1), Answering(2)};
    FrozenApp& app = run.Start();

    EXPECT_EQ(1u, run.platform.scanTimes.size());  // no "Scan Interval": one scan
    EXPECT_EQ(0, app.frozenFound());
    EXPECT_EQ(0, app.scanning());
    EXPECT_TRUE(run.seen.empty());
    ASSERT_EQ(3u, run.platform.sent.size());  // one test each: none is sent the second
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(run.platform.windows[i].handle, run.platform.sent[i].window);
        // SMTO_ABORTIFHUNG lets the send give up before its 4,000 ms are over when the system
        // already regards the receiving thread as hung.
        EXPECT_EQ(static_cast<UINT>(SMTO_ABORTIFHUNG), run.platform.sent[i].flags);
        EXPECT_EQ(4000u, run.platform.sent[i].timeoutMs);
    }
    // The scan's own result, from a second run of the same scanner.
    EXPECT_EQ(1, app.scanning(1));
    // The constructor left the flag at 0, and a scan started with 0 returns at once, so the flag
    // had to be set first. With "Scan Interval" still missing, this run also ends after one scan
    // and clears the flag again.
    EXPECT_EQ(1, app.ScanSystemForFrozenApp());
    EXPECT_EQ(0, app.scanning());
}

TEST(FrozenAppScan, WindowThatAnswersThePatientTestIsNotFrozen) {
    scantest::SetProblem(kProblemText);
    ScanRun run;
    // Times out on the first test and answers the second, as a program does that is busy but
    // alive.
    const Window slow = FakeScanPlatform::MakeWindow(1, FakeScanPlatform::kTimesOut,
                                                     FakeScanPlatform::kAnswers);
    run.platform.windows = {Answering(0), slow, Answering(2)};
    FrozenApp& app = run.Start();

    const auto& w = run.platform.windows;
    // Only window 1 gets a second test, and it comes directly after its first, before the walk
    // moves on to window 2. That makes four sends for three windows.
    EXPECT_EQ((std::vector<std::pair<HWND, UINT>>{{w[0].handle, SMTO_ABORTIFHUNG},
                                                  {w[1].handle, SMTO_ABORTIFHUNG},
                                                  {w[1].handle, SMTO_NORMAL},
                                                  {w[2].handle, SMTO_ABORTIFHUNG}}),
              Tests(run.platform.sent));
    // sent[2] is the second test of window 1. It waits 30,000 ms instead of 4,000 and goes out as
    // SMTO_NORMAL, so a thread that looks hung still gets the full time to reply.
    EXPECT_EQ(30000u, run.platform.sent[2].timeoutMs);
    EXPECT_EQ(0, app.frozenFound());
    EXPECT_TRUE(run.seen.empty());
}

TEST(FrozenAppScan, WalkStopsAtTheFirstFrozenWindowAndHandsOverOnceInThatPass) {
    // EnumWindows reports FALSE when the callback stopped the walk; either report is a walk
    // that was made.
    for (const BOOL stoppedWalkResult : {FALSE, TRUE}) {
        SCOPED_TRACE(stoppedWalkResult);
        // Settings live in the registry and outlast a ScanRun, so each round of the loop has to
        // start by removing those of the round before.
        ClearSettings();
        scantest::SetProblem(kProblemText);
        ScanRun run;
        run.platform.stoppedWalkResult = stoppedWalkResult;
        run.platform.windows = {Answering(0), Frozen(1), Frozen(2), Answering(3)};
        FrozenApp& app = run.Start();

        const auto& w = run.platform.windows;
        // Windows 2 and 3 do not appear at all: the walk ended at window 1, although window 2 is
        // frozen too.
        EXPECT_EQ((std::vector<std::pair<HWND, UINT>>{{w[0].handle, SMTO_ABORTIFHUNG},
                                                      {w[1].handle, SMTO_ABORTIFHUNG},
                                                      {w[1].handle, SMTO_NORMAL}}),
                  Tests(run.platform.sent));
        EXPECT_EQ(1, app.frozenFound());
        ASSERT_EQ(1u, run.seen.size());
        EXPECT_EQ(kProblemText, run.seen[0].statement);
        EXPECT_EQ(PROBLEMPRIORITY_NORMAL, run.seen[0].priority);
        EXPECT_EQ(0, run.seen[0].hadNotifier);
        EXPECT_EQ(GetCurrentThreadId(), run.seen[0].threadId);  // synchronous, on the scanner's thread
        EXPECT_EQ(1u, run.seen[0].scan);
        EXPECT_EQ(0u, run.seen[0].waitsBefore);  // in the same pass, before any wait

        run.seen.clear();
        // Both records are emptied so that the count below covers only the second run, which must
        // hand over once more for the same window.
        run.platform.sent.clear();
        app.scanning(1);
        EXPECT_EQ(1, app.ScanSystemForFrozenApp());
        EXPECT_EQ(1u, run.seen.size());
    }
}

// A send that fails counts as a timeout if it reports the timeout error or no error at all. A
// window that is gone, refuses access or fails in another way is passed over, at either test.
TEST(FrozenAppScan, OnlyATimeoutMeansTheWindowDoesNotAnswer) {
    struct Row {
        const char* name;
        Reply first;
        Reply second;
        // False where the first reply already settles the matter. Those rows still carry a timeout
        // as second reply, so a second test sent by mistake would make the window count as frozen
        // and fail the row.
        bool secondSent;
        bool frozen;
    };
    const Reply timeout = FakeScanPlatform::kTimesOut;
    const Reply answers = FakeScanPlatform::kAnswers;
    const Row rows[] = {
        {"both tests time out", timeout, timeout, true, true},
        {"both time out without an error (older systems)", FakeScanPlatform::kSilentTimeout,
         FakeScanPlatform::kSilentTimeout, true, true},
        {"answers the first", answers, timeout, false, false},
        {"destroyed before the first test", FakeScanPlatform::kGone, timeout, false, false},
        {"access refused at the first test", FakeScanPlatform::kDenied, timeout, false, false},
        {"times out, then answers", timeout, answers, true, false},
        {"times out, then destroyed before the second test", timeout, FakeScanPlatform::kGone,
         true, false},
        {"times out, then access refused", timeout, FakeScanPlatform::kDenied, true, false},
        {"fails with another error", {FALSE, ERROR_NOT_ENOUGH_MEMORY}, timeout, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearSettings();
        scantest::SetProblem(kProblemText);
        ScanRun run;
        const Window tested = FakeScanPlatform::MakeWindow(0, row.first, row.second);
        // Shows whether the walk went on: it is tested once if the first window is not frozen and
        // not at all if it is.
        const Window after = Answering(1);
        run.platform.windows = {tested, after};
        FrozenApp& app = run.Start();

        // For "times out, then answers" this gives two sends to the tested window, one to the
        // window after it, frozenFound 0 and no hand-over; for "both tests time out" it gives two,
        // none, 1 and one.
        EXPECT_EQ(row.secondSent ? 2u : 1u, run.platform.SentTo(tested.handle).size());
        EXPECT_EQ(row.frozen ? 0u : 1u, run.platform.SentTo(after.handle).size());
        EXPECT_EQ(row.frozen ? 1 : 0, app.frozenFound());
        EXPECT_EQ(row.frozen ? 1u : 0u, run.seen.size());
    }
}

TEST(FrozenAppScan, NullHandlesInTheWalkAreSkipped) {
    ScanRun run;
    // The null entry would time out on both tests, so sending to it would show up as a frozen
    // window as well as an extra send.
    run.platform.windows = {{nullptr, FakeScanPlatform::kTimesOut, FakeScanPlatform::kTimesOut},
                            Answering(1)};
    FrozenApp& app = run.Start();
    ASSERT_EQ(1u, run.platform.sent.size());
    EXPECT_EQ(run.platform.windows[1].handle, run.platform.sent[0].window);
    EXPECT_EQ(0, app.frozenFound());
}

TEST(FrozenAppScan, WalkThePlatformCannotMakeGivesZeroAndNoHandOver) {
    scantest::SetProblem(kProblemText);
    ScanRun run;
    run.platform.walkFails = true;
    // A frozen window is on the desktop, so a walk made in spite of the failure would leave sends
    // and a hand-over behind.
    run.platform.windows = {Frozen(0)};
    FrozenApp& app = run.Start();
    EXPECT_TRUE(run.platform.sent.empty());
    EXPECT_TRUE(run.seen.empty());
    // Without this the 0 below could come from the ended scanner returning at once. With the flag
    // set, it has to come from the failed walk.
    app.scanning(1);
    EXPECT_EQ(0, app.ScanSystemForFrozenApp());
    EXPECT_EQ(0, app.frozenFound());
}

TEST(FrozenAppScan, FrozenWindowIsReportedAtEveryScanUntilItAnswersAgain) {
    scantest::SetProblem(kProblemText);
    scantest::SetScanInterval(60);
    ScanRun run;
    // Scans 1 and 2: frozen; from scan 3 on it answers; "Scan Interval" goes before scan 4.
    run.platform.beforeScan = [&](size_t scan) {
        // The list is rebuilt before every walk, which lets window 1 recover between scans 2 and 3
        // while the scanner keeps running.
        run.platform.windows = {Answering(0), scan <= 2 ? Frozen(1) : Answering(1), Answering(2)};
        // The interval is read after the scan, so scan 4 is still made in full and is the last.
        if (scan == 4) scantest::DeleteScanInterval();
    };
    FrozenApp& app = run.Start();

    EXPECT_EQ(4u, run.platform.scanTimes.size());
    EXPECT_EQ((std::vector<size_t>{1, 2}), run.HandOverScans());
    for (const auto& s : run.seen) EXPECT_EQ(kProblemText, s.statement);
    // One test for window 0 and two for window 1; window 2 is not reached.
    EXPECT_EQ(3u, run.platform.SentInScan(1).size());  // stopped at the frozen window
    EXPECT_EQ(3u, run.platform.SentInScan(2).size());
    EXPECT_EQ(3u, run.platform.SentInScan(3).size());  // all three, one test each
    EXPECT_EQ(0, app.frozenFound());                   // the last scan found nothing
}

// "Problem" is read into 260 bytes. Every row has a frozen window in each of two scans.
TEST(FrozenAppScan, ProblemIsHandedOverOnlyWhenItFitsAndScanningGoesOn) {
    enum Outcome { kHandedOver, kNothing };
    struct Row {
        const char* name;
        bool stored;
        // Stored exactly as given, so a row that wants a terminating zero has to include it in the
        // bytes.
        std::string bytes;
        DWORD type;
        Outcome outcome;
        std::string statement;
    };
    const std::string x259(259, 'x');
    const std::string y260(260, 'y');
    // The limit counts the zero: 259 + 1 = 260 bytes fit, 260 + 1 = 261 do not. An empty text is
    // still handed over, as an empty statement, whereas a missing value hands over nothing.
    const Row rows[] = {
        {"a short text", true, std::string("Disk is full", 13), REG_SZ, kHandedOver, "Disk is full"},
        {"259 characters and the zero: 260 bytes", true, x259 + '\0', REG_SZ, kHandedOver, x259},
        {"260 bytes without a zero: never read past them", true, y260, REG_BINARY, kHandedOver, y260},
        {"260 characters and the zero: 261 bytes", true, y260 + '\0', REG_SZ, kNothing, ""},
        {"1,000 characters", true, std::string(1000, 'z') + '\0', REG_SZ, kNothing, ""},
        {"an empty text", true, std::string(1, '\0'), REG_SZ, kHandedOver, ""},
        {"missing", false, "", REG_SZ, kNothing, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearSettings();
        if (row.stored) scantest::SetProblemBytes(row.bytes, row.type);
        scantest::SetScanInterval(60);
        ScanRun run;
        run.platform.windows = {Frozen(0)};
        run.platform.beforeScan = [&](size_t scan) {
            if (scan == 2) scantest::DeleteScanInterval();
        };
        FrozenApp& app = run.Start();

        // Two scans show that a text that is too long or missing costs only the hand-over, not the
        // scans that follow.
        EXPECT_EQ(2u, run.platform.scanTimes.size()) << "the scanner did not go on";
        EXPECT_EQ(1, app.frozenFound());
        if (row.outcome == kHandedOver) {
            EXPECT_EQ((std::vector<size_t>{1, 2}), run.HandOverScans());
            for (const auto& s : run.seen) EXPECT_EQ(row.statement, s.statement);
        } else {
            EXPECT_TRUE(run.seen.empty());
        }
    }
}

// 260 bytes of REG_SZ without a zero: some registries hand them over as they are (then the
// 260 characters are the statement), others count a terminating zero they add and report 261
// bytes (then the text does not fit and nothing goes). Never more than the 260 characters.
TEST(FrozenAppScan, StringOf260BytesWithoutZeroIsNeverReadPastItsEnd) {
    const std::string y260(260, 'y');
    scantest::SetProblemBytes(y260, REG_SZ);
    ScanRun run;
    run.platform.windows = {Frozen(0)};
    run.Start();
    // With no "Scan Interval" there is one scan, hence one hand-over at most. None is accepted
    // too, as the registry may report 261 bytes.
    ASSERT_LE(run.seen.size(), 1u);
    if (!run.seen.empty()) {
        EXPECT_EQ(y260, run.seen[0].statement);
    }
}

TEST(FrozenAppScan, ExceptionWhileTestingAWindowSkipsItAndTheWalkGoesOn) {
    ScanRun run;
    run.platform.windows = {Answering(0), Answering(1)};
    run.platform.beforeSend = [&](HWND window, UINT) {
        // Thrown before the send is recorded, so window 0 leaves no entry in sent and window 1 is
        // the only one there.
        if (window == run.platform.windows[0].handle) throw std::runtime_error("test of window 0");
    };
    FrozenApp& app = run.Start();
    ASSERT_EQ(1u, run.platform.sent.size());
    EXPECT_EQ(run.platform.windows[1].handle, run.platform.sent[0].window);
    EXPECT_EQ(0, app.frozenFound());
}

TEST(FrozenAppScan, ExceptionOutsideTheWalkEndsTheScannerWithZero) {
    // Needed for a second scan to take place at all; the first one passes undisturbed.
    scantest::SetScanInterval(60);
    ScanRun run;
    run.platform.windows = {Answering(0)};
    run.platform.beforeScan = [](size_t scan) {
        if (scan == 2) throw std::runtime_error("walk 2");
    };
    FrozenApp& app = run.Start();  // returns: nothing escapes the constructor
    EXPECT_EQ(2u, run.platform.scanTimes.size());
    EXPECT_EQ(0, app.scanning());
    app.scanning(1);
    run.platform.beforeScan = [](size_t) { throw std::runtime_error("every walk"); };
    // "Scan Interval" is still 60 here, so it is the exception that ends the scanner and clears
    // the flag, not a missing interval.
    EXPECT_EQ(0, app.ScanSystemForFrozenApp());
    EXPECT_EQ(0, app.scanning());
}

TEST(FrozenAppObject, CopyTakesTheScanningFlagAndDoesNotScanAssignmentChangesNothing) {
    ScanRun run;
    run.platform.windows = {Frozen(0)};
    FrozenApp& ended = run.Start();
    ASSERT_EQ(1u, run.platform.scanTimes.size());
    ASSERT_EQ(1, ended.frozenFound());

    FrozenApp stillEnded(ended);
    EXPECT_EQ(0, stillEnded.scanning());
    // The count is not copied: the original holds 1 and the copy starts at 0.
    EXPECT_EQ(0, stillEnded.frozenFound());
    EXPECT_EQ(0, stillEnded.ScanSystemForFrozenApp());  // ended: returns at once

    ended.scanning(1);
    FrozenApp going(ended);
    EXPECT_EQ(1, going.scanning());
    EXPECT_EQ(0, going.frozenFound());
    EXPECT_EQ(1u, run.platform.scanTimes.size());  // neither copy scanned

    // Assigned in both directions, 1 onto 0 and then 0 onto 1, so that a flag copied either way
    // would be noticed. The scan below also needs going to have kept its 1.
    stillEnded = going;
    EXPECT_EQ(0, stillEnded.scanning());
    going = stillEnded;
    EXPECT_EQ(1, going.scanning());

    // The copy scans on its thread's platform (the run's).
    EXPECT_EQ(1, going.ScanSystemForFrozenApp());
    // One walk from the constructor in Start() and one from the copy.
    EXPECT_EQ(2u, run.platform.scanTimes.size());
    EXPECT_EQ(1, going.frozenFound());
}

}  // namespace
