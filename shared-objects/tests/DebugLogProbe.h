#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "debuglog/DebugLogOsCalls.h"
#include "mendwell/Seam.h"

// What the debug log tests look at from outside: the log window's control, its thread, the
// debug file, and the seams they replace.
namespace debuglogtest {

// The module the tests make their log windows on (the test program's own).
HINSTANCE TestInstance();

// The log window's text control (control id 100), and its text as WM_GETTEXT gives it.
HWND Control(HWND logWindow);
std::string ControlText(HWND logWindow);
std::string ClassOf(HWND window);
std::string TitleOf(HWND window);

// The top-level windows of the class "Tarvel_DebugLog" in this process.
std::vector<HWND> LogWindows();

// A handle to the thread that runs `window` (opened at once, so it can be waited on after the
// thread has ended), owned by the object.
class WindowThread {
public:
    explicit WindowThread(HWND window);
    ~WindowThread();
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    DWORD id() const { return m_id; }
    HANDLE handle() const { return m_handle; }
    bool EndsWithin(DWORD ms) const;
    bool Ended() const { return EndsWithin(0); }
    DWORD ExitCode() const;

private:
    DWORD m_id = 0;
    HANDLE m_handle = nullptr;
};

// The whole content of the file `name` in the current directory; empty when there is none.
std::string ReadFile(const char* name);
bool FileExists(const char* name);

// Puts a copy of `calls` in place of the debug log's calls for the object's lifetime, and the
// calls in place before back after. Make it and let it go while no log thread runs (before and
// after the logs that use it); objects nest.
class ScopedCalls : public mendwell::ScopedTableOverride<DebugLogOsCalls> {
public:
    explicit ScopedCalls(const DebugLogOsCalls& calls)
        : ScopedTableOverride(DebugLogOsCalls::s_inUse, calls) {}
    // The calls in place with one replaced: ScopedCalls seam(&DebugLogOsCalls::loadLibrary,
    // &NoLibrary).
    template <typename Call, typename Replacement>
    ScopedCalls(Call DebugLogOsCalls::*call, Replacement replacement)
        : ScopedCalls(mendwell::WithEntry(DebugLogOsCalls::Get(), call, replacement)) {}
};

// The defaults, as the start of a replacement.
DebugLogOsCalls Defaults();

// Counts, per log thread handle, how often it was closed: installs createThread and closeHandle
// seams that record every thread started and every handle closed.
class ThreadHandleLedger {
public:
    ThreadHandleLedger();
    ~ThreadHandleLedger();
    ThreadHandleLedger(const ThreadHandleLedger&) = delete;
    ThreadHandleLedger& operator=(const ThreadHandleLedger&) = delete;

    size_t Started() const;
    // The number of closes of each thread handle started, in start order.
    std::vector<int> Closes() const;

private:
    ScopedCalls m_calls;
};

}  // namespace debuglogtest
