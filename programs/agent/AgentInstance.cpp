#include "AgentInstance.h"

namespace agent {

namespace {

// Takes the mutex at once if no thread owns it; an abandoned mutex counts as free (its agent
// was killed).
bool TakeIfFree(HANDLE mutex) {
    const DWORD wait = WaitForSingleObject(mutex, 0);
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

}  // namespace

AgentInstance::~AgentInstance() {
    if (m_owned) ReleaseMutex(m_mutex.get());
}

AgentInstance::Claim AgentInstance::Acquire() {
    mendwell::UniqueHandle mutex(CreateMutexA(nullptr, FALSE, kMutexName));
    if (!mutex) return Claim::Failed;
    // Another process's handle alone (a --status or --stop of a moment ago) keeps the object
    // alive without making an agent run: only ownership counts.
    if (!TakeIfFree(mutex.get())) return Claim::AlreadyRunning;

    mendwell::UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, kStopEventName));
    if (!stop) {
        ReleaseMutex(mutex.get());
        return Claim::Failed;
    }
    // A request left over from a stop that raced with an agent's end is not ours.
    ResetEvent(stop.get());
    m_mutex = std::move(mutex);
    m_stopEvent = std::move(stop);
    m_owned = true;
    return Claim::Claimed;
}

bool AgentInstance::IsRunning() {
    mendwell::UniqueHandle mutex(OpenMutexA(SYNCHRONIZE, FALSE, kMutexName));
    if (!mutex) return false;
    if (TakeIfFree(mutex.get())) {
        ReleaseMutex(mutex.get());
        return false;
    }
    return true;
}

AgentInstance::StopResult AgentInstance::RequestStop(DWORD timeoutMs) {
    mendwell::UniqueHandle mutex(OpenMutexA(SYNCHRONIZE, FALSE, kMutexName));
    if (!mutex) return StopResult::NotRunning;
    if (TakeIfFree(mutex.get())) {
        ReleaseMutex(mutex.get());
        return StopResult::NotRunning;
    }
    mendwell::UniqueHandle stop(OpenEventA(EVENT_MODIFY_STATE, FALSE, kStopEventName));
    if (!stop || !SetEvent(stop.get())) return StopResult::Failed;
    const DWORD wait = WaitForSingleObject(mutex.get(), timeoutMs);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
        ReleaseMutex(mutex.get());
        return StopResult::Stopped;
    }
    return wait == WAIT_TIMEOUT ? StopResult::TimedOut : StopResult::Failed;
}

}  // namespace agent
