#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "EventFileBytes.h"
#include "MoreInfo.h"
#include "Problem.h"
#include "ProblemTestSupport.h"

// This program links Quillet.dll through its exports, as a host or the problem-solving library
// does: the problem model's code, its counter and its module instance are the DLL's.
using problemtest::ProblemTest;
using problemtest::Raise;
using problemtest::Recorder;

namespace {

// Extra information made by this program and deleted by the DLL through its virtual
// destructor.
class CountingInfo : public MoreInfo {
public:
    explicit CountingInfo(int& deletions) : m_deletions(deletions) {}
    ~CountingInfo() override { ++m_deletions; }

private:
    int& m_deletions;
};

}  // namespace

// The DLL's counter is 1000 when the library is loaded: ctest runs each case in a process of
// its own, and this case is also the program's first.
TEST_F(ProblemTest, ProblemsMadeThroughTheDllAreNumberedFrom1001) {
    ASSERT_NE(nullptr, GetModuleHandleA("Quillet.dll"));
    Problem first;
    Problem second;
    Problem copy(first);
    Problem third;
    EXPECT_EQ((std::vector<int>{1001, 1002, 1001, 1003}),
              (std::vector<int>{first.number(), second.number(), copy.number(), third.number()}));
}

TEST_F(ProblemTest, TheDllsProblemsAnnounceShareAndLog) {
    const HMODULE quillet = GetModuleHandleA("Quillet.dll");
    ASSERT_NE(nullptr, quillet);
    int deletions = 0;
    ProblemNotifier notifier;
    Recorder recorder(notifier);
    {
        Problem problem;
        Raise(problem, notifier, "Printer is offline", PROBLEMSTATE_ACCEPTED);
        problem.currentAction().moreInfo(new CountingInfo(deletions));
        {
            Problem copy(problem);
            EXPECT_EQ(problem.currentAction().moreInfo(), copy.currentAction().moreInfo());
        }
        EXPECT_EQ(0, deletions);

        // The debug log's window class and window belong to Quillet.dll's module.
        HWND window = problem.context().debugLog().GetWindow();
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(reinterpret_cast<HINSTANCE>(quillet),
                  reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)));

        problem.context().eventLog().Add(*new EventObject(&problem));
    }
    EXPECT_EQ(1, deletions);
    // Told of 1 and 2, then, through the copy, of 1 and 2 again.
    EXPECT_EQ((std::vector<int>{1, 2, 1, 2}), recorder.States());
    EventLog reader;
    EXPECT_EQ(1, reader.GetEventList().GetCount());
}
