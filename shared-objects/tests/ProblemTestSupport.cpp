/*
 * Sends each test's event log to a temporary file and records what notifiers announce.
 */
#include "ProblemTestSupport.h"

#include "EventFileBytes.h"

namespace problemtest {

void ProblemTest::SetUp() {
    logPath = eventtest::TempPath("events.dat");
    eventtest::PointLogsAt(logPath);
}

void Recorder::Attach(ProblemNotifier& notifier) {
    notifier.problemCallback(&Recorder::Record);
    // Record is static and finds its recorder only through this pointer, so a test must not
    // replace the data while recording.
    notifier.data(this);
}

std::vector<int> Recorder::States() const {
    std::vector<int> states;
    for (const Announcement& a : calls) states.push_back(static_cast<int>(a.state));
    return states;
}

void Recorder::Record(AtomID& problemID, PROBLEMSTATE state, void* data) {
    static_cast<Recorder*>(data)->calls.push_back(
        {problemID.category(), problemID.number(), state, data});
}

void Raise(Problem& problem, ProblemNotifier& notifier, const char* statement,
           PROBLEMSTATE state) {
    // The notifier goes in first, otherwise the statement's state 1 would go unannounced.
    problem.notifier(&notifier);
    problem.problemStatement(statement);
    problem.state(state);
}

}  // namespace problemtest
