/*
 * Tests the log as its users see it: when a window is made, shown, copied or left out, and what
 * reaches the control and the file. The later tests turn to threads. A log starts a thread that
 * makes the window and posts its handle back to the thread that owns the log, and the destructor
 * ends that thread. Seams replace single system calls to make each step slow, fail or hang, while
 * ThreadHandleLedger counts starts and closes. Seams and ledgers are declared before the logs they
 * serve, so that they outlive them.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DebugLog.h"
#include "DebugLogProbe.h"
#include "debuglog/DebugLogWindow.h"
#include "testsupport/Caller.h"

using debuglogtest::ControlText;
using debuglogtest::LogWindows;
using debuglogtest::ReadFile;
using debuglogtest::TestInstance;
using debuglogtest::TitleOf;
using debuglogtest::WindowThread;

namespace {

// Counts the arrow that begins each entry's text, so texts written by the tests must not contain "
// -> " themselves.
size_t EntriesIn(const std::string& file) {
    size_t n = 0;
    for (size_t at = file.find(" -> "); at != std::string::npos; at = file.find(" -> ", at + 1)) ++n;
    return n;
}

// Runs `body` on a new thread of its own and waits for it.
void OnAnotherThread(const std::function<void()>& body, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    struct Call {
        static DWORD WINAPI Run(LPVOID p) {
            (*static_cast<const std::function<void()>*>(p))();
            return 0;
        }
    };
    // The thread gets only a pointer to the caller's function object, which must stay alive until
    // the wait below ends. Run makes the pointer const again.
    HANDLE thread = CreateThread(nullptr, 0, &Call::Run, const_cast<std::function<void()>*>(&body),
                                 0, nullptr);
    // A failed ASSERT here leaves only this helper; the calling test goes on, so it checks its own
    // results afterwards.
    ASSERT_NE(nullptr, thread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 30000));
    CloseHandle(thread);
}

// Polls `condition` for up to five seconds.
bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        Sleep(10);
    }
    // One last look after the final sleep, so a condition met during those 10 ms still counts.
    return condition();
}

void* NoMemory(size_t) { return nullptr; }

// A log whose state block could not be allocated.
struct InvalidLog {
    InvalidLog() : log(MakeInvalid()) {}
    static DebugLog MakeInvalid() {
        // The returned log is built while the seam is in place, and the seam goes when this
        // function ends. Later logs therefore allocate as usual.
        debuglogtest::ScopedCalls seam(&DebugLogOsCalls::allocate, &NoMemory);
        return DebugLog(TestInstance(), "never", nullptr, 100);
    }
    DebugLog log;
};

TEST(DebugLog, ALogWithoutMemoryIsNotValidAndItsCopyNeither) {
    DebugLog valid;
    EXPECT_EQ(1, valid.IsValid());

    InvalidLog invalid;
    EXPECT_EQ(0, invalid.log.IsValid());
    // Memory can be had again at this point, so the copy is invalid because its source is, not
    // because its own allocation failed.
    DebugLog copy(invalid.log);
    EXPECT_EQ(0, copy.IsValid());

    // Window operations do nothing; the file is written all the same.
    EXPECT_EQ(0, invalid.log.Initialize(TestInstance(), "t", nullptr, 100));
    EXPECT_EQ(nullptr, invalid.log.GetWindow());
    EXPECT_EQ(0, invalid.log.ShowWindow(1));
    EXPECT_EQ(0, invalid.log.ShowWindow(0));
    EXPECT_EQ(0, invalid.log.OutputWindowText("x", 0));
    invalid.log.ClearWindowText();
    EXPECT_EQ(0, invalid.log.OutputText("written", 0));
    EXPECT_EQ(1u, EntriesIn(ReadFile("DebugLog.txt")));
    EXPECT_TRUE(LogWindows().empty());

    // Assignment between a valid and an invalid log changes neither.
    valid = invalid.log;
    EXPECT_EQ(1, valid.IsValid());
    invalid.log = valid;
    EXPECT_EQ(0, invalid.log.IsValid());
}

TEST(DebugLog, ANullInstanceWritesTheFileButNeverMakesAWindow) {
    DebugLog log(nullptr, "no instance", nullptr, 100);
    EXPECT_EQ(1, log.IsValid());
    EXPECT_EQ(0, log.Initialize(nullptr, "still none", nullptr, 100));
    EXPECT_EQ(0, log.OutputText("one", 0));
    EXPECT_EQ(nullptr, log.GetWindow());
    EXPECT_EQ(0, log.ShowWindow(1));
    // Hiding succeeds with no window, since there is nothing to hide, whereas showing gives 0
    // because it would have to make one.
    EXPECT_EQ(1, log.ShowWindow(0));
    EXPECT_EQ(0, log.OutputWindowText("two", 0));
    // Two texts were sent but only OutputText writes to the file; OutputWindowText leaves no entry
    // there.
    EXPECT_EQ(2u - 1u, EntriesIn(ReadFile("DebugLog.txt")));
    EXPECT_TRUE(LogWindows().empty());

    // Initialize with an instance makes windows possible from then on.
    EXPECT_EQ(1, log.Initialize(TestInstance(), nullptr, nullptr, 0));
    // The log starts working with windows without being made anew, because each request looks for
    // a window again.
    EXPECT_NE(nullptr, log.GetWindow());
}

TEST(DebugLog, ShowWindowHidesWithoutMakingAndShowsByMaking) {
    DebugLog log(TestInstance(), "show", nullptr, 100);
    EXPECT_EQ(1, log.ShowWindow(0));
    EXPECT_TRUE(LogWindows().empty()) << "hiding makes no window";

    EXPECT_NE(0, log.ShowWindow(1));
    const std::vector<HWND> windows = LogWindows();
    ASSERT_EQ(1u, windows.size());
    EXPECT_TRUE(IsWindowVisible(windows[0]));
    // The window that showing made is kept: asking for it afterwards gives the same handle and no
    // second window.
    EXPECT_EQ(windows[0], log.GetWindow());

    EXPECT_NE(0, log.ShowWindow(0));
    EXPECT_FALSE(IsWindowVisible(windows[0]));
    // Hiding keeps the window alive, so its text and handle remain for the next request.
    EXPECT_TRUE(IsWindow(windows[0]));
}

enum class Window { kMissing, kHidden, kVisible };

// One state of the window before the output, and whether text sent with this onlyIfVisible should
// end up in the control.
struct OutputCase {
    const char* label;
    Window window;
    int onlyIfVisible;
    bool reachesTheWindow;
};

const OutputCase kOutputs[] = {
    {"only if visible, no window", Window::kMissing, 1, false},
    {"only if visible, hidden window", Window::kHidden, 1, false},
    {"only if visible, visible window", Window::kVisible, 1, true},
    {"always, no window (made hidden)", Window::kMissing, 0, true},
    {"always, hidden window", Window::kHidden, 0, true},
    {"always, visible window", Window::kVisible, 0, true},
};

TEST(DebugLog, OutputTextWritesTheFileAndTheWindowAsAskedAndAlwaysGivesZero) {
    for (const OutputCase& row : kOutputs) {
        SCOPED_TRACE(row.label);
        // Entries are appended, so without this the second row would count 4 entries instead of 2.
        DeleteFileA("DebugLog.txt");
        DebugLog log(TestInstance(), row.label, nullptr, 100);
        if (row.window != Window::kMissing) {
            // GetWindow makes the window hidden, which is all the kHidden rows need; the kVisible
            // rows show it next.
            ASSERT_NE(nullptr, log.GetWindow());
        }
        if (row.window == Window::kVisible) log.ShowWindow(1);

        EXPECT_EQ(0, log.OutputText("abc", row.onlyIfVisible));
        EXPECT_EQ(0, log.OutputWindowText("def", row.onlyIfVisible));
        EXPECT_EQ(0, log.OutputFileText("ghi"));
        // Three calls leave two entries, "abc" and "ghi", because OutputWindowText does not touch
        // the file.
        EXPECT_EQ(2u, EntriesIn(ReadFile("DebugLog.txt")));

        const std::vector<HWND> windows = LogWindows();
        // The one state in which nothing may be made: a request only for a visible window, with no
        // window there. The same start with onlyIfVisible 0 goes on below and finds a hidden
        // window.
        if (row.window == Window::kMissing && !row.reachesTheWindow) {
            EXPECT_TRUE(windows.empty());
            continue;
        }
        ASSERT_EQ(1u, windows.size());
        EXPECT_EQ(row.window == Window::kVisible, IsWindowVisible(windows[0]) != FALSE);
        // The two window texts follow each other with no separator or line break added, and "ghi"
        // stays out of the control.
        EXPECT_EQ(row.reachesTheWindow ? "abcdef" : "", ControlText(windows[0]));
    }
}

TEST(DebugLog, ClearWindowTextNeverMakesAWindow) {
    DebugLog log(TestInstance(), "clear", nullptr, 100);
    // With no window there is nothing to clear, and the request must not start a log thread just
    // to empty a new control.
    log.ClearWindowText();
    EXPECT_TRUE(LogWindows().empty());
}

TEST(DebugLog, TitlesAreCutTo255Characters) {
    const size_t lengths[] = {0, 1, 254, 255, 256, 300, 5000};
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        std::string title;
        // The letters run through the alphabet, so a title cut at the wrong place ends in a
        // different letter. At length 300 the last character kept is number 254 counted from 0,
        // and 254 % 26 is 20, a 'u'.
        for (size_t i = 0; i < length; ++i) title += static_cast<char>('a' + i % 26);
        DebugLog log(TestInstance(), title.c_str(), nullptr, 100);
        const HWND window = log.GetWindow();
        ASSERT_NE(nullptr, window);
        // Shorter titles pass whole, as substr stops at the end of the string: 254 characters stay
        // 254, while 256 become 255.
        EXPECT_EQ(title.substr(0, 255), TitleOf(window));
    }
}

TEST(DebugLog, InitializeAppliesToTheNextWindowAndKeepsWhatItIsNotGiven) {
    DebugLog log(TestInstance(), "first title", nullptr, 120);
    const HWND first = log.GetWindow();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, log.Initialize(TestInstance(), "second title", nullptr, 0));
    EXPECT_EQ("first title", TitleOf(first)) << "an existing window keeps its title";

    // Sent, not posted, so the first window has handled its close before the next GetWindow asks
    // for a replacement.
    SendMessageA(first, WM_CLOSE, 0, 0);
    const HWND second = log.GetWindow();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("second title", TitleOf(second));
    RECT r = {};
    GetWindowRect(second, &r);
    EXPECT_EQ(120, r.bottom - r.top) << "a 0 height leaves the height as it was";
    // Gives neither title nor height, so the third window must still carry the title set by the
    // call before.
    EXPECT_EQ(1, log.Initialize(TestInstance(), nullptr, nullptr, 0));
    SendMessageA(second, WM_CLOSE, 0, 0);
    EXPECT_EQ("second title", TitleOf(log.GetWindow())) << "a null title leaves the title";
}

TEST(DebugLog, AssignmentFromALogWithAVisibleWindowGivesAVisibleEmptyWindowOfItsOwn) {
    DebugLog source(TestInstance(), "source title", nullptr, 140);
    source.OutputText("source text", 0);
    source.ShowWindow(1);
    DebugLog target(TestInstance(), "target title", nullptr, 100);

    target = source;
    const HWND mine = target.GetWindow();
    ASSERT_NE(nullptr, mine);
    // The windows differ because each log owns its own thread and window; only title, height and
    // visibility carry over, not the text.
    EXPECT_NE(source.GetWindow(), mine);
    EXPECT_TRUE(IsWindowVisible(mine));
    EXPECT_EQ("", ControlText(mine));
    EXPECT_EQ("source title", TitleOf(mine));
    RECT r = {};
    GetWindowRect(mine, &r);
    EXPECT_EQ(140, r.bottom - r.top);

    // A copy behaves the same way.
    DebugLog copy(source);
    EXPECT_EQ(1, copy.IsValid());
    // Source, target and copy have one window each. Copying made the third, before anything asked
    // the copy for it.
    ASSERT_EQ(3u, LogWindows().size());
    EXPECT_TRUE(IsWindowVisible(copy.GetWindow()));
    EXPECT_EQ("", ControlText(copy.GetWindow()));

    // Assigning a log to itself changes nothing.
    source = source;
    // If self-assignment went through the usual steps, the window would come back empty, as the
    // target's did above.
    EXPECT_EQ("source text", ControlText(source.GetWindow()));
}

TEST(DebugLog, AssignmentFromALogWithoutAWindowOrWithAHiddenOneMakesNoneVisible) {
    DebugLog source(TestInstance(), "no window yet", nullptr, 100);
    DebugLog target(TestInstance(), "target", nullptr, 100);
    target = source;
    EXPECT_TRUE(LogWindows().empty());

    // Makes the source's window without showing it, so the second assignment starts from a hidden
    // window.
    ASSERT_NE(nullptr, source.GetWindow());
    target = source;
    // Both windows are counted before target.GetWindow is called, so it was the assignment that
    // made the target's hidden one.
    ASSERT_EQ(2u, LogWindows().size());
    EXPECT_FALSE(IsWindowVisible(target.GetWindow()));
}

// --- Threads: who owns what, the handshake, and the stop ---

TEST(DebugLog, ServesItsWindowAtTheLowestPriorityAndMakesItAtTheHighest) {
    // Static because a member function of a local struct cannot reach the test's automatic
    // variables.
    static int s_priorityWhileMaking = 0;
    struct Probe {
        static int Register(HINSTANCE instance) {
            // Registration runs on the log thread before the window exists, so the priority read
            // here is the one used for making it.
            s_priorityWhileMaking = GetThreadPriority(GetCurrentThread());
            return RegisterLogWindowClass(instance);
        }
    };
    debuglogtest::ScopedCalls seam(&DebugLogOsCalls::registerWindowClass, &Probe::Register);

    DebugLog log(TestInstance(), "priorities", nullptr, 100);
    const HWND window = log.GetWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(THREAD_PRIORITY_HIGHEST, s_priorityWhileMaking);
    const DWORD id = GetWindowThreadProcessId(window, nullptr);
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    ASSERT_NE(nullptr, thread);
    // It lowers its priority just after it has handed over the window.
    EXPECT_TRUE(Eventually([&] { return GetThreadPriority(thread) == THREAD_PRIORITY_LOWEST; }))
        << GetThreadPriority(thread);
    CloseHandle(thread);
}

TEST(DebugLog, AThreadWithoutAMessageQueueYetStillGetsItsWindow) {
    HWND got = nullptr;
    std::string text;
    // A new thread has no message queue until it calls a function that needs one, and a message
    // posted to a thread without a queue is refused. The log has to see to the queue itself before
    // its thread posts the handle.
    OnAnotherThread([&] {
        DebugLog log(TestInstance(), "fresh thread", nullptr, 100);
        got = log.GetWindow();
        log.OutputText("abc", 0);
        // Read inside the body, because the window goes with the log when the body ends.
        // Afterwards `got` is only compared with null.
        if (got) text = ControlText(got);
    });
    EXPECT_NE(nullptr, got);
    EXPECT_EQ("abc", text);
}

int SlowClass(HINSTANCE instance) {
    // Leaves 300 ms between the start of the log thread and its window, time enough for a foreign
    // signal to arrive first.
    Sleep(300);
    return RegisterLogWindowClass(instance);
}

TEST(DebugLog, AnotherLogsSignalOnTheSharedEventDoesNotCutTheOwnersWaitShort) {
    // The window takes a while to make.
    debuglogtest::ScopedCalls seam(&DebugLogOsCalls::registerWindowClass, &SlowClass);

    // Another log (here a thread that acts like one) sets the machine-wide event all along.
    struct Signaller {
        static DWORD WINAPI Run(LPVOID stop) {
            // A named event is shared by everyone who opens that name, so this gives the same
            // object that the log waits on. It is manual-reset and stays set until someone resets
            // it.
            HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "DEBUGLOG_SYNC_EVENT");
            while (WaitForSingleObject(static_cast<HANDLE>(stop), 5) == WAIT_TIMEOUT) SetEvent(event);
            CloseHandle(event);
            return 0;
        }
    };
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE signaller = CreateThread(nullptr, 0, &Signaller::Run, stop, 0, nullptr);
    ASSERT_NE(nullptr, signaller);
    {
        DebugLog log(TestInstance(), "shared event", nullptr, 100);
        EXPECT_EQ(0, log.OutputText("abc", 0));
        const HWND window = log.GetWindow();
        ASSERT_NE(nullptr, window);
        // Had the wait ended on the foreign signal, the first request would have found no window
        // and "abc" would be missing here.
        EXPECT_EQ("abc", ControlText(window)) << "the first request already had its window";
        // One window also shows that GetWindow used the one made for OutputText and started no
        // second thread.
        EXPECT_EQ(1u, LogWindows().size());
    }
    // The signaller waits on `stop` until it ends, so the event is set first, the thread waited
    // for next, and the handles closed last.
    SetEvent(stop);
    WaitForSingleObject(signaller, 5000);
    CloseHandle(signaller);
    CloseHandle(stop);
}

int NoClass(HINSTANCE) { return 0; }

TEST(DebugLog, TheHandshakeEndsWhenTheLogThreadCannotRegisterItsClass) {
    debuglogtest::ThreadHandleLedger ledger;
    // Builds on the calls in place, so the ledger's recording calls stay active beside the failing
    // registration. Declared after the ledger, it is undone before it.
    const debuglogtest::ScopedCalls seam(&DebugLogOsCalls::registerWindowClass, &NoClass);
    {
        DebugLog log(TestInstance(), "no class", nullptr, 100);
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(nullptr, log.GetWindow());
        EXPECT_EQ(0, log.ShowWindow(1));
        EXPECT_EQ(0, log.OutputWindowText("x", 0));
        // Each request gave up when its thread ended, without waiting out a 2,000 ms slice.
        EXPECT_LT(GetTickCount64() - start, 2000u);
        EXPECT_TRUE(LogWindows().empty());
        // GetWindow, ShowWindow(1) and OutputWindowText each start a thread of their own, because
        // a failed start is not remembered and the next request tries again.
        EXPECT_EQ(3u, ledger.Started());
    }
    // Checked once the log is gone, so closes made by its destructor count too. The expected list
    // is {1, 1, 1}: a 0 would be a leaked handle and a 2 a double close.
    EXPECT_EQ(std::vector<int>(3, 1), ledger.Closes());
}

// Posts of the "created" message that fail, or that claim success and deliver nothing (as when
// code run for a message sent to the owner meanwhile takes the message out of its queue).
BOOL WINAPI PostThatFails(DWORD, UINT, WPARAM, LPARAM) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
}
// Success is reported, so the log thread believes the owner has the handle and keeps the window,
// which the owner never learns of.
BOOL WINAPI PostThatIsLost(DWORD, UINT, WPARAM, LPARAM) { return TRUE; }

struct LostHandleCase {
    const char* label;
    BOOL(WINAPI* post)(DWORD, UINT, WPARAM, LPARAM);
    size_t windowsLeft;  // while the log lives
};

const LostHandleCase kLostHandles[] = {
    {"the post fails: the window is not kept", &PostThatFails, 0},
    {"the message is taken away: the window stays hidden", &PostThatIsLost, 1},
};

TEST(DebugLog, AHandleThatNeverArrivesEndsTheHandshakeAndGivesNoWindow) {
    for (const LostHandleCase& row : kLostHandles) {
        SCOPED_TRACE(row.label);
        debuglogtest::ThreadHandleLedger ledger;
        const debuglogtest::ScopedCalls seam(&DebugLogOsCalls::postThreadMessage, row.post);
        {
            DebugLog log(TestInstance(), row.label, nullptr, 100);
            const ULONGLONG start = GetTickCount64();
            EXPECT_EQ(nullptr, log.GetWindow());
            // At most one 2,000 ms slice, however the handle was lost.
            EXPECT_LT(GetTickCount64() - start, 4000u);
            // The log thread removes a window it could not hand over in its own time, so the count
            // is polled and not read once.
            EXPECT_TRUE(Eventually([&] { return LogWindows().size() == row.windowsLeft; }));
        }
        // Even a window the owner never knew goes with the log, because the destructor stops the
        // thread that runs it.
        EXPECT_TRUE(LogWindows().empty());
        EXPECT_EQ(std::vector<int>(1, 1), ledger.Closes());
    }
}

HANDLE WINAPI NoThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                       LPDWORD) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

TEST(DebugLog, ALogThreadThatCannotStartGivesNoWindow) {
    debuglogtest::ScopedCalls seam(&DebugLogOsCalls::createThread, &NoThread);
    // The thread start fails at once, so there is no thread to wait for and no handle to close.
    DebugLog log(TestInstance(), "no thread", nullptr, 100);
    EXPECT_EQ(nullptr, log.GetWindow());
    EXPECT_EQ(0, log.ShowWindow(1));
    // The result is 0 although no window could be made; the file entry checked next is the only
    // trace of the text.
    EXPECT_EQ(0, log.OutputText("file only", 0));
    EXPECT_EQ(1u, EntriesIn(ReadFile("DebugLog.txt")));
}

TEST(DebugLog, ARequestFromAnotherThreadNeverLearnsItsWindowButNothingHangsOrLeaks) {
    debuglogtest::ThreadHandleLedger ledger;
    // The owner is a thread with a message queue, as a thread with windows of its own is: the
    // handles posted to it are delivered (to a thread without one they are not, and such a
    // window is not kept).
    MSG ignored;
    PeekMessageA(&ignored, nullptr, 0, 0, PM_NOREMOVE);
    {
        DebugLog log(TestInstance(), "owner elsewhere", nullptr, 100);
        int result = -1;
        // A value that is not null to begin with, so the null expected below proves that GetWindow
        // ran and gave it. The -1 in `result` does the same for OutputText.
        HWND seen = reinterpret_cast<HWND>(1);
        OnAnotherThread([&] {
            result = log.OutputText("from elsewhere", 0);
            seen = log.GetWindow();
        });
        EXPECT_EQ(0, result);
        EXPECT_EQ(nullptr, seen) << "the handle went to the owner's queue";
        // OutputText and GetWindow each found no window known to the log, so each started a
        // thread.
        EXPECT_EQ(2u, ledger.Started()) << "one log thread per request";
        EXPECT_EQ(1u, EntriesIn(ReadFile("DebugLog.txt"))) << "the file entry is written";
        // The owner's own request still gets a window of its own.
        EXPECT_NE(nullptr, log.GetWindow());
    }
    EXPECT_TRUE(LogWindows().empty()) << "every log thread was stopped";
    const std::vector<int> closes = ledger.Closes();
    // Two threads from the other thread's requests and one from the owner's own; the next check
    // wants one close for each.
    EXPECT_EQ(3u, closes.size());
    EXPECT_EQ(std::vector<int>(closes.size(), 1), closes);
}

TEST(DebugLog, OnceTheOwnerHoldsTheWindowTextFromAnyThreadReachesIt) {
    DebugLog log(TestInstance(), "writers", nullptr, 100);
    // The owner collects the handle first. From then on the log knows its window, and a request
    // from another thread needs no handshake.
    const HWND window = log.GetWindow();
    ASSERT_NE(nullptr, window);
    int result = -1;
    OnAnotherThread([&] { result = log.OutputText("from elsewhere", 0); });
    EXPECT_EQ(0, result);
    EXPECT_EQ("from elsewhere", ControlText(window)) << "in the control when the call returned";
    // Still one window, so the other thread's request used the existing one.
    EXPECT_EQ(1u, LogWindows().size());
}

enum class Before { kNothing, kUserClosed, kUserClosedAndReopened };

struct StopCase {
    const char* label;
    Before before;
    // Threads started over the log's life: closing the window ends its thread, so making it again
    // takes a second one.
    size_t threads;
};

const StopCase kStops[] = {
    {"window live", Before::kNothing, 1},
    {"window closed by the user", Before::kUserClosed, 1},
    {"window closed by the user, then made again", Before::kUserClosedAndReopened, 2},
};

TEST(DebugLog, StoppingClosesEveryLogThreadHandleExactlyOnce) {
    for (const StopCase& row : kStops) {
        SCOPED_TRACE(row.label);
        debuglogtest::ThreadHandleLedger ledger;
        DWORD lastThread = 0;
        HANDLE lastHandle = nullptr;
        {
            DebugLog log(TestInstance(), row.label, nullptr, 100);
            HWND window = log.GetWindow();
            ASSERT_NE(nullptr, window);
            if (row.before != Before::kNothing) {
                // Opened before the close, since the thread can no longer be found from the window
                // once that is destroyed.
                const WindowThread thread(window);
                // The same message that the close button in the title bar gives, so this takes the
                // user's way out.
                SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                // The wait makes sure the old thread is over before the log is asked for a window
                // again or destroyed.
                ASSERT_TRUE(thread.EndsWithin(2000));
            }
            if (row.before == Before::kUserClosedAndReopened) window = log.GetWindow();
            // After a close without reopening, the window is gone and the id is 0. No handle is
            // opened, and the checks on the last thread are skipped for that row.
            lastThread = GetWindowThreadProcessId(window, nullptr);
            if (lastThread) lastHandle = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, lastThread);
        }
        EXPECT_EQ(row.threads, ledger.Started());
        // For the reopened row this is {1, 1}: the first thread's handle is closed as well, not
        // merely replaced by the second.
        EXPECT_EQ(std::vector<int>(row.threads, 1), ledger.Closes());
        if (lastHandle) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lastHandle, 0)) << "ended before the stop returned";
            // Starts at 99 so that a failed query cannot pass for the expected exit code 0.
            DWORD code = 99;
            GetExitCodeThread(lastHandle, &code);
            EXPECT_EQ(0u, code);
            CloseHandle(lastHandle);
        }
    }
}

// A message loop whose thread never ends once it is asked to quit.
volatile LONG g_stuckThreads = 0;
BOOL WINAPI GetMessageThatNeverQuits(LPMSG message, HWND window, UINT first, UINT last) {
    const BOOL got = GetMessageA(message, window, first, last);
    // GetMessageA gives 0 only for WM_QUIT, so the thread works normally until it is asked to stop
    // and then sleeps for ever.
    if (got == 0) {
        InterlockedIncrement(&g_stuckThreads);
        for (;;) Sleep(1000);
    }
    return got;
}

TEST(DebugLog, ALogThreadThatDoesNotEndIsForcedToEndWithExitCode5) {
    debuglogtest::ThreadHandleLedger ledger;
    const debuglogtest::ScopedCalls seam(&DebugLogOsCalls::getMessage, &GetMessageThatNeverQuits);

    HANDLE logThread = nullptr;
    ULONGLONG elapsed = 0;
    {
        // Made with new so that the destructor runs at the delete below and can be timed by
        // itself.
        DebugLog* log = new DebugLog(TestInstance(), "stuck", nullptr, 100);
        const HWND window = log->GetWindow();
        ASSERT_NE(nullptr, window);
        // The handle is taken while the window still leads to its thread, and it keeps the exit
        // code readable after the end.
        logThread = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE,
                               GetWindowThreadProcessId(window, nullptr));
        ASSERT_NE(nullptr, logThread);
        const ULONGLONG start = GetTickCount64();
        delete log;
        elapsed = GetTickCount64() - start;
    }
    EXPECT_EQ(1, g_stuckThreads) << "the quit request reached the thread";
    // The destructor gives the thread about three seconds before forcing it. GetTickCount64 moves
    // in coarse steps, so the lower bound sits just under 3,000 ms.
    EXPECT_GE(elapsed, 2990u);
    EXPECT_LT(elapsed, 6000u);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(logThread, 0))
        << "the thread had ended before the block was freed";
    DWORD code = 0;
    GetExitCodeThread(logThread, &code);
    // An ordinary stop gives 0, as the stop test above checks, so 5 shows that the thread was
    // forced to end.
    EXPECT_EQ(5u, code);
    CloseHandle(logThread);
    // The forced way out closes the thread handle once, like the ordinary one.
    EXPECT_EQ(std::vector<int>(1, 1), ledger.Closes());
}

}  // namespace
