#pragma once

// Helpers for the problem-model tests: a fixture that points every event log at a file of the
// test's own, and a recorder of notifier callbacks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Problem.h"
#include "ProblemNotifier.h"
#include "afx/CString.h"

namespace problemtest {

// Every Problem makes a Context, and with it an event log that reads and writes the file the
// registry names: this fixture names "events.dat" in the test's own directory.
class ProblemTest : public ::testing::Test {
protected:
    void SetUp() override;
    std::string logPath;
};

// What one callback saw: the identifier the notifier held at that moment, the state, the data.
struct Announcement {
    CString category;
    int number;
    PROBLEMSTATE state;
    void* data;
};

// The announcements of every notifier made with Recorder::Attach, in order.
class Recorder {
public:
    Recorder() = default;
    // Attaches at once (see Attach).
    explicit Recorder(ProblemNotifier& notifier) { Attach(notifier); }
    Recorder(const Recorder&) = delete;  // the notifier holds this recorder's address
    Recorder& operator=(const Recorder&) = delete;

    // Gives `notifier` the recording callback, with this recorder as its data.
    void Attach(ProblemNotifier& notifier);
    std::vector<Announcement> calls;
    // The states announced, in order.
    std::vector<int> States() const;

private:
    static void Record(AtomID& problemID, PROBLEMSTATE state, void* data);
};

// Raises `problem` as a raiser does: gives it `notifier`, then the statement, then `state`;
// the announcements these make go to the notifier's callback.
void Raise(Problem& problem, ProblemNotifier& notifier, const char* statement,
           PROBLEMSTATE state);

}  // namespace problemtest
