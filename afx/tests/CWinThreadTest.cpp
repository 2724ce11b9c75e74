/*
 * Runs real threads through AfxBeginThread and CWinThread and checks their start, priority, exit
 * code, end and clean-up. An object either is kept, so that the test waits on its handle and
 * deletes it, or deletes itself once its routine returns; in that case the test learns of the end
 * only through events, atomics or the running count. Several tests expect that count to be 0, so a
 * test must not leave a routine running behind it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "afx/Afx.h"

namespace {

// A manual-reset event owned by the test.
class Event {
public:
    Event() : m_handle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() {
        if (m_handle) CloseHandle(m_handle);
    }
    // A copy would close the same handle a second time.
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE get() const { return m_handle; }
    void Set() const { SetEvent(m_handle); }
    // A timeout of 0 only asks for the state. As the event is manual-reset, a successful wait does
    // not clear it, and later waits succeed too.
    bool IsSet() const { return WaitForSingleObject(m_handle, 0) == WAIT_OBJECT_0; }
    bool WaitFor(DWORD milliseconds) const {
        return WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_handle;
};

// Long enough for any thread to start and end on a loaded machine.
const DWORD kPatience = 30000;

// Starts `proc(param)` as a caller that waits on the thread must: suspended, kept after the
// routine returns, then resumed.
CWinThread* StartKept(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL) {
    CWinThread* thread = AfxBeginThread(proc, param, priority, 0, CREATE_SUSPENDED);
    if (!thread) return nullptr;
    // This has to happen before the thread is resumed. A short routine could otherwise return and
    // delete the object before the caller had a chance to wait on it. From here on the caller owns
    // the object and must delete it after the wait.
    thread->m_bAutoDelete = FALSE;
    thread->ResumeThread();
    return thread;
}

// Call it once the thread has ended and before the object is deleted: a running thread reports
// STILL_ACTIVE (259), and the handle goes with its object. A failed query gives 0xFFFFFFFF, which
// no test here expects.
DWORD ExitCodeOf(CWinThread* thread) {
    DWORD code = 0;
    if (!GetExitCodeThread(thread->m_hThread, &code)) return 0xFFFFFFFFu;
    return code;
}

// Shared between a test and the thread it starts. The atomics are written by the new thread while
// the test may be reading; result is plain because the test sets it before the start and does not
// change it afterwards.
struct RoutineSeen {
    std::atomic<int> calls{0};
    std::atomic<DWORD> threadId{0};
    // Starts at a value that is no priority, so a routine that never ran cannot pass for one that
    // ran at normal priority (0).
    std::atomic<int> priority{THREAD_PRIORITY_ERROR_RETURN};
    UINT result = 0;
};

UINT __cdecl RecordingRoutine(LPVOID param) {
    RoutineSeen* seen = static_cast<RoutineSeen*>(param);
    seen->priority = GetThreadPriority(GetCurrentThread());
    seen->threadId = GetCurrentThreadId();
    // The count goes up after the priority and the thread id have been stored, so a test that sees
    // 1 call can read both.
    ++seen->calls;
    return seen->result;
}

}  // namespace

TEST(CWinThread, RunsTheRoutineWithItsParameterAndEndsWithItsResult) {
    RoutineSeen seen;
    seen.result = 0x51EC0DE;
    CWinThread* thread = AfxBeginThread(&RecordingRoutine, &seen, THREAD_PRIORITY_NORMAL, 0,
                                        CREATE_SUSPENDED);
    ASSERT_NE(nullptr, thread);
    EXPECT_TRUE(thread->m_bAutoDelete);  // the default
    thread->m_bAutoDelete = FALSE;
    ASSERT_NE(nullptr, thread->m_hThread);
    EXPECT_NE(0u, thread->m_nThreadID);
    EXPECT_EQ(thread->m_hThread, static_cast<HANDLE>(*thread));

    // Gives a thread that was wrongly started the time to show itself.
    Sleep(50);
    EXPECT_EQ(0, seen.calls.load()) << "a suspended thread ran its routine";
    EXPECT_EQ(1u, thread->ResumeThread());  // the suspend count before the call

    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread->m_hThread, kPatience));
    EXPECT_EQ(1, seen.calls.load());
    EXPECT_EQ(thread->m_nThreadID, seen.threadId.load());
    EXPECT_NE(GetCurrentThreadId(), seen.threadId.load());
    EXPECT_EQ(0x51EC0DEu, ExitCodeOf(thread));

    // The handle value is copied because the object is gone after the delete. Nothing may open a
    // handle between the delete and the query, since Windows can hand out the same value again.
    HANDLE handle = thread->m_hThread;
    delete thread;
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(handle, &flags)) << "the handle outlived its object";
}

TEST(CWinThread, AppliesThePriorityBeforeTheRoutineRuns) {
    const int priorities[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,
                              THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                              THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST};
    for (int priority : priorities) {
        SCOPED_TRACE(priority);
        {
            SCOPED_TRACE("started suspended and kept");
            RoutineSeen seen;
            CWinThread* thread = StartKept(&RecordingRoutine, &seen, priority);
            ASSERT_NE(nullptr, thread);
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread->m_hThread, kPatience));
            EXPECT_EQ(priority, seen.priority.load());
            delete thread;
        }
        {
            SCOPED_TRACE("started running, self-deleting");
            RoutineSeen seen;
            // The pointer is only compared with null. The object deletes itself and may already be
            // gone, so neither it nor its handle can be used for waiting, and the test polls the
            // count instead.
            ASSERT_NE(nullptr, AfxBeginThread(&RecordingRoutine, &seen, priority));
            // The routine's last touch of `seen` is the call count.
            for (DWORD waited = 0; seen.calls.load() == 0 && waited < kPatience; waited += 5) {
                Sleep(5);
            }
            ASSERT_EQ(1, seen.calls.load());
            EXPECT_EQ(priority, seen.priority.load());
        }
    }
}

TEST(CWinThread, APriorityThatCannotBeSetStartsNothing) {
    RoutineSeen seen;
    // 12345 is not a priority Windows accepts. The start must then fail as a whole: null is
    // returned, the routine never runs and the running count is back at 0.
    EXPECT_EQ(nullptr, AfxBeginThread(&RecordingRoutine, &seen, 12345));
    Sleep(100);
    EXPECT_EQ(0, seen.calls.load());
    EXPECT_EQ(0, CWinThread::GetRunningRoutineCount());
    EXPECT_EQ(nullptr, AfxBeginThread(nullptr, &seen));
}

namespace {

// A library exception that counts its deletions.
class CountedException : public CException {
public:
    explicit CountedException(std::atomic<int>* deletions) : m_deletions(deletions) {}
    ~CountedException() override { ++*m_deletions; }

private:
    std::atomic<int>* m_deletions;
};

std::atomic<int> s_exceptionDeletions{0};

UINT __cdecl ThrowsLibraryException(LPVOID) { throw new CountedException(&s_exceptionDeletions); }
UINT __cdecl ThrowsStandardException(LPVOID) { throw std::runtime_error("routine failed"); }
UINT __cdecl ThrowsInteger(LPVOID) { throw 42; }

struct ThrowRow {
    const char* why;
    AFX_THREADPROC routine;
    DWORD exitCode;
    // A running total and not a count for each row: the counter is not reset, so the 1 from the
    // first row still stands in the other two. The row that throws the CException* must therefore
    // stay first.
    int deletions;  // of CountedException objects, afterwards
};

}  // namespace

TEST(CWinThread, AnExceptionLeavingTheRoutineEndsOnlyItsThread) {
    const ThrowRow rows[] = {
        {"a CException*, deleted at the edge", &ThrowsLibraryException,
         AFX_THREAD_EXIT_CEXCEPTION, 1},
        {"a standard exception", &ThrowsStandardException, AFX_THREAD_EXIT_EXCEPTION, 1},
        {"a thrown int", &ThrowsInteger, AFX_THREAD_EXIT_EXCEPTION, 1},
    };
    for (const ThrowRow& row : rows) {
        SCOPED_TRACE(row.why);
        CWinThread* thread = StartKept(row.routine, nullptr);
        ASSERT_NE(nullptr, thread);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread->m_hThread, kPatience));
        EXPECT_EQ(row.exitCode, ExitCodeOf(thread));
        EXPECT_EQ(row.deletions, s_exceptionDeletions.load());
        delete thread;
        // Checked without polling, so a kept thread must give its count back before its handle
        // becomes signalled.
        EXPECT_EQ(0, CWinThread::GetRunningRoutineCount());
    }

    // The process goes on, and so do new threads.
    RoutineSeen seen;
    seen.result = 7;
    CWinThread* after = StartKept(&RecordingRoutine, &seen);
    ASSERT_NE(nullptr, after);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(after->m_hThread, kPatience));
    EXPECT_EQ(7u, ExitCodeOf(after));
    delete after;
}

namespace {

// A thread object that reports its own destruction.
class ObservedThread : public CWinThread {
public:
    ObservedThread(AFX_THREADPROC proc, LPVOID param, const Event* destroyed)
        : CWinThread(proc, param), m_destroyed(destroyed) {}
    // Runs before the base class destructor, so the event says that destruction has begun, not
    // that it is complete. The event must outlive the object.
    ~ObservedThread() override { m_destroyed->Set(); }

private:
    const Event* m_destroyed;
};

UINT __cdecl WaitsForRelease(LPVOID param) {
    static_cast<const Event*>(param)->WaitFor(INFINITE);
    return 0;
}

}  // namespace

TEST(CWinThread, ASelfDeletingObjectGoesOnlyAfterItsRoutineReturns) {
    Event release;
    Event destroyed;
    // Created with new because the object deletes itself. Once it has been started, the test
    // touches only the two events and the static count, not this pointer.
    ObservedThread* thread = new ObservedThread(&WaitsForRelease, &release, &destroyed);
    ASSERT_TRUE(thread->m_bAutoDelete);
    ASSERT_TRUE(thread->CreateThread());
    EXPECT_EQ(1, CWinThread::GetRunningRoutineCount());

    // This wait is meant to time out: the routine is still held by release.
    EXPECT_FALSE(destroyed.WaitFor(100)) << "deleted while the routine still ran";
    release.Set();
    EXPECT_TRUE(destroyed.WaitFor(kPatience));
    // The count is given back right after the deletion, on the same thread.
    for (int i = 0; i < 3000 && CWinThread::GetRunningRoutineCount() != 0; ++i) Sleep(10);
    EXPECT_EQ(0, CWinThread::GetRunningRoutineCount());
}

TEST(CWinThread, AStartedObjectStartsNoSecondThread) {
    RoutineSeen seen;
    CWinThread thread(&RecordingRoutine, &seen);
    // The object is on the stack, so it must not delete itself when the routine returns.
    thread.m_bAutoDelete = FALSE;
    EXPECT_EQ(nullptr, thread.m_hThread);
    // Suspended, so that the first thread is sure to be alive when the second start is tried.
    ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED));
    HANDLE first = thread.m_hThread;
    DWORD firstId = thread.m_nThreadID;

    // The refused call must leave the handle and id alone; overwriting them would lose the only
    // handle to the first thread.
    EXPECT_FALSE(thread.CreateThread());
    EXPECT_EQ(first, thread.m_hThread);
    EXPECT_EQ(firstId, thread.m_nThreadID);

    thread.ResumeThread();
    // The wait also protects the locals: the thread uses seen and the object, and both go at the
    // end of this test.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.m_hThread, kPatience));
    EXPECT_EQ(1, seen.calls.load());
}
