#pragma once

#include <windows.h>

#include <atomic>

#include "scheduler/SchedulerClock.h"

// The wall clock as the engine's own clock keeps it (an absolute waitable timer for each
// wait, beside the stop and change events), which also records, for the benchmark, when the
// engine first asked for the time (just before it builds its list), when it asked the second
// time (the build is done) and when it began its first wait. Times are milliseconds on the
// performance counter; 0 until seen. The engine's thread writes them, the benchmark's main
// thread reads them.
class RecordingWallClock : public SchedulerClock {
public:
    RecordingWallClock();
    ~RecordingWallClock() override;
    RecordingWallClock(const RecordingWallClock&) = delete;
    RecordingWallClock& operator=(const RecordingWallClock&) = delete;

    CTime Now() override;
    int WaitUntil(const CTime& deadline, HANDLE stop, HANDLE change) override;
    int Pause(LONGLONG seconds, HANDLE stop, HANDLE change) override;

    std::atomic<double> firstNowMs{0};
    std::atomic<double> secondNowMs{0};
    std::atomic<double> firstWaitMs{0};

private:
    // `due`: an absolute file time, or a negative relative one, as SetWaitableTimer takes it.
    int WaitFor(LONGLONG due, HANDLE stop, HANDLE change);

    HANDLE m_timer;  // owned
    int m_nows = 0;
};
