// The real Vespen.dll with the real Windows directory, as hosts use it: processes that start
// a monitor, one killed and one closing it, and the runs after them. These cases share the one
// monitor file below the Windows directory of the Wine prefix, so they run one at a time (a
// resource lock) and remove that file before and after; no other test uses it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "OwnMonitorWindow.h"
#include "RealMonitorFile.h"
#include "ShutdownChk.h"
#include "afx/CDynLinkLibrary.h"
#include "mendwell/UniqueHandle.h"
#include "testsupport/Caller.h"
#include "testsupport/IsolatedMachineState.h"

namespace {

using mendwell::UniqueHandle;

std::string BinDir() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

using monitortest::RealMonitorFile;

// Starts a helper program with NUL standard handles (a Wine system process it starts must not
// hold the test's output open). A null owner, with a failure added, when it cannot start.
UniqueHandle StartHelper(const std::string& commandLine, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    mendwell::UniqueFile nul(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                         OPEN_EXISTING, 0, nullptr));
    if (!nul) {
        ADD_FAILURE() << "cannot open NUL";
        return UniqueHandle();
    }
    std::string command = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.get();
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot run " << command << " (error " << GetLastError() << ")";
        return UniqueHandle();
    }
    CloseHandle(process.hThread);
    return UniqueHandle(process.hProcess);
}

DWORD WaitForExit(const UniqueHandle& process, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    DWORD exitCode = 0xFFFFFFFF;
    if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the helper did not end";
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 5000);
        return exitCode;
    }
    GetExitCodeProcess(process.get(), &exitCode);
    return exitCode;
}

// The helper's report "<verdict> <earlier flags>", once it exists; waits while the helper runs.
bool ReadReport(const std::string& path, const UniqueHandle& process, int* verdict,
                unsigned long* flags) {
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (GetTickCount64() < deadline) {
        if (FILE* in = std::fopen(path.c_str(), "r")) {
            const int fields = std::fscanf(in, "%d %lu", verdict, flags);
            std::fclose(in);
            return fields == 2;
        }
        if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) {
            Sleep(50);  // a report moved into place just before the end
            if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
            continue;
        }
        Sleep(10);
    }
    return false;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

TEST(VespenDllTest, AKilledHostIsJudgedEndedWithoutClosingAndAClosedOneEndedOnPurpose) {
    RealMonitorFile monitorFile;
    const std::string host = Quoted(BinDir() + "vespen_host.exe");
    const std::string temp = testsupport::IsolatedMachineState::TempDir();
    int verdict = -1;
    unsigned long flags = 0;

    // A first host: no earlier run. It is killed with its monitor running.
    {
        UniqueHandle first = StartHelper(host + " " + Quoted(temp + "first.txt") + " stay");
        ASSERT_TRUE(first);
        ASSERT_TRUE(ReadReport(temp + "first.txt", first, &verdict, &flags));
        EXPECT_EQ(SHUTDOWNVERDICT_NONE, verdict);
        EXPECT_EQ(0ul, flags);
        EXPECT_EQ(0x1000ul, monitorFile.Word());
        ASSERT_TRUE(TerminateProcess(first.get(), 9));
        EXPECT_EQ(9u, WaitForExit(first));
    }
    EXPECT_EQ(0x1000ul, monitorFile.Word()) << "a killed host writes nothing";

    // A second host in the same Windows session: the first one ended without closing. It
    // closes its own monitor before it ends.
    {
        UniqueHandle second = StartHelper(host + " " + Quoted(temp + "second.txt") + " close");
        ASSERT_TRUE(second);
        EXPECT_EQ(0u, WaitForExit(second));
        ASSERT_TRUE(ReadReport(temp + "second.txt", second, &verdict, &flags));
        EXPECT_EQ(SHUTDOWNVERDICT_PROCESS_ENDED, verdict);
        EXPECT_EQ(0x1000ul, flags);
    }
    EXPECT_EQ(0x1104ul, monitorFile.Word());

    // This process as the third host: monitoring was ended on purpose.
    static ShutdownChk s_monitor;  // lives until the process ends, as the class asks
    EXPECT_EQ(SHUTDOWNVERDICT_PENDING, s_monitor.Verdict());
    ASSERT_EQ(1, s_monitor.ScanShutdown());
    EXPECT_EQ(SHUTDOWNVERDICT_CLOSED, s_monitor.WaitForVerdict(30000));
    EXPECT_EQ(0x1104ul, s_monitor.EarlierFlags());
    HWND window = ownmonitor::WaitForWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(0x1000ul, monitorFile.Word()) << "reset, then this run's start";
    SendMessageA(window, WM_ENDSESSION, 1, 0);
    EXPECT_EQ(0x1002ul, monitorFile.Word());

    // The real library, joined to the class library's chain by its entry point, and the
    // instance of its window class.
    const HMODULE vespen = GetModuleHandleA("Vespen.dll");
    char library[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameA(vespen, library, MAX_PATH));
    EXPECT_EQ(0, lstrcmpiA((BinDir() + "Vespen.dll").c_str(), library)) << library;
    EXPECT_EQ(1, CDynLinkLibrary::GetLinkedCount(vespen));
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(vespen), GetClassLongPtrA(window, GCLP_HMODULE));
}

TEST(VespenDllTest, TheLibraryStaysLoadedWhileItsMonitorRuns) {
    RealMonitorFile monitorFile;
    UniqueHandle loader =
        StartHelper(Quoted(BinDir() + "vespen_loader.exe") + " " + Quoted(BinDir() + "Vespen.dll"));
    ASSERT_TRUE(loader);
    EXPECT_EQ(0u, WaitForExit(loader)) << "the step of vespen_loader that failed";
    EXPECT_EQ(0x1106ul, monitorFile.Word()) << "its window recorded after the library was freed";
}

}  // namespace
