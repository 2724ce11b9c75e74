// The executive frame, driven through a test executive whose work routine each test chooses.
// Assertions run on the test's thread only; the work routines record what they saw.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "EndExecutiveException.h"
#include "Executive.h"
#include "afx/CSemaphore.h"
#include "afx/CSingleLock.h"
#include "LockProbes.h"
#include "executive/WorkerThreadStarter.h"

namespace {

const DWORD kPatienceMs = 10000;  // far beyond any wait a passing test makes

// Owns a manual-reset event.
class ManualEvent {
public:
    ManualEvent() : m_handle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ManualEvent(const ManualEvent&) = delete;
    ManualEvent& operator=(const ManualEvent&) = delete;
    ~ManualEvent() { CloseHandle(m_handle); }
    void Set() { SetEvent(m_handle); }
    bool IsSet() const { return WaitForSingleObject(m_handle, 0) == WAIT_OBJECT_0; }
    bool WaitSet(DWORD ms = kPatienceMs) const { return WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0; }
    HANDLE handle() const { return m_handle; }

private:
    HANDLE m_handle;
};

using lockprobes::Available;

// Waits until `condition` holds, at most kPatienceMs.
bool Eventually(const std::function<bool()>& condition) {
    return lockprobes::Eventually(condition, kPatienceMs);
}

// An executive whose work is a function set by the test. It records each run: how many ran,
// on which thread, and when a run's routine has returned.
class TestExecutive : public Executive {
public:
    std::function<void(TestExecutive&)> work;
    std::atomic<int> runs{0};
    std::atomic<int> finishedRuns{0};
    std::atomic<DWORD> workerThreadId{0};

    ~TestExecutive() override { StopBeforeDestruction(); }  // `work` belongs to this class

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    EXECUTIVETYPE STDMETHODCALLTYPE ExecutiveType() override { return EXECUTIVETYPE_SCHEDULER; }

    unsigned int DoWork() override {
        workerThreadId = GetCurrentThreadId();
        ++runs;
        struct Finished {
            std::atomic<int>& count;
            ~Finished() { ++count; }
        } finished{finishedRuns};
        if (work) work(*this);
        return 12345;  // not used by the frame
    }

    using Executive::CheckEndThread;
    using Executive::SignalOnStop;
};

// A work routine that ends only through CheckEndThread; `passedCheck` counts the checks that
// returned normally.
std::function<void(TestExecutive&)> CheckingLoop(std::atomic<int>& passedCheck) {
    return [&passedCheck](TestExecutive& self) {
        for (;;) {
            self.CheckEndThread();
            ++passedCheck;
            Sleep(1);
        }
    };
}

// A stop signal that sets `event` on each stop request and resets it before each new worker,
// as the scheduler engine's own signal does.
Executive::StopSignal SetOnStop(ManualEvent& event) {
    return {[](void* handle) { SetEvent(static_cast<HANDLE>(handle)); },
            [](void* handle) { ResetEvent(static_cast<HANDLE>(handle)); }, event.handle()};
}

// A work routine that ignores stop requests until `release` is set.
std::function<void(TestExecutive&)> WaitFor(ManualEvent& release) {
    return [&release](TestExecutive&) { release.WaitSet(INFINITE); };
}

// The host's side of one executive. Members come into being in the order they depend on one
// another and end in reverse: the semaphore before the host's lock that takes its units, both
// and the release event before the executive, whose destructor stops its worker. So the worker
// gives its unit back through a lock that still exists, and a work waiting on `release` is let
// go (the destructor sets it) before the executive waits for that work to end, also when a
// test failed half-way.
class ExecutiveTest : public ::testing::Test {
protected:
    ExecutiveTest() { HostSemaphore(1, 1); }
    ~ExecutiveTest() override { release.Set(); }

    // Replaces the host's semaphore (one unit of one by default) and its lock; only before the
    // first Start that names the lock.
    void HostSemaphore(LONG initialCount, LONG maximumCount) {
        m_lock.reset();
        m_semaphore.emplace(initialCount, maximumCount);
        m_lock.emplace(&*m_semaphore);
    }
    CSemaphore& semaphore() { return *m_semaphore; }
    CSingleLock& lock() { return *m_lock; }

    std::optional<CSemaphore> m_semaphore;
    std::optional<CSingleLock> m_lock;
    ManualEvent release;          // a work's release, or the stop signal it waits on
    std::atomic<int> passed{0};   // what a work counts: checks passed, steps done
    TestExecutive executive;
};

TEST_F(ExecutiveTest, StartRunsTheWorkOnAWorkerHoldingOneUnitOfTheHostsLock) {
    executive.work = WaitFor(release);

    ASSERT_EQ(1, executive.Start(&lock()));
    EXPECT_EQ(0, Available(semaphore())) << "the unit is taken before Start returns";
    ASSERT_TRUE(Eventually([&] { return executive.runs == 1; }));
    EXPECT_NE(GetCurrentThreadId(), executive.workerThreadId.load());

    // A second Start while the worker runs starts nothing and takes nothing.
    EXPECT_EQ(1, executive.Start(&lock()));
    release.Set();
    ASSERT_TRUE(Eventually([&] { return Available(semaphore()) == 1; }))
        << "the worker gives the unit back when the work ends";
    EXPECT_EQ(1, executive.Start(&lock())) << "finished but still recorded: nothing starts";
    EXPECT_EQ(1, executive.Stop());
    EXPECT_EQ(1, executive.runs.load());
    EXPECT_EQ(1, Available(semaphore()));
}

TEST_F(ExecutiveTest, SecondStartTakesNoSecondUnitOfACountingLock) {
    HostSemaphore(2, 2);
    executive.work = WaitFor(release);

    ASSERT_EQ(1, executive.Start(&lock()));
    ASSERT_EQ(1, executive.Start(&lock()));
    EXPECT_EQ(1, Available(semaphore()));
    release.Set();
    EXPECT_EQ(1, executive.Stop());
    EXPECT_EQ(2, Available(semaphore()));
    EXPECT_EQ(1, executive.runs.load());
}

// Two hosts' locks on semaphores of their own: the test keeps its own pieces, declared in the
// fixture's order, and leaves the fixture's executive unused.
TEST_F(ExecutiveTest, NullLockKeepsTheEarlierLockAndALaterLockGetsNoForeignUnit) {
    CSemaphore first(1, 1), second(1, 1);
    CSingleLock firstLock(&first), secondLock(&second);
    ManualEvent firstRelease;
    TestExecutive twoHosts;
    twoHosts.work = WaitFor(firstRelease);

    // A lock named while a worker runs replaces the stored one, but the running worker's unit
    // goes back to the lock it came from.
    ASSERT_EQ(1, twoHosts.Start(&firstLock));
    ASSERT_EQ(1, twoHosts.Start(&secondLock));
    firstRelease.Set();
    ASSERT_EQ(1, twoHosts.Stop());
    EXPECT_EQ(1, Available(first));
    EXPECT_EQ(1, Available(second));

    // A null lock keeps the stored one (now the second).
    ManualEvent releaseAgain;
    twoHosts.work = WaitFor(releaseAgain);
    ASSERT_EQ(1, twoHosts.Start(nullptr));
    EXPECT_EQ(0, Available(second));
    EXPECT_EQ(1, Available(first));
    releaseAgain.Set();
    ASSERT_EQ(1, twoHosts.Stop());
    EXPECT_EQ(1, Available(second));
    EXPECT_EQ(2, twoHosts.runs.load());
}

TEST_F(ExecutiveTest, CheckEndThreadEndsTheWorkAfterStopAndTheUnitGoesBack) {
    executive.work = CheckingLoop(passed);

    ASSERT_EQ(1, executive.Start(&lock()));
    ASSERT_TRUE(Eventually([&] { return passed > 0; }));
    EXPECT_EQ(1, executive.Stop());
    EXPECT_EQ(1, executive.finishedRuns.load()) << "the routine was unwound, not abandoned";
    EXPECT_EQ(1, Available(semaphore()));

    // The stop request stays for the life of the object: a new worker ends at its first check.
    const int passedBefore = passed;
    ASSERT_EQ(1, executive.Start(&lock()));
    EXPECT_EQ(1, executive.Stop());
    EXPECT_EQ(2, executive.runs.load());
    EXPECT_EQ(passedBefore, passed.load());
    EXPECT_EQ(1, Available(semaphore()));
}

TEST_F(ExecutiveTest, StopFromInsideTheWorkReturnsZeroAndRequestsNoStop) {
    std::atomic<int> stopResult{-1};
    executive.work = [&](TestExecutive& self) {
        stopResult = self.Stop();
        self.CheckEndThread();  // must not throw: no stop was requested
        ++passed;
    };

    ASSERT_EQ(1, executive.Start(nullptr));
    ASSERT_TRUE(Eventually([&] { return executive.finishedRuns == 1; }));
    EXPECT_EQ(0, stopResult.load());
    EXPECT_EQ(1, passed.load());
    EXPECT_EQ(1, executive.Stop());
}

TEST_F(ExecutiveTest, StopBeforeAnyStartReturnsOneAndRequestsNoStop) {
    EXPECT_EQ(1, executive.Stop());
    EXPECT_EQ(1, executive.Stop());

    executive.work = [&](TestExecutive& self) {
        self.CheckEndThread();
        ++passed;
    };
    ASSERT_EQ(1, executive.Start(nullptr));
    ASSERT_TRUE(Eventually([&] { return executive.finishedRuns == 1; }));
    EXPECT_EQ(1, passed.load()) << "a Stop without a worker must not end later work";
    EXPECT_EQ(1, executive.Stop());
}

TEST_F(ExecutiveTest, StopAfterTheWorkEndedClearsTheWorkerSoThatStartRunsAgain) {
    // No work is set: each run returns at once.
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(1, executive.Start(&lock()));
        ASSERT_TRUE(Eventually([&] { return executive.finishedRuns == run; }));
        ASSERT_TRUE(Eventually([&] { return Available(semaphore()) == 1; }));
        EXPECT_EQ(1, executive.Stop());
        EXPECT_EQ(run, executive.runs.load());
    }
}

TEST_F(ExecutiveTest, StopGivesUpAfterFiveSecondsWhenTheWorkIgnoresIt) {
    executive.work = WaitFor(release);
    ASSERT_EQ(1, executive.Start(&lock()));

    const ULONGLONG before = GetTickCount64();
    EXPECT_EQ(0, executive.Stop());
    const ULONGLONG waited = GetTickCount64() - before;
    EXPECT_GE(waited, 4900u);
    EXPECT_LT(waited, 9000u);

    // Still recorded: Start starts nothing, and a later Stop finds the end.
    EXPECT_EQ(1, executive.Start(&lock()));
    EXPECT_EQ(0, Available(semaphore()));
    release.Set();
    EXPECT_EQ(1, executive.Stop());
    EXPECT_EQ(1, executive.runs.load());
    EXPECT_EQ(1, Available(semaphore()));
}

TEST_F(ExecutiveTest, WorkStartsWithoutAUnitWhenNoneComesAndGivesNothingBack) {
    HostSemaphore(0, 1);  // every unit is someone else's

    ASSERT_EQ(1, executive.Start(&lock()));
    ASSERT_TRUE(Eventually([&] { return executive.finishedRuns == 1; }));
    EXPECT_EQ(1, executive.Stop());
    EXPECT_EQ(0, Available(semaphore())) << "a unit that was never taken is not given back";
}

CWinThread* FailingStarter(AFX_THREADPROC, LPVOID, int, UINT, DWORD, LPSECURITY_ATTRIBUTES) {
    return nullptr;
}

TEST_F(ExecutiveTest, UnitTakenForAWorkerThatCannotStartIsGivenBack) {
    const WorkerThreadStarter previous = SetWorkerThreadStarter(&FailingStarter);
    const int started = executive.Start(&lock());
    SetWorkerThreadStarter(previous);

    EXPECT_EQ(0, started);
    EXPECT_EQ(1, Available(semaphore()));
    EXPECT_FALSE(lock().IsLocked());
    EXPECT_EQ(1, executive.Stop()) << "no worker is recorded";
    EXPECT_EQ(0, executive.runs.load());

    // With threads back, the same object starts normally.
    ASSERT_EQ(1, executive.Start(&lock()));
    EXPECT_EQ(1, executive.Stop());
    EXPECT_EQ(1, executive.runs.load());
    EXPECT_EQ(1, Available(semaphore()));
}

// Each row has a fresh host side of its own, declared in the fixture's order.
TEST_F(ExecutiveTest, OtherExceptionsEndOnlyTheWorkerAndTheUnitStillGoesBack) {
    struct Row {
        const char* name;
        std::function<void()> raise;
    };
    const Row rows[] = {
        {"standard exception", [] { throw std::runtime_error("work failed"); }},
        {"class library exception", [] { throw new CException; }},
        {"anything else", [] { throw 42; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CSemaphore rowSemaphore(1, 1);
        CSingleLock rowLock(&rowSemaphore);
        TestExecutive rowExecutive;
        rowExecutive.work = [&row](TestExecutive&) { row.raise(); };

        ASSERT_EQ(1, rowExecutive.Start(&rowLock));
        EXPECT_EQ(1, rowExecutive.Stop());
        EXPECT_EQ(1, rowExecutive.finishedRuns.load());
        EXPECT_EQ(1, Available(rowSemaphore));
    }
}

TEST_F(ExecutiveTest, StartWorkReturnsZeroAndCatchesTheEndOfWork) {
    executive.work = [](TestExecutive&) { throw new EndExecutiveException; };
    EXPECT_EQ(0u, executive.StartWork()) << "DoWork returned 12345 or threw; StartWork gives 0";
    executive.work = nullptr;
    EXPECT_EQ(0u, executive.StartWork());
}

TEST_F(ExecutiveTest, StopSignalIsRequestedByStopAndRearmedForTheNextWorker) {
    ManualEvent& signal = release;
    executive.SignalOnStop(SetOnStop(signal));
    // Work that waits like the scheduler engine: until its stop signal is set.
    executive.work = [&signal](TestExecutive&) { signal.WaitSet(INFINITE); };

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(1, executive.Start(nullptr));
        EXPECT_FALSE(signal.IsSet()) << "a new worker starts with the signal re-armed";
        ASSERT_TRUE(Eventually([&] { return executive.runs == run; }));
        const ULONGLONG before = GetTickCount64();
        EXPECT_EQ(1, executive.Stop());
        EXPECT_LT(GetTickCount64() - before, 4000u) << "the wait ended on the signal";
        EXPECT_TRUE(signal.IsSet());
    }
}

// Records where and when Retire's destroy ran, and deletes the executive.
struct Retirement {
    TestExecutive* executive = nullptr;
    std::atomic<DWORD> destroyThread{0};
    std::atomic<int> finishedRunsSeen{-1};
    ManualEvent destroyed;

    static void Destroy(void* self) noexcept {
        Retirement* retirement = static_cast<Retirement*>(self);
        retirement->destroyThread = GetCurrentThreadId();
        retirement->finishedRunsSeen = retirement->executive->finishedRuns.load();
        delete retirement->executive;
        retirement->executive = nullptr;
        retirement->destroyed.Set();
    }
};

// Each row has an executive and a count of its own.
TEST_F(ExecutiveTest, RetireDestroysAtOnceWhenNoWorkerRunsOrTheWorkerStops) {
    struct Row {
        const char* name;
        bool start;
    };
    for (const Row& row : {Row{"never started", false}, Row{"stopped by the request", true}}) {
        SCOPED_TRACE(row.name);
        std::atomic<int> rowPassed{0};
        Retirement retirement;
        retirement.executive = new TestExecutive;
        retirement.executive->work = CheckingLoop(rowPassed);
        if (row.start) {
            ASSERT_EQ(1, retirement.executive->Start(nullptr));
            ASSERT_TRUE(Eventually([&] { return rowPassed > 0; }));
        }
        retirement.executive->Retire(&Retirement::Destroy, &retirement);
        EXPECT_TRUE(retirement.destroyed.IsSet()) << "destroyed before Retire returned";
        EXPECT_EQ(GetCurrentThreadId(), retirement.destroyThread.load());
    }
}

TEST_F(ExecutiveTest, RetireLeavesAnOverrunningWorkerToDestroyTheObjectWhenItEnds) {
    Retirement retirement;
    retirement.executive = new TestExecutive;
    retirement.executive->work = WaitFor(release);
    ASSERT_EQ(1, retirement.executive->Start(&lock()));
    ASSERT_TRUE(Eventually([&] { return retirement.executive->runs == 1; }));
    const DWORD worker = retirement.executive->workerThreadId;

    retirement.executive->Retire(&Retirement::Destroy, &retirement);  // Stop times out
    EXPECT_FALSE(retirement.destroyed.IsSet()) << "the worker still uses the object";

    release.Set();
    ASSERT_TRUE(retirement.destroyed.WaitSet());
    EXPECT_EQ(worker, retirement.destroyThread.load());
    EXPECT_EQ(1, retirement.finishedRunsSeen.load()) << "destroyed only after the work ended";
    EXPECT_EQ(1, Available(semaphore()));
}

TEST_F(ExecutiveTest, RetireFromInsideTheWorkDestroysWhenTheWorkEnds) {
    Retirement retirement;
    retirement.executive = new TestExecutive;
    std::atomic<int> afterRetire{0};
    retirement.executive->work = [&](TestExecutive& self) {
        self.Retire(&Retirement::Destroy, &retirement);
        afterRetire = retirement.destroyed.IsSet() ? 1 : 2;  // 2: still alive for the rest
    };
    ASSERT_EQ(1, retirement.executive->Start(&lock()));

    ASSERT_TRUE(retirement.destroyed.WaitSet());
    EXPECT_EQ(2, afterRetire.load());
    EXPECT_EQ(1, retirement.finishedRunsSeen.load());
    EXPECT_NE(GetCurrentThreadId(), retirement.destroyThread.load());
    EXPECT_EQ(1, Available(semaphore()));
}

// The last reference dropped inside the work (a host that releases the object from a
// hand-over, on the worker thread) while the work goes on waiting like the scheduler engine:
// only a stop request ends such a work, and nobody is left to make one.
TEST_F(ExecutiveTest, RetireFromInsideTheWorkRequestsTheStopThatEndsAWaitingWork) {
    ManualEvent& signal = release;
    Retirement retirement;
    retirement.executive = new TestExecutive;
    retirement.executive->SignalOnStop(SetOnStop(signal));
    std::atomic<int> checksPassed{0};
    retirement.executive->work = [&](TestExecutive& self) {
        self.Retire(&Retirement::Destroy, &retirement);
        signal.WaitSet(INFINITE);  // the engine's wait: ends only on the stop signal
        self.CheckEndThread();     // ends the work: the frame's own flag is set too
        ++checksPassed;
    };
    ASSERT_EQ(1, retirement.executive->Start(&lock()));

    ASSERT_TRUE(retirement.destroyed.WaitSet()) << "the work never ended: no stop was requested";
    EXPECT_EQ(1, retirement.finishedRunsSeen.load()) << "destroyed only after the work ended";
    EXPECT_EQ(0, checksPassed.load()) << "CheckEndThread saw the stop request";
    EXPECT_NE(GetCurrentThreadId(), retirement.destroyThread.load());
    EXPECT_EQ(1, Available(semaphore())) << "the host's unit came back";
}

// Counts the workers that Start starts, on top of AfxBeginThread.
std::atomic<int> g_workersStarted{0};

CWinThread* CountingStarter(AFX_THREADPROC routine, LPVOID parameter, int priority,
                            UINT stackSize, DWORD flags, LPSECURITY_ATTRIBUTES security) {
    ++g_workersStarted;
    return AfxBeginThread(routine, parameter, priority, stackSize, flags, security);
}

// Two host threads call Start/Start or Start/Stop on one executive at the same moment, each
// with a lock of its own on one semaphore, round after round. The semaphore has room for a
// unit too many, so that a unit given back twice shows.
// Each round has a fresh host side of its own, declared in the fixture's order.
TEST_F(ExecutiveTest, StartAndStopRacingOnHostThreadsKeepOneWorkerAndGiveEachUnitBackOnce) {
    enum Call { kStart, kStop };
    struct Row {
        const char* name;
        Call second;
    };
    const int kRounds = 300;
    const WorkerThreadStarter previous = SetWorkerThreadStarter(&CountingStarter);
    for (const Row& row : {Row{"Start and Start", kStart}, Row{"Start and Stop", kStop}}) {
        SCOPED_TRACE(row.name);
        int stopCameFirst = 0;
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            CSemaphore roundSemaphore(1, 2);
            ManualEvent signal;
            TestExecutive roundExecutive;
            roundExecutive.SignalOnStop(SetOnStop(signal));
            roundExecutive.work = [&signal](TestExecutive&) { signal.WaitSet(INFINITE); };
            g_workersStarted = 0;

            // The hosts' locks outlive the worker: its unit goes back through the lock that
            // took it.
            CSingleLock firstLock(&roundSemaphore), secondLock(&roundSemaphore);
            CSingleLock* locks[2] = {&firstLock, &secondLock};
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            int results[2] = {-1, -1};
            auto host = [&](int index, Call call) {
                ++ready;
                while (!go) std::this_thread::yield();
                results[index] =
                    call == kStart ? roundExecutive.Start(locks[index]) : roundExecutive.Stop();
            };
            std::thread first(host, 0, kStart);
            std::thread second(host, 1, row.second);
            while (ready < 2) std::this_thread::yield();
            go = true;
            first.join();
            second.join();

            // A Stop that came first found no worker and requested nothing; one that came
            // second ended the worker through its signal.
            if (row.second == kStop && !signal.IsSet()) ++stopCameFirst;
            EXPECT_EQ(1, results[0]);
            EXPECT_EQ(1, results[1]);
            EXPECT_EQ(1, roundExecutive.Stop());
            EXPECT_EQ(1, g_workersStarted.load()) << "exactly one worker";
            EXPECT_EQ(1, roundExecutive.runs.load());
            EXPECT_EQ(1, Available(roundSemaphore)) << "the unit taken was given back, once";
            if (HasFailure()) break;
        }
        // Which call comes first is up to the threads; both orders are sound.
        if (row.second == kStop) {
            std::printf("Stop came first in %d of %d rounds\n", stopCameFirst, kRounds);
        }
    }
    SetWorkerThreadStarter(previous);
}

TEST_F(ExecutiveTest, DestructionStopsARunningWorkerFirst) {
    {
        TestExecutive destroyedFirst;
        destroyedFirst.work = CheckingLoop(passed);
        ASSERT_EQ(1, destroyedFirst.Start(&lock()));
        ASSERT_TRUE(Eventually([&] { return passed > 0; }));
    }
    EXPECT_EQ(1, Available(semaphore())) << "the worker ended and gave the unit back";
}

}  // namespace
