#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "RemedianObserver.h"

// Records every hand-over to the stand-in Remedian while it exists: it is the process's
// observer from construction to destruction. `onHandOver` (if set) runs inside each hand-over,
// on the engine's thread, after the hand-over is recorded; tests read the registry or request
// a stop there. Readers on other threads use Snapshot().
class HandOverRecorder {
public:
    struct HandOver {
        std::string statement;
        PROBLEMPRIORITY priority;
        int hadNotifier;
        unsigned long threadId;
        long long timeMs;      // the stand-in's time of the call, ms since 1970 UTC
        long long fileTimeMs;  // GetSystemTimeAsFileTime at the call, ms since 1970 UTC
    };

    HandOverRecorder();
    ~HandOverRecorder();
    HandOverRecorder(const HandOverRecorder&) = delete;
    HandOverRecorder& operator=(const HandOverRecorder&) = delete;

    std::vector<HandOver> Snapshot() const;
    size_t Count() const;

    std::function<void(const HandOver&)> onHandOver;

private:
    static void Observe(const RemedianHandOver* handOver, void* context);

    mutable std::mutex m_mutex;
    std::vector<HandOver> m_handOvers;
};

// Milliseconds since 1970-01-01 00:00:00 UTC on the system clock.
long long WallClockMs();
