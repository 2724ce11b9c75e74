#pragma once

#include <mutex>
#include <string>

#include "RemedianObserver.h"

// Where the stand-in library shows its hand-overs: to the observer that a test installed or,
// without one, as one line on the process's standard output. One per process; every member
// is safe to call from any thread.
class HandOverReporter {
public:
    static HandOverReporter& Instance();

    // Installs `observer` (null: print lines). Waits for a report in progress on another
    // thread to finish, so the previous observer is not running when this returns.
    void Observe(RemedianObserver observer, void* context);

    // Delivers one hand-over, synchronously on the calling thread, one report at a time.
    // Lets an observer's exception, or a lack of memory for the line, pass to the caller.
    void Report(const RemedianHandOver& handOver);

    // Prints "Remedian: <text>" as a line of its own when no observer is installed (a host
    // that watches says what it needs itself). Lets a lack of memory pass to the caller.
    void Note(const std::string& text);

    // The line printed for a hand-over, with its newline.
    static std::string FormatLine(const RemedianHandOver& handOver);

    // The current time in milliseconds since 1970-01-01 00:00 UTC.
    static long long NowMs();

private:
    HandOverReporter() = default;

    // Recursive: an observer may hand over a problem or change the observer itself.
    std::recursive_mutex m_lock;
    RemedianObserver m_observer = nullptr;
    void* m_context = nullptr;
};
