/*
 * Drives a DebugLog and its window from outside and checks the window class, the text control, the
 * placement and the ways the window can end. A DebugLog makes its window on request, so a test
 * first calls GetWindow or an output method, then inspects the handle with Win32 calls and
 * messages. Each log's window runs on a thread of its own, apart from the test's. Tests that need
 * another text control replace DebugLogOsCalls::loadLibrary through ScopedCalls, and the
 * replacement has to stand when the window is requested.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <richedit.h>

#include <string>

#include "DebugLog.h"
#include "DebugLogProbe.h"
#include "debuglog/DebugLogWindow.h"

using debuglogtest::ClassOf;
using debuglogtest::Control;
using debuglogtest::ControlText;
using debuglogtest::TestInstance;
using debuglogtest::WindowThread;

namespace {

// Gives screen coordinates. The rectangle starts as zeros, so a handle that is not a window shows
// up as an empty rectangle and not as stray numbers.
RECT RectOf(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    return r;
}

TEST(DebugLogWindowClass, RegistersOnceOnAnInstanceAndRefusesANullOne) {
    EXPECT_EQ(0, RegisterLogWindowClass(nullptr));
    // Holds whether or not an earlier test of the same process has registered the class, since a
    // class that is found counts as success too.
    ASSERT_EQ(1, RegisterLogWindowClass(TestInstance()));
    EXPECT_EQ(1, RegisterLogWindowClass(TestInstance())) << "found registered the second time";

    WNDCLASSA wc = {};
    ASSERT_TRUE(GetClassInfoA(TestInstance(), "Tarvel_DebugLog", &wc));
    EXPECT_EQ(static_cast<UINT>(CS_HREDRAW | CS_VREDRAW), wc.style);
    EXPECT_EQ(&DebugLogWndProc, wc.lpfnWndProc);
    EXPECT_EQ(0, wc.cbClsExtra);
    // The record pointer fits on x64 as well as on x86.
    EXPECT_EQ(static_cast<int>(sizeof(void*)), wc.cbWndExtra);
    // A class background may be a system colour index plus one instead of a brush handle; the
    // added one keeps colour index 0 apart from a null brush.
    EXPECT_EQ(reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)), wc.hbrBackground);
    EXPECT_EQ(nullptr, wc.hIcon);
    EXPECT_EQ(nullptr, wc.hCursor);
    EXPECT_EQ(nullptr, wc.lpszMenuName);
}

TEST(DebugLogWindow, NewWindowIsAHiddenToolWindowWithAnEmptyReadOnlyRichEditFillingIt) {
    DebugLog log(TestInstance(), "fresh", nullptr, 100);
    const HWND window = log.GetWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ("Tarvel_DebugLog", ClassOf(window));
    const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    // The mask also takes in WS_POPUP and WS_CHILD, so the equality proves both of them clear as
    // well as every overlapped-window bit set.
    EXPECT_EQ(static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW),
              style & (WS_OVERLAPPEDWINDOW | WS_POPUP | WS_CHILD));
    EXPECT_NE(0, GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_EQ(nullptr, GetParent(window));
    // GetParent answers a parent or an owner depending on the window's style, so the owner is
    // asked for separately.
    EXPECT_EQ(nullptr, GetWindow(window, GW_OWNER));

    const HWND control = Control(window);
    ASSERT_NE(nullptr, control);
    EXPECT_STRCASEEQ("RichEdit", ClassOf(control).c_str());
    const LONG_PTR controlStyle = GetWindowLongPtrA(control, GWL_STYLE);
    // The rich-edit control of Wine does not report its scroll-bar bits.
    const LONG_PTR withoutScrollBars = kDebugLogControlStyle & ~(WS_VSCROLL | WS_HSCROLL);
    EXPECT_EQ(withoutScrollBars, controlStyle & withoutScrollBars);
    EXPECT_NE(0, GetWindowLongPtrA(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    EXPECT_EQ("", ControlText(window));

    RECT client = {};
    GetClientRect(window, &client);
    RECT child = RectOf(control);
    // The count of 2 treats the rectangle as two points, its top left and bottom right corners.
    // Both move from screen to client coordinates, where a control that fills the window starts at
    // 0, 0.
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&child), 2);
    EXPECT_EQ(0, child.left);
    EXPECT_EQ(0, child.top);
    EXPECT_EQ(client.right, child.right);
    EXPECT_EQ(client.bottom, child.bottom);
}

TEST(DebugLogWindow, ControlFollowsTheWindowsSize) {
    DebugLog log(TestInstance(), "sized", nullptr, 100);
    const HWND window = log.GetWindow();
    ASSERT_NE(nullptr, window);
    // 500 by 300 is the outer size, frame included, so the control is compared with the client
    // area read back afterwards. The call is not asynchronous: it returns once the window's thread
    // has handled the new size, and the control can be measured at once.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 500, 300, SWP_NOZORDER | SWP_NOMOVE));
    RECT client = {};
    GetClientRect(window, &client);
    const RECT child = RectOf(Control(window));
    EXPECT_EQ(client.right, child.right - child.left);
    EXPECT_EQ(client.bottom, child.bottom - child.top);
}

TEST(DebugLogWindow, AppendAddsNoLineBreakAndClearStartsAgain) {
    DebugLog log(TestInstance(), "text", nullptr, 100);
    // No window has been asked for yet: the output call itself brings it up, and 0 is its answer
    // for success.
    ASSERT_EQ(0, log.OutputText("abc", 0));
    const HWND window = log.GetWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ("abc", ControlText(window));
    log.OutputText("def", 0);
    EXPECT_EQ("abcdef", ControlText(window));

    log.ClearWindowText();
    EXPECT_EQ("", ControlText(window));
    log.OutputWindowText("ghi", 0);
    EXPECT_EQ("ghi", ControlText(window));
    // A null text appends nothing.
    SendMessageA(window, WM_DEBUGLOG_APPEND, 0, 0);
    EXPECT_EQ("ghi", ControlText(window));
}

TEST(DebugLogWindow, PlacedBelowTheAnchorAndAsWideOrAtTheDefaultPlace600Wide) {
    const HWND anchor = CreateWindowExA(0, "Static", "anchor", WS_POPUP, 100, 50, 400, 250,
                                        nullptr, nullptr, TestInstance(), nullptr);
    ASSERT_NE(nullptr, anchor);
    const RECT a = RectOf(anchor);
    // The expected places below are worked out from these numbers, so the test stops here if the
    // system put the anchor elsewhere. Right is 100 + 400 and bottom is 50 + 250.
    ASSERT_EQ(100, a.left);
    ASSERT_EQ(50, a.top);
    ASSERT_EQ(500, a.right);
    ASSERT_EQ(300, a.bottom);

    {
        DebugLog below(TestInstance(), "below", anchor, 100);
        const RECT r = RectOf(below.GetWindow());
        EXPECT_EQ(100, r.left);
        // The anchor's bottom is 300, which is one past its last row, so a top of 299 lets the log
        // window cover that last row by one pixel. The width is the anchor's, 500 - 100 = 400, and
        // the height is the constructor's last argument.
        EXPECT_EQ(299, r.top);
        EXPECT_EQ(400, r.right - r.left);
        EXPECT_EQ(100, r.bottom - r.top);
        // The anchor only lends its position: a log window that it owned would be destroyed along
        // with it.
        EXPECT_NE(anchor, GetParent(below.GetWindow()));
        EXPECT_NE(anchor, GetWindow(below.GetWindow(), GW_OWNER));
    }
    {
        // Without an anchor only the size is checked, because the default position is not fixed by
        // this test.
        DebugLog free(TestInstance(), "free", nullptr, 100);
        const RECT r = RectOf(free.GetWindow());
        EXPECT_EQ(600, r.right - r.left);
        EXPECT_EQ(100, r.bottom - r.top);
    }
    {
        DebugLog taller(TestInstance(), "taller", anchor, 180);
        const RECT r = RectOf(taller.GetWindow());
        EXPECT_EQ(180, r.bottom - r.top);
    }
    DestroyWindow(anchor);
}

TEST(DebugLogWindow, AnAnchorThatIsGoneLeavesTheDefaultPlace) {
    const HWND anchor = CreateWindowExA(0, "Static", "anchor", WS_POPUP, 100, 50, 400, 250,
                                        nullptr, nullptr, TestInstance(), nullptr);
    ASSERT_NE(nullptr, anchor);
    DebugLog log(TestInstance(), "orphan", anchor, 100);
    // The order matters: the log is given a live anchor, which is gone before the first request
    // makes the window. The handle therefore has to be judged at the request and not in the
    // constructor. A width of 400 would mean that the old anchor was still used; 600 is the
    // default.
    DestroyWindow(anchor);
    const HWND window = log.GetWindow();
    ASSERT_NE(nullptr, window);
    const RECT r = RectOf(window);
    EXPECT_EQ(600, r.right - r.left);
}

// Fails as LoadLibraryA does for a missing file, with a null module and the error set, whatever
// name it is asked for.
HMODULE WINAPI NoLibrary(LPCSTR) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

TEST(DebugLogWindow, WithoutRichEditAPlainEditOnTheButtonFaceWithTheDefaultFont) {
    // Declared before the log, so it is also destroyed after it: the replaced call stays in place
    // for the log's whole life.
    debuglogtest::ScopedCalls seam(&DebugLogOsCalls::loadLibrary, &NoLibrary);

    DebugLog log(TestInstance(), "plain", nullptr, 100);
    const HWND window = log.GetWindow();
    ASSERT_NE(nullptr, window);
    const HWND control = Control(window);
    ASSERT_NE(nullptr, control);
    EXPECT_STRCASEEQ("Edit", ClassOf(control).c_str());
    // The plain edit control reports its scroll-bar bits, so the whole style is compared here,
    // without the mask that the rich-edit test needs.
    EXPECT_EQ(static_cast<LONG_PTR>(kDebugLogControlStyle), GetWindowLongPtrA(control, GWL_STYLE));
    // WM_GETFONT answers null as long as a control draws with the system font, that is, until
    // somebody sends it WM_SETFONT.
    EXPECT_EQ(nullptr, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)))
        << "keeps the default font";
    // EM_LIMITTEXT 0 gives the control its largest limit.
    EXPECT_GE(static_cast<DWORD>(SendMessageA(control, EM_GETLIMITTEXT, 0, 0)), 0x7FFFFFFEu);

    // The window answers the control's colour question with the class background.
    const HDC dc = GetDC(control);
    EXPECT_EQ(static_cast<LRESULT>(COLOR_BTNFACE + 1),
              SendMessageA(window, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(control)));
    // The window passes its own handle as the control here, which is a valid window but not the
    // text control.
    EXPECT_EQ(0, SendMessageA(window, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                              reinterpret_cast<LPARAM>(window)))
        << "nothing for a control that is not its child";
    ReleaseDC(control, dc);

    log.OutputText("abc", 0);
    log.OutputText("def", 0);
    EXPECT_EQ("abcdef", ControlText(window));
    log.ClearWindowText();
    log.OutputText("g", 0);
    EXPECT_EQ("g", ControlText(window));
}

// A library loads, but it is not the rich-edit library: the "RichEdit" control cannot be made.
HMODULE WINAPI WrongLibrary(LPCSTR) { return LoadLibraryA("version.dll"); }

TEST(DebugLogWindow, AWindowWhoseControlCannotBeMadeIsNotMadeAndTheNextRequestTriesAgain) {
    // With the class registered already, the control could be made in spite of the wrong library,
    // and the failure that this test needs would not happen.
    if (GetModuleHandleA("riched32.dll")) GTEST_SKIP() << "the rich-edit class exists already";
    // Made outside the inner block, so that the same log is asked first with the wrong library and
    // then, once the seam is gone, with the usual one.
    DebugLog log(TestInstance(), "no control", nullptr, 100);
    {
        debuglogtest::ScopedCalls seam(&DebugLogOsCalls::loadLibrary, &WrongLibrary);
        // A library that loads selects the rich-edit control, so there is no fall back to the
        // plain edit as there is when loading fails. Both requests below fail, and neither may
        // leave a half-made window behind.
        EXPECT_EQ(nullptr, log.GetWindow());
        EXPECT_EQ(0, log.ShowWindow(1));
        EXPECT_TRUE(debuglogtest::LogWindows().empty());
    }
    const HWND window = log.GetWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_STRCASEEQ("RichEdit", ClassOf(Control(window)).c_str());
}

TEST(DebugLogWindow, RichEditGetsTheFixedFontAndTheButtonFace) {
    DebugLog log(TestInstance(), "rich", nullptr, 100);
    const HWND control = Control(log.GetWindow());
    ASSERT_NE(nullptr, control);
    // The rich-edit control keeps no font handle: its default character format names the face.
    LOGFONTA fixed = {};
    ASSERT_NE(0, GetObjectA(GetStockObject(SYSTEM_FIXED_FONT), sizeof fixed, &fixed));
    CHARFORMATA format = {};
    // The control tells from cbSize which form of the structure it was given; left at zero, the
    // message would not fill in the face name.
    format.cbSize = sizeof format;
    SendMessageA(control, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    EXPECT_STREQ(fixed.lfFaceName, format.szFaceName);
    // EM_SETBKGNDCOLOR answers the colour it replaces: ask it back by setting it again.
    EXPECT_EQ(static_cast<LRESULT>(GetSysColor(COLOR_BTNFACE)),
              SendMessageA(control, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE)));
}

TEST(DebugLogWindow, TheRichEditLibraryGoesWithTheLastWindow) {
    // A module stays loaded while anyone holds a reference to it, so with another holder the check
    // after the block could not see the log's own reference go.
    if (GetModuleHandleA("riched32.dll")) GTEST_SKIP() << "loaded by someone else already";
    {
        DebugLog log(TestInstance(), "library", nullptr, 100);
        ASSERT_NE(nullptr, log.GetWindow());
        EXPECT_NE(nullptr, GetModuleHandleA("riched32.dll"));
    }
    EXPECT_EQ(nullptr, GetModuleHandleA("riched32.dll"))
        << "the window's record and library are freed when the log stops its thread";
}

// One row for each kind of text control, so that the caret test runs the same steps on both.
struct ControlCase {
    const char* label;
    bool richEdit;
};

// GoogleTest finds this overload through the namespace of ControlCase and prints the label in
// place of the raw bytes of the row.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.label; }

class DebugLogWindowControl : public ::testing::TestWithParam<ControlCase> {
protected:
    static DebugLogOsCalls Calls(bool richEdit) {
        // Starts from the default calls and changes at most the one, so the rich-edit row runs
        // with nothing replaced.
        DebugLogOsCalls calls = debuglogtest::Defaults();
        if (!richEdit) calls.loadLibrary = &NoLibrary;
        return calls;
    }
    // As a member of the fixture it is in place before the test body starts and outlives the
    // DebugLog that is local to the body.
    debuglogtest::ScopedCalls m_seam{Calls(GetParam().richEdit)};
};

// Appending by replacing the selection works only if the selection is first moved to the end of
// the text. The caret and the selection are set here as a user would leave them between two
// outputs.
TEST_P(DebugLogWindowControl, AppendGoesToTheEndWhereverTheUserPutTheCaretOrSelection) {
    DebugLog log(TestInstance(), "caret", nullptr, 100);
    log.OutputText("abc", 0);
    const HWND window = log.GetWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_STRCASEEQ(GetParam().richEdit ? "RichEdit" : "Edit", ClassOf(Control(window)).c_str());

    SendMessageA(Control(window), EM_SETSEL, 1, 1);  // a click after the "a"
    log.OutputText("def", 0);
    EXPECT_EQ("abcdef", ControlText(window));
    SendMessageA(Control(window), EM_SETSEL, 0, 2);  // a drag over "ab"
    // Were the selection left at "ab", this text would replace it and give "\r\nghicdef" instead
    // of following "abcdef".
    log.OutputText("\r\nghi", 0);
    EXPECT_EQ("abcdef\r\nghi", ControlText(window));
    log.OutputText("jkl", 0);
    EXPECT_EQ("abcdef\r\nghijkl", ControlText(window));

    // Selects "cd". Clearing has to take the whole text, not just what is selected.
    SendMessageA(Control(window), EM_SETSEL, 2, 4);
    log.ClearWindowText();
    EXPECT_EQ("", ControlText(window));
    log.OutputText("mno", 0);
    EXPECT_EQ("mno", ControlText(window));
}

INSTANTIATE_TEST_SUITE_P(Controls, DebugLogWindowControl,
                         ::testing::Values(ControlCase{"rich edit", true},
                                           ControlCase{"plain edit", false}));

enum class Ending { kCloseBox, kClose, kEndSession, kEndSessionCancelled };

struct EndingCase {
    const char* label;
    Ending ending;
    // Whether the window and its thread are expected to be gone after the message.
    bool destroys;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.label; }

class DebugLogWindowEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(DebugLogWindowEnding, DestroysTheWindowAndEndsItsThreadOrNot) {
    const EndingCase& row = GetParam();
    DebugLog log(TestInstance(), "ending", nullptr, 100);
    log.OutputText("before", 0);
    const HWND window = log.GetWindow();
    ASSERT_NE(nullptr, window);
    // Taken while the window still exists, since a destroyed window's handle no longer leads to
    // its thread.
    const WindowThread thread(window);
    switch (row.ending) {
        // SC_CLOSE is the command that the close box sends; default handling turns it into
        // WM_CLOSE.
        case Ending::kCloseBox: SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        case Ending::kClose: SendMessageA(window, WM_CLOSE, 0, 0); break;
        // The first parameter tells whether the session really ends: 1 here, and 0 in the next
        // case, where the ending was called off.
        case Ending::kEndSession: SendMessageA(window, WM_ENDSESSION, 1, 0); break;
        case Ending::kEndSessionCancelled: SendMessageA(window, WM_ENDSESSION, 0, 0); break;
    }
    if (!row.destroys) {
        EXPECT_TRUE(IsWindow(window));
        // A thread that should live on can only be watched for a while, so this waits a short 100
        // ms. The same handle from GetWindow then shows that no replacement was made.
        EXPECT_FALSE(thread.EndsWithin(100));
        EXPECT_EQ(window, log.GetWindow());
        return;
    }
    // SendMessageA returns after the window has handled the message, so the window is gone by now.
    // The thread still has to leave its message loop, and gets up to 2000 ms for that.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(thread.EndsWithin(2000));
    EXPECT_EQ(0u, thread.ExitCode());

    // The next request makes a new, empty window on a new thread.
    EXPECT_EQ(0, log.OutputText("after", 0));
    const HWND next = log.GetWindow();
    ASSERT_NE(nullptr, next);
    EXPECT_TRUE(IsWindow(next));
    EXPECT_FALSE(IsWindowVisible(next));
    // "before" is not carried over: it was held by the control that went with the old window.
    EXPECT_EQ("after", ControlText(next));
    EXPECT_NE(thread.id(), GetWindowThreadProcessId(next, nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, DebugLogWindowEnding,
    ::testing::Values(EndingCase{"close box", Ending::kCloseBox, true},
                      EndingCase{"close", Ending::kClose, true},
                      EndingCase{"Windows is ending", Ending::kEndSession, true},
                      EndingCase{"ending cancelled", Ending::kEndSessionCancelled, false}));

// Both logs use one window class on one instance, so the second finds it registered. Threads and
// texts must still be separate.
TEST(DebugLogWindow, ASecondWindowOnOneInstanceIsMadeAllTheSame) {
    DebugLog first(TestInstance(), "first", nullptr, 100);
    DebugLog second(TestInstance(), "second", nullptr, 100);
    const HWND a = first.GetWindow();
    const HWND b = second.GetWindow();
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_NE(GetWindowThreadProcessId(a, nullptr), GetWindowThreadProcessId(b, nullptr));
    first.OutputText("one", 0);
    second.OutputText("two", 0);
    EXPECT_EQ("one", ControlText(a));
    EXPECT_EQ("two", ControlText(b));
}

}  // namespace
