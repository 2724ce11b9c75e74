/*
 * Launches the helper program, finds its windows and steers them by messages. Start creates a
 * named event, passes its name on the command line, waits for the helper to set it, and only then
 * enumerates the desktop for the helper's windows. Freeze and Destroy send requests to those
 * windows, and the destructor ends the process through the ids and handle that Start stored.
 */
#include "TestWindowsProcess.h"

#include <cstdio>
#include <cstring>

#include "helper/TestWindowsProtocol.h"

namespace {

std::string HelperPath() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    const size_t slash = folder.find_last_of("\\/");
    // Keeps the trailing separator: "C:\t\a.exe" gives "C:\t\". A path without one leaves the
    // folder empty, so the bare file name is used.
    folder.resize(slash == std::string::npos ? 0 : slash + 1);
    return folder + "glacine_test_windows.exe";
}

struct Collect {
    DWORD pid;
    std::vector<HWND>* windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    const Collect* collect = reinterpret_cast<const Collect*>(context);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char className[64] = {};
    // The helper's thread also owns a window of the system's (the input method's).
    if (pid == collect->pid && GetClassNameA(window, className, sizeof className) &&
        !std::strcmp(className, testwindows::kTestWindowClass)) {
        collect->windows->push_back(window);
    }
    // TRUE keeps the enumeration going, so a window that does not match never ends it early.
    return TRUE;
}

}  // namespace

TestWindowsProcess::~TestWindowsProcess() {
    if (!m_process) return;
    PostThreadMessageA(m_threadId, WM_QUIT, 0, 0);
    if (WaitForSingleObject(m_process.get(), 2000) != WAIT_OBJECT_0) {
        TerminateProcess(m_process.get(), 1);
        // TerminateProcess only starts the ending, so this waits for the process to be gone.
        WaitForSingleObject(m_process.get(), 5000);
    }
}

bool TestWindowsProcess::Start(int count, std::string* error) {
    static LONG s_started = 0;
    char eventName[96];
    std::snprintf(eventName, sizeof eventName, "GlacineTestWindowsReady-%lu-%ld",
                  GetCurrentProcessId(), InterlockedIncrement(&s_started));
    // Made before the launch because the helper only opens the event and exits with code 4 when it
    // is missing.
    mendwell::UniqueHandle ready(CreateEventA(nullptr, TRUE, FALSE, eventName));
    if (!ready) {
        *error = "cannot make the ready event";
        return false;
    }
    std::string command = "\"" + HelperPath() + "\" " + std::to_string(count) + " " + eventName +
                          " " + std::to_string(GetCurrentProcessId());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        *error = "cannot start " + HelperPath() + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    mendwell::UniqueHandle thread(started.hThread);
    // Stored before the waits, so that after a failed start the destructor still ends the helper.
    m_process.reset(started.hProcess);
    m_pid = started.dwProcessId;
    m_threadId = started.dwThreadId;
    // Waiting on the process too reports an early exit at once instead of after 30 s.
    HANDLE waits[2] = {ready.get(), m_process.get()};
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, 30000);
    if (woken != WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(m_process.get(), &code);
        *error = woken == WAIT_OBJECT_0 + 1 ? "the helper ended with code " + std::to_string(code)
                                            : "the helper made no windows within 30 s";
        return false;
    }
    Collect collect{m_pid, &m_windows};
    EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&collect));
    if (m_windows.size() != static_cast<size_t>(count)) {
        *error = "the helper shows " + std::to_string(m_windows.size()) + " windows, not " +
                 std::to_string(count);
        return false;
    }
    return true;
}

bool TestWindowsProcess::Freeze(DWORD ms) {
    DWORD_PTR answer = 0;
    return !m_windows.empty() &&
           SendMessageTimeoutA(m_windows.front(), testwindows::kFreezeMessage, ms, 0, SMTO_NORMAL,
                               10000, &answer) &&
           answer == 1;
}

// The handle stays in m_windows, so windows() keeps its order and size after a destroy.
bool TestWindowsProcess::Destroy(HWND window) {
    DWORD_PTR answer = 0;
    return SendMessageTimeoutA(window, testwindows::kDestroyMessage, 0, 0, SMTO_NORMAL, 10000,
                               &answer) &&
           answer == 1;
}
