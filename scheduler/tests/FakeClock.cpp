#include "FakeClock.h"

namespace {

const long kSpinLimit = 10000;    // clock readings without a wait
const size_t kWaitLimit = 10000;  // waits and pauses in one run

bool Signalled(HANDLE stop) { return stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

}  // namespace

FakeClock::FakeClock(__time64_t start) : m_now(start) {}

CTime FakeClock::Now() {
    if (++m_callsSinceWait > kSpinLimit && !spun) {
        spun = true;
        if (m_spinStop) SetEvent(m_spinStop);
    }
    return CTime(m_now);
}

int FakeClock::WaitUntil(const CTime& deadline, HANDLE stop) {
    waits.push_back(deadline.GetTime());
    return Wait(deadline.GetTime(), stop);
}

int FakeClock::Pause(LONGLONG seconds, HANDLE stop) {
    pauses.push_back(seconds);
    return Wait(m_now + (seconds > 0 ? seconds : 0), stop);
}

int FakeClock::Wait(__time64_t end, HANDLE stop) {
    m_callsSinceWait = 0;
    if (waits.size() + pauses.size() > kWaitLimit && !spun) {
        spun = true;
        if (m_spinStop) SetEvent(m_spinStop);
    }
    if (Signalled(stop)) return 0;
    if (beforeWait) beforeWait(end);
    if (Signalled(stop)) return 0;
    if (end > m_now) m_now = end;
    return 1;
}
