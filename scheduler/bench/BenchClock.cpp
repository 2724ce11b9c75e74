/*
 * Advances a simulated time instead of sleeping; a signalled stop is reported ahead of a signalled
 * change, and neither moves the time.
 */
#include "BenchClock.h"

namespace {

bool Signalled(HANDLE stop) { return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

}  // namespace

int BenchClock::WaitUntil(const CTime& deadline, HANDLE stop, HANDLE change) {
    if (Signalled(stop)) return kStopped;
    if (Signalled(change)) return kChanged;
    // A past deadline must not turn the time back.
    if (deadline.GetTime() > m_now) m_now = deadline.GetTime();
    return kReached;
}

int BenchClock::Pause(LONGLONG seconds, HANDLE stop, HANDLE change) {
    if (Signalled(stop)) return kStopped;
    if (Signalled(change)) return kChanged;
    if (seconds > 0) m_now += seconds;
    return kReached;
}
