#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "Problem.h"
#include "ProblemTestSupport.h"
#include "QuilletModule.h"

using problemtest::ProblemTest;

namespace {

const char kTitle[] = "Pocketsage (Problem.Context - Debugging Log)";

std::string TitleOf(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// The windows of the class "Tarvel_DebugLog" that belong to this process (other test
// processes make theirs at the same time).
int OwnLogWindows() {
    struct Count {
        static BOOL CALLBACK Visit(HWND window, LPARAM counter) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            char name[64] = {};
            GetClassNameA(window, name, sizeof name);
            if (process == GetCurrentProcessId() && std::string(name) == "Tarvel_DebugLog")
                ++*reinterpret_cast<int*>(counter);
            return TRUE;
        }
    };
    int count = 0;
    EnumWindows(&Count::Visit, reinterpret_cast<LPARAM>(&count));
    return count;
}

int HeightOf(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    return r.bottom - r.top;
}

}  // namespace

// A context's debug log is made with Quillet's module instance, its title, no anchor and the
// height 100; its window is made only when asked for, and goes with the problem.
TEST_F(ProblemTest, ContextMakesItsDebugLogWithQuilletsInstanceTitleAndHeight) {
    HWND window = nullptr;
    {
        Problem problem;
        DebugLog& log = problem.context().debugLog();
        EXPECT_EQ(&log, &problem.context().debugLog());
        EXPECT_EQ(1, log.IsValid());
        EXPECT_EQ(0, OwnLogWindows()) << "no window made yet";

        window = log.GetWindow();
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(kTitle, TitleOf(window));
        EXPECT_EQ(QuilletModule::Instance(),
                  reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)));
        EXPECT_EQ(100, HeightOf(window));
        EXPECT_EQ(nullptr, GetWindow(window, GW_OWNER));
        EXPECT_EQ(nullptr, GetParent(window));
        EXPECT_FALSE(IsWindowVisible(window));

        // A copied problem's context has a debug log of its own, with a window of its own.
        Problem copy(problem);
        EXPECT_EQ(1, copy.context().debugLog().IsValid());
        HWND copied = copy.context().debugLog().GetWindow();
        ASSERT_NE(nullptr, copied);
        EXPECT_NE(window, copied);
        EXPECT_EQ(kTitle, TitleOf(copied));
    }
    EXPECT_FALSE(IsWindow(window)) << "the log's thread, and its window, end with the problem";
}

TEST_F(ProblemTest, ContextAccessorsAssignTheDebugLog) {
    Problem problem;
    DebugLog other(QuilletModule::Instance(), "another title", nullptr, 140);
    DebugLog& field = problem.context().debugLog(other);
    EXPECT_EQ(&field, &problem.context().debugLog());
    HWND window = field.GetWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ("another title", TitleOf(window));
    EXPECT_EQ(140, HeightOf(window));
}
