#include "scheduler/WallClock.h"

#include <algorithm>
#include <climits>

#include "TemporaDefs.h"

namespace {

const LONGLONG kTicksPerSecond = 10000000;                 // FILETIME counts 100 ns
const LONGLONG kTicksFrom1601To1970 = 116444736000000000;  // FILETIME of 1970-01-01
// The latest deadline handed to a timer, far beyond any date the registry can hold, so that
// converting it to a FILETIME cannot overflow. A later deadline is waited for in steps.
const __time64_t kLatestDeadline = 253402300799;  // 9999-12-31 23:59:59 UTC
const LONGLONG kLongestPause = LLONG_MAX / kTicksPerSecond;
// The longest step of the fallback wait: below the 32-bit millisecond count's INFINITE.
const LONGLONG kLongestStepMs = 49LL * 24 * 3600 * 1000;

bool Signalled(HANDLE stop) { return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

enum class Woken { Timer, Stop, Failed };

// Waits until `timer` (already set) fires or `stop` is signalled.
Woken WaitForTimer(HANDLE timer, HANDLE stop) {
    HANDLE handles[2] = {timer, stop};
    const DWORD count = stop ? 2 : 1;
    switch (WaitForMultipleObjects(count, handles, FALSE, INFINITE)) {
    case WAIT_OBJECT_0:
        return Woken::Timer;
    case WAIT_OBJECT_0 + 1:
        return Woken::Stop;
    default:
        return Woken::Failed;
    }
}

// The fallback when no timer can be set: one step of at most kLongestStepMs on the stop
// event. False when the stop was signalled.
bool WaitStep(LONGLONG milliseconds, HANDLE stop) {
    const DWORD step = static_cast<DWORD>(std::min(std::max(milliseconds, 1LL), kLongestStepMs));
    if (!stop) {
        Sleep(step);
        return true;
    }
    return WaitForSingleObject(stop, step) != WAIT_OBJECT_0;
}

}  // namespace

WallClock& WallClock::Instance() {
    static WallClock s_clock;
    return s_clock;
}

CTime WallClock::Now() { return CTime::GetCurrentTime(); }

int WallClock::WaitUntil(const CTime& deadline, HANDLE stop) {
    if (Signalled(stop)) return 0;
    TemporaHandle timer(CreateWaitableTimerA(nullptr, TRUE, nullptr));
    for (;;) {
        const CTime now = Now();
        if (now >= deadline) return 1;
        const __time64_t target = std::min<__time64_t>(deadline.GetTime(), kLatestDeadline);
        bool fired = false;
        if (timer) {
            LARGE_INTEGER due;  // positive: an absolute time on the wall clock
            due.QuadPart = target * kTicksPerSecond + kTicksFrom1601To1970;
            if (SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE)) {
                const Woken woken = WaitForTimer(timer.get(), stop);
                if (woken == Woken::Stop) return 0;
                fired = woken == Woken::Timer;
            }
        }
        if (!fired && !WaitStep((target - now.GetTime()) * 1000, stop)) return 0;
        // Read the clock again: it may have been set back while the timer ran.
    }
}

int WallClock::Pause(LONGLONG seconds, HANDLE stop) {
    if (Signalled(stop)) return 0;
    if (seconds <= 0) return 1;
    seconds = std::min(seconds, kLongestPause);
    TemporaHandle timer(CreateWaitableTimerA(nullptr, TRUE, nullptr));
    if (timer) {
        LARGE_INTEGER due;  // negative: relative to now, unaffected by changes of the clock
        due.QuadPart = -seconds * kTicksPerSecond;
        if (SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE)) {
            switch (WaitForTimer(timer.get(), stop)) {
            case Woken::Timer:
                return 1;
            case Woken::Stop:
                return 0;
            case Woken::Failed:
                break;
            }
        }
    }
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        if (!WaitStep(static_cast<LONGLONG>(end - now), stop)) return 0;
    }
    return 1;
}
