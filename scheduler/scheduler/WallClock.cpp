#include "scheduler/WallClock.h"

#include <algorithm>
#include <climits>

#include "mendwell/UniqueHandle.h"
#include "mendwell/FileTimes.h"

namespace {

const LONGLONG kTicksPerSecond = 10000000;                 // FILETIME counts 100 ns
const LONGLONG kTicksFrom1601To1970 = mendwell::kFileTimeTicksAt1970;
// The latest deadline handed to a timer, far beyond any date the registry can hold, so that
// converting it to a FILETIME cannot overflow. A later deadline is waited for in steps.
const __time64_t kLatestDeadline = 253402300799;  // 9999-12-31 23:59:59 UTC
const LONGLONG kLongestPause = LLONG_MAX / kTicksPerSecond;
// The longest step of the fallback wait: below the 32-bit millisecond count's INFINITE.
const LONGLONG kLongestStepMs = 49LL * 24 * 3600 * 1000;

bool Signalled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// kStopped or kChanged when one of the two is signalled already (the stop first), else -1.
int AlreadyWoken(HANDLE stop, HANDLE change) {
    if (Signalled(stop)) return SchedulerClock::kStopped;
    if (Signalled(change)) return SchedulerClock::kChanged;
    return -1;
}

// Waits `milliseconds` (INFINITE: for ever) until `timer` (null: none) fires, or `stop` or
// `change` (either may be null) is signalled. kReached for the timer or the end of the time,
// kStopped, kChanged, or -1 when the wait itself failed.
int WaitForAny(HANDLE timer, HANDLE stop, HANDLE change, DWORD milliseconds) {
    HANDLE handles[3];
    int meaning[3];
    DWORD count = 0;
    // The stop first: when several are signalled, the lowest index wins.
    if (stop) {
        handles[count] = stop;
        meaning[count++] = SchedulerClock::kStopped;
    }
    if (change) {
        handles[count] = change;
        meaning[count++] = SchedulerClock::kChanged;
    }
    if (timer) {
        handles[count] = timer;
        meaning[count++] = SchedulerClock::kReached;
    }
    if (count == 0) {
        Sleep(milliseconds);
        return SchedulerClock::kReached;
    }
    const DWORD rc = WaitForMultipleObjects(count, handles, FALSE, milliseconds);
    if (rc == WAIT_TIMEOUT) return SchedulerClock::kReached;
    if (rc >= WAIT_OBJECT_0 && rc < WAIT_OBJECT_0 + count) return meaning[rc - WAIT_OBJECT_0];
    return -1;
}

// The fallback when no timer can be set: one step of at most kLongestStepMs.
int WaitStep(LONGLONG milliseconds, HANDLE stop, HANDLE change) {
    const DWORD step = static_cast<DWORD>(std::min(std::max(milliseconds, 1LL), kLongestStepMs));
    const int woken = WaitForAny(nullptr, stop, change, step);
    return woken < 0 ? SchedulerClock::kReached : woken;
}

}  // namespace

WallClock& WallClock::Instance() {
    static WallClock s_clock;
    return s_clock;
}

CTime WallClock::Now() { return CTime::GetCurrentTime(); }

int WallClock::WaitUntil(const CTime& deadline, HANDLE stop, HANDLE change) {
    const int early = AlreadyWoken(stop, change);
    if (early >= 0) return early;
    mendwell::UniqueHandle timer(CreateWaitableTimerA(nullptr, TRUE, nullptr));
    for (;;) {
        const CTime now = Now();
        if (now >= deadline) return kReached;
        const __time64_t target = std::min<__time64_t>(deadline.GetTime(), kLatestDeadline);
        bool fired = false;
        if (timer) {
            LARGE_INTEGER due;  // positive: an absolute time on the wall clock
            due.QuadPart = target * kTicksPerSecond + kTicksFrom1601To1970;
            if (SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE)) {
                const int woken = WaitForAny(timer.get(), stop, change, INFINITE);
                if (woken == kStopped || woken == kChanged) return woken;
                fired = woken == kReached;
            }
        }
        if (!fired) {
            const int woken = WaitStep((target - now.GetTime()) * 1000, stop, change);
            if (woken != kReached) return woken;
        }
        // Read the clock again: it may have been set back while the timer ran.
    }
}

int WallClock::Pause(LONGLONG seconds, HANDLE stop, HANDLE change) {
    const int early = AlreadyWoken(stop, change);
    if (early >= 0) return early;
    if (seconds <= 0) return kReached;
    seconds = std::min(seconds, kLongestPause);
    mendwell::UniqueHandle timer(CreateWaitableTimerA(nullptr, TRUE, nullptr));
    if (timer) {
        LARGE_INTEGER due;  // negative: relative to now, unaffected by changes of the clock
        due.QuadPart = -seconds * kTicksPerSecond;
        if (SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE)) {
            const int woken = WaitForAny(timer.get(), stop, change, INFINITE);
            if (woken >= 0) return woken;
        }
    }
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        const int woken = WaitStep(static_cast<LONGLONG>(end - now), stop, change);
        if (woken != kReached) return woken;
    }
    return kReached;
}
