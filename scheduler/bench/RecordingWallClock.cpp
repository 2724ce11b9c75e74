/*
 * Waits on real time with one waitable timer, armed afresh for each wait, and notes when the first
 * clock readings and the first wait happen. WaitUntil and Pause both go through WaitFor, one with
 * an absolute due time and the other with a relative one; only WaitUntil records the first wait.
 */
#include "RecordingWallClock.h"

#include "mendwell/BenchSupport.h"
#include "mendwell/FileTimes.h"

namespace {

LONGLONG FileTimeNow() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<LONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace

RecordingWallClock::RecordingWallClock() : m_timer(CreateWaitableTimerA(nullptr, TRUE, nullptr)) {}

RecordingWallClock::~RecordingWallClock() {
    if (m_timer) CloseHandle(m_timer);
}

CTime RecordingWallClock::Now() {
    if (m_nows < 2) {
        (m_nows == 0 ? firstNowMs : secondNowMs) = mendwell::PerformanceCounterMs();
        ++m_nows;
    }
    return CTime((FileTimeNow() - mendwell::kFileTimeTicksAt1970) / 10000000LL);
}

int RecordingWallClock::WaitUntil(const CTime& deadline, HANDLE stop, HANDLE change) {
    if (firstWaitMs == 0) firstWaitMs = mendwell::PerformanceCounterMs();
    const LONGLONG due = deadline.GetTime() * 10000000LL + mendwell::kFileTimeTicksAt1970;
    // A timer wake counts only once Now(), cut to whole seconds, has reached the deadline;
    // otherwise the same due time is armed again.
    for (;;) {
        const int woken = WaitFor(due, stop, change);
        if (woken != kReached || Now() >= deadline) return woken;
    }
}

int RecordingWallClock::Pause(LONGLONG seconds, HANDLE stop, HANDLE change) {
    // A pause of 2 gives -20000001. The extra tick keeps a pause of 0 negative, hence relative.
    return WaitFor(-(seconds > 0 ? seconds : 0) * 10000000LL - 1, stop, change);
}

int RecordingWallClock::WaitFor(LONGLONG due, HANDLE stop, HANDLE change) {
    HANDLE handles[3];
    DWORD count = 0;
    // The lowest signalled index wins, so stop goes before change and the timer last.
    if (stop) handles[count++] = stop;
    if (change) handles[count++] = change;
    LARGE_INTEGER when;
    when.QuadPart = due;
    if (!m_timer || !SetWaitableTimer(m_timer, &when, 0, nullptr, nullptr, FALSE)) return kReached;
    handles[count++] = m_timer;
    const DWORD rc = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    if (rc >= WAIT_OBJECT_0 && rc < WAIT_OBJECT_0 + count) {
        HANDLE woken = handles[rc - WAIT_OBJECT_0];
        if (woken == stop) return kStopped;
        if (woken == change) return kChanged;
    }
    return kReached;
}
