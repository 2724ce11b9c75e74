#pragma once

#include "Remedian.h"

// What the stand-in problem-solving library shows of each hand-over, so that tests and the
// demo can see every agent's call of Remedian::SolveProblem.
//
// Without an observer each hand-over prints one line to the process's standard output:
//
//   Remedian: hand-over at 2024-05-01 12:00:00.250 UTC, thread 1234, priority 1, no notifier: "Disk is full"
//
// ("with notifier" when one was given). The time is the call's, in UTC with milliseconds. The
// statement is quoted, with \\, \", \n, \r, \t and \xNN (other control bytes) escaped so that
// one hand-over is always one line; a null statement prints as "".

extern "C" {

// One hand-over, as SolveProblem received it.
struct RemedianHandOver {
    long long timeMs;          // when the call was made: milliseconds since 1970-01-01 00:00 UTC
    unsigned long threadId;    // the calling thread
    const char* statement;     // the statement text, never null ("" for a null one); valid
                               // only during the observer's call
    PROBLEMPRIORITY priority;  // as given
    int hadNotifier;           // 1 when a notifier was given, else 0
};

// Sees each hand-over synchronously, on the thread that called SolveProblem, before
// SolveProblem returns. Calls of the observer never overlap: hand-overs from several threads
// are delivered one at a time. It may call SolveProblem or RemedianSetObserver itself. An
// exception escaping it is dropped.
typedef void (*RemedianObserver)(const RemedianHandOver* handOver, void* context);

// Installs `observer` with its `context` in place of the previous one, for every Remedian
// object of the process; null goes back to printing lines. When it returns, the previous
// observer is not running and will not be called again (unless called from within the
// observer itself), so its context may be freed then.
REMEDIAN_API void RemedianSetObserver(RemedianObserver observer, void* context);

}  // extern "C"
