#include "Remedian.h"

#include <windows.h>

#include "HandOverReporter.h"
#include "ProblemKeeper.h"
#include "RemedianObserver.h"
#include "mendwell/Boundary.h"

Remedian::Remedian() = default;

Remedian::~Remedian() = default;

PROBLEMSTATE Remedian::SolveProblem(const char* problemStatement, PROBLEMPRIORITY priority,
                                    ProblemNotifier* notifier) {
    RemedianHandOver handOver = {};
    handOver.timeMs = HandOverReporter::NowMs();
    handOver.threadId = GetCurrentThreadId();
    handOver.statement = problemStatement ? problemStatement : "";
    handOver.priority = priority;
    handOver.hadNotifier = notifier ? 1 : 0;
    const PROBLEMSTATE state = handOver.statement[0] ? PROBLEMSTATE_ACCEPTED : PROBLEMSTATE_REJECTED;
    // The logs first, so that an observer that sees the hand-over finds its record written.
    mendwell::GuardVoid([&] { ProblemKeeper::Instance().Keep(handOver.statement, state, priority); });
    // An observer's exception or a lack of memory for the line: the hand-over stands, and
    // nothing may cross back into the agent that called (a class library exception is freed).
    mendwell::GuardVoid([&] { HandOverReporter::Instance().Report(handOver); });
    return state;
}

void RemedianSetObserver(RemedianObserver observer, void* context) {
    // Only a failing lock can throw here; the previous observer then stays.
    mendwell::GuardVoid([&] { HandOverReporter::Instance().Observe(observer, context); });
}
