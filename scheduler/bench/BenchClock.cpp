#include "BenchClock.h"

namespace {

bool Signalled(HANDLE stop) { return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

}  // namespace

int BenchClock::WaitUntil(const CTime& deadline, HANDLE stop) {
    if (Signalled(stop)) return 0;
    if (deadline.GetTime() > m_now) m_now = deadline.GetTime();
    return 1;
}

int BenchClock::Pause(LONGLONG seconds, HANDLE stop) {
    if (Signalled(stop)) return 0;
    if (seconds > 0) m_now += seconds;
    return 1;
}
