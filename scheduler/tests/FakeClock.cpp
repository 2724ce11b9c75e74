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

int FakeClock::WaitUntil(const CTime& deadline, HANDLE stop, HANDLE change) {
    waits.push_back(deadline.GetTime());
    return Wait(deadline.GetTime(), stop, change);
}

int FakeClock::Pause(LONGLONG seconds, HANDLE stop, HANDLE change) {
    pauses.push_back(seconds);
    return Wait(m_now + (seconds > 0 ? seconds : 0), stop, change);
}

int FakeClock::Wait(__time64_t end, HANDLE stop, HANDLE change) {
    m_callsSinceWait = 0;
    if (waits.size() + pauses.size() > kWaitLimit && !spun) {
        spun = true;
        if (m_spinStop) SetEvent(m_spinStop);
    }
    if (Signalled(stop)) return kStopped;
    if (beforeWait) beforeWait(end);
    // A hook that moved the clock made its edit or its stop land during the wait.
    if (m_now > end) m_now = end;
    if (Signalled(stop)) return kStopped;
    if (Signalled(change)) {
        ++changed;
        return kChanged;
    }
    if (end > m_now) m_now = end;
    if (afterWait) afterWait();
    return kReached;
}
