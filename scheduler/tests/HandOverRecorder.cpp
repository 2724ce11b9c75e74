/*
 * Turns each observer callback into a time-stamped copy in a mutex-guarded list, which readers on
 * other threads copy or count.
 */
#include "HandOverRecorder.h"

#include <windows.h>

long long WallClockMs() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const long long ticks = (static_cast<long long>(ft.dwHighDateTime) << 32) |
                            static_cast<long long>(ft.dwLowDateTime);
    // FILETIME counts 100 ns ticks from 1601; the constant is 1970 in those ticks, so
    // 116444736000010000 gives 1.
    return (ticks - 116444736000000000LL) / 10000;
}

HandOverRecorder::HandOverRecorder() { RemedianSetObserver(&HandOverRecorder::Observe, this); }

HandOverRecorder::~HandOverRecorder() { RemedianSetObserver(nullptr, nullptr); }

std::vector<HandOverRecorder::HandOver> HandOverRecorder::Snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handOvers;
}

size_t HandOverRecorder::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handOvers.size();
}

void HandOverRecorder::Observe(const RemedianHandOver* handOver, void* context) {
    // Read before locking, so waiting for a reader can't delay the time.
    const long long now = WallClockMs();
    auto* self = static_cast<HandOverRecorder*>(context);
    HandOver record{handOver->statement, handOver->priority, handOver->hadNotifier,
                    handOver->threadId,  handOver->timeMs,   now};
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_handOvers.push_back(record);
    }
    // Called after the lock is released, because the mutex isn't recursive and the callback may
    // call Snapshot() or Count().
    if (self->onHandOver) self->onHandOver(record);
}
