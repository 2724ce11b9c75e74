// The monitor thread, its window "Monitor" and the 4-byte flag word, in real windows.
#include <gtest/gtest.h>

#include <string>

#include "MonitorTestSupport.h"
#include "mendwell/UniqueHandle.h"
#include "testsupport/Caller.h"

namespace {

using namespace monitortest;

// A monitor whose Windows directory and local application-data folder lie in the test's own
// temporary directory, so that tests running side by side never share a monitor file.
class MonitorTest : public ::testing::Test {
protected:
    MonitorTest()
        : places(MakeTestPlaces()),
          directory(places.windowsDirectory.c_str()),
          localAppData(places.localAppData.c_str()) {}

    // Starts the monitor on a new object and waits for its window; the earlier word is judged
    // by then.
    ShutdownChk& StartMonitor(HWND* window, testsupport::Caller caller = {}) {
        const testsupport::CallerTrace trace(caller);
        ShutdownChk& object = NewMonitoredObject();
        EXPECT_EQ(1, object.ScanShutdown());
        *window = WaitForMonitorWindow(object);
        // ASSERT cannot be used in a function that returns a value, so callers have to check the
        // window for null themselves before they use it.
        EXPECT_NE(nullptr, *window) << "no monitor window";
        return object;
    }

    // Members are initialised in this order, whatever the constructor's list says: the folders
    // must exist as names before the two overrides take their paths from them.
    TestPlaces places;
    ScopedWindowsDirectory directory;
    ScopedLocalAppData localAppData;
};

TEST_F(MonitorTest, NoFileGivesAnEmptyHiddenFileThenTheStartWord) {
    ShutdownChk& object = NewMonitoredObject();
    ASSERT_FALSE(FileExists(places.monitorFile));
    char name[MAX_PATH];
    ASSERT_EQ(1, ShutdownChkTestAccess::BuildMonitorFileName(object, name));
    // Building a name does not store it, and no monitor thread has run yet to do so. The test
    // stores it here because the check below needs to know its file.
    EXPECT_EQ(places.monitorFile, std::string(ShutdownChkTestAccess::MonitorFile(object, name)));

    // The check runs on the test's own thread, so the file can be looked at as soon as it returns.
    ShutdownChkTestAccess::CheckImproperShutdown(object);
    bool exists = false;
    EXPECT_TRUE(ReadBytes(places.monitorFile, &exists).empty());
    EXPECT_TRUE(exists) << "the check creates the file";
    EXPECT_TRUE(Attributes(places.monitorFile) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(SHUTDOWNVERDICT_NONE, object.Verdict());

    // The monitor of the same object then writes its start: bytes 00 10 00 00.
    ASSERT_EQ(1, object.ScanShutdown());
    ASSERT_NE(nullptr, WaitForMonitorWindow(object));
    // No wait is needed: WaitForMonitorWindow returns once the window's creation is done, and the
    // start word has to be in the file by then.
    EXPECT_EQ((std::vector<unsigned char>{0x00, 0x10, 0x00, 0x00}), ReadBytes(places.monitorFile));
    EXPECT_FALSE(FileExists(places.perUserFile)) << "the per-user place stays unused";
}

TEST_F(MonitorTest, TheWindowAndThreadAreTheOnesHostsExpect) {
    HWND window = nullptr;
    ShutdownChk& object = StartMonitor(&window);
    ASSERT_NE(nullptr, window);
    char text[32] = {};
    GetClassNameA(window, text, sizeof text);
    EXPECT_STREQ("Monitor", text);
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ("test", text);
    EXPECT_EQ(static_cast<ULONG_PTR>(CS_GLOBALCLASS), GetClassLongPtrA(window, GCL_STYLE));
    EXPECT_EQ(0, GetClassLongPtrA(window, GCL_CBWNDEXTRA));
    // A top-level window without WS_POPUP is overlapped: Windows adds a caption to it and
    // enlarges it to its smallest size (116 x 27 under Wine), so only the position is as asked.
    const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_FALSE(style & (WS_CHILD | WS_POPUP | WS_THICKFRAME | WS_SYSMENU));
    // Windows sets WS_EX_WINDOWEDGE by itself on a window with a caption, so that bit is left out
    // of the comparison.
    EXPECT_EQ(0, GetWindowLongPtrA(window, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_WINDOWEDGE));
    EXPECT_EQ(nullptr, GetParent(window));
    // Starting from 1 shows that the zeros checked below come from GetWindowRect.
    RECT rect = {1, 1, 1, 1};
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(0, rect.top);

    const DWORD threadId = ShutdownChkTestAccess::MonitorThread(object);
    EXPECT_NE(GetCurrentThreadId(), threadId);
    mendwell::UniqueHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId));
    ASSERT_TRUE(thread);
    EXPECT_EQ(THREAD_PRIORITY_IDLE, GetThreadPriority(thread.get()));
}

struct MessageRow {
    const char* name;
    UINT message;
    WPARAM wParam;
    unsigned long addedBits;  // what the window adds to the word 0x1000 | 0x0020
    bool windowRemains;
};

void PrintTo(const MessageRow& row, std::ostream* out) { *out << row.name; }

// The parameter comes in through WithParamInterface because MonitorTest already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class MonitorMessageTest : public MonitorTest, public ::testing::WithParamInterface<MessageRow> {};

TEST_P(MonitorMessageTest, TheWindowRecordsWhatItIsTold) {
    const MessageRow& row = GetParam();
    HWND window = nullptr;
    ShutdownChk& object = StartMonitor(&window);
    ASSERT_NE(nullptr, window);
    // The start word must be in the file before the test replaces it. Otherwise the thread's own
    // update could fall after the write and blur what the message added.
    ASSERT_EQ(0x1000ul, ReadWord(places.monitorFile));
    // A bit of an earlier update that is not the window's own, to see that updates OR.
    WriteBytes(places.monitorFile, WordBytes(0x1020));

    // SendMessageA returns after the window procedure has handled the message, so the file and the
    // window can be checked without waiting.
    const LRESULT result = SendMessageA(window, row.message, row.wParam, 0);
    if (row.message == WM_QUERYENDSESSION) {
        EXPECT_EQ(TRUE, result) << "never holds Windows up";
    }
    // For the Close row this is 0x1020 | 0x1104 = 0x1124: the foreign bit 0x0020 survives both
    // updates of the close.
    EXPECT_EQ(0x1020ul | row.addedBits, ReadWord(places.monitorFile));
    EXPECT_EQ(row.windowRemains, IsWindow(window) != FALSE);

    const DWORD thread = ShutdownChkTestAccess::MonitorThread(object);
    // In the Close row the window is gone by now, yet its thread must still take messages: the end
    // of the window must not end the loop.
    EXPECT_TRUE(ThreadPumps(thread)) << "the monitor thread pumps on";
}

// WM_ENDSESSION with a wParam of 0 says that the session goes on after all, so it adds no bit. The
// question WM_QUERYENDSESSION adds none either, since it does not yet mean an end.
INSTANTIATE_TEST_SUITE_P(
    Messages, MonitorMessageTest,
    ::testing::Values(MessageRow{"EndSessionEnding", WM_ENDSESSION, 1, 0x1002, true},
                      MessageRow{"EndSessionCancelled", WM_ENDSESSION, 0, 0, true},
                      MessageRow{"QueryEndSession", WM_QUERYENDSESSION, 0, 0, true},
                      MessageRow{"Close", WM_CLOSE, 0, 0x1104, false},
                      MessageRow{"OtherMessage", WM_USER + 1, 0, 0, true}),
    [](const ::testing::TestParamInfo<MessageRow>& info) { return std::string(info.param.name); });

TEST_F(MonitorTest, TheFileStaysFourBytesAfterManyUpdates) {
    HWND window = nullptr;
    ShutdownChk& object = StartMonitor(&window);
    ASSERT_NE(nullptr, window);
    // The same bits are set 200 times, so the word stays 0x1002. A file that grew with each update
    // would show in the size check below.
    for (int i = 0; i < 200; ++i) SendMessageA(window, WM_ENDSESSION, 1, 0);
    unsigned long expected = 0x1002;
    // An unsigned long has 32 bits on Windows: after 0x80000000 the shift gives 0 and the loop
    // ends, with each bit written once.
    for (unsigned long bit = 1; bit != 0; bit <<= 1) {
        EXPECT_NE(0, ShutdownChkTestAccess::WriteMonitorData(object, bit));
        expected |= bit;
    }
    SendMessageA(window, WM_CLOSE, 0, 0);
    // The size needs its own check, because ReadWord gives 0xFFFFFFFF for a file of the wrong size
    // and that is also the word expected here.
    EXPECT_EQ(4u, ReadBytes(places.monitorFile).size());
    EXPECT_EQ(expected, ReadWord(places.monitorFile));
    EXPECT_EQ(0xFFFFFFFFul, expected);
}

TEST_F(MonitorTest, AnUpdateThatFindsTheFileInUseIsDropped) {
    HWND window = nullptr;
    ShutdownChk& object = StartMonitor(&window);
    ASSERT_NE(nullptr, window);
    {
        // A share mode of 0 keeps others from opening the file while this handle is open, so both
        // the direct update and the one from the window find it in use.
        HANDLE held = CreateFileA(places.monitorFile.c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        EXPECT_EQ(0, ShutdownChkTestAccess::WriteMonitorData(object, 0x1002));
        SendMessageA(window, WM_ENDSESSION, 1, 0);
        CloseHandle(held);
    }
    EXPECT_EQ(0x1000ul, ReadWord(places.monitorFile)) << "nothing retried";
    EXPECT_FALSE(FileExists(places.perUserFile)) << "a file in use is not a reason to move";
    // The same update goes through once the handle is closed, so a dropped update leaves nothing
    // behind that blocks later ones.
    EXPECT_NE(0, ShutdownChkTestAccess::WriteMonitorData(object, 0x1002));
    EXPECT_EQ(0x1002ul, ReadWord(places.monitorFile));
}

TEST_F(MonitorTest, TwoMonitorsInOneProcessShareTheFileAndTheFinding) {
    WriteBytes(places.monitorFile, WordBytes(0x1104));  // the earlier run was closed
    HWND first = nullptr;
    HWND second = nullptr;
    // StartMonitor returns only after the first window is there, so the first check is over before
    // the second monitor starts and the order of the two is fixed.
    ShutdownChk& one = StartMonitor(&first);
    ShutdownChk& two = StartMonitor(&second);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    const DWORD threadOne = ShutdownChkTestAccess::MonitorThread(one);
    const DWORD threadTwo = ShutdownChkTestAccess::MonitorThread(two);
    EXPECT_NE(threadOne, threadTwo);
    EXPECT_EQ(threadOne, GetWindowThreadProcessId(first, nullptr));
    EXPECT_EQ(threadTwo, GetWindowThreadProcessId(second, nullptr));

    // The second monitor found the first one's start bit; it reports the first judgement.
    EXPECT_EQ(SHUTDOWNVERDICT_CLOSED, one.Verdict());
    EXPECT_EQ(SHUTDOWNVERDICT_CLOSED, two.Verdict());
    EXPECT_EQ(0x1104ul, two.EarlierFlags());
    // The file began as 0x1104 and now holds the start bit alone: the bits of the earlier run are
    // cleared and remain only in the finding.
    EXPECT_EQ(0x1000ul, ReadWord(places.monitorFile));

    SendMessageA(first, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindow(second));
    SendMessageA(second, WM_ENDSESSION, 1, 0);
    // Both windows write to one word: 0x1000 | 0x1104 from the first and 0x1002 from the second
    // make 0x1106.
    EXPECT_EQ(0x1106ul, ReadWord(places.monitorFile));
    EXPECT_TRUE(ThreadPumps(threadOne));
    EXPECT_TRUE(ThreadPumps(threadTwo));
}

TEST_F(MonitorTest, ScanShutdownReturnsBeforeTheFileTheCheckOrTheWindow) {
    ScopedWindowsDirectory::HoldUntilOpened();  // the thread waits at its first step
    ShutdownChk& object = NewMonitoredObject();
    EXPECT_EQ(1, object.ScanShutdown());
    const DWORD thread = ShutdownChkTestAccess::MonitorThread(object);
    // The thread's id is known although the thread is still held. Should this ASSERT end the test,
    // the fixture's ScopedWindowsDirectory opens the gate in its destructor.
    ASSERT_NE(0u, thread);
    EXPECT_FALSE(FileExists(places.monitorFile));
    EXPECT_EQ(SHUTDOWNVERDICT_PENDING, object.Verdict());
    EXPECT_EQ(SHUTDOWNVERDICT_PENDING, object.WaitForVerdict(20));
    EXPECT_EQ(nullptr, MonitorWindowOf(thread));
    EXPECT_TRUE(ShutdownChkTestAccess::MonitorFile(object).IsEmpty());

    // This has to come before the long wait below, which would otherwise run out with the thread
    // still held.
    ScopedWindowsDirectory::Open();
    EXPECT_EQ(SHUTDOWNVERDICT_NONE, object.WaitForVerdict(kPatienceMs));
    EXPECT_NE(nullptr, WaitForMonitorWindow(object));
    EXPECT_EQ(0x1000ul, ReadWord(places.monitorFile));
}

TEST_F(MonitorTest, NoThreadMeansNothingElseHappens) {
    ShutdownChk& object = NewMonitoredObject();
    {
        // The inner block limits the failure to the one call and puts the real thread start back
        // before the checks.
        ScopedThreadStartFailure failure;
        EXPECT_EQ(0, object.ScanShutdown());
    }
    EXPECT_EQ(SHUTDOWNVERDICT_PENDING, object.WaitForVerdict(50));
    EXPECT_FALSE(FileExists(places.monitorFile));
    // An id of 0 stands for no monitor thread; MonitorWindowOf gives null for it.
    EXPECT_EQ(0u, ShutdownChkTestAccess::MonitorThread(object));
}

}  // namespace
