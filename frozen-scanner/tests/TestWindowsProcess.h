#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "mendwell/UniqueHandle.h"

// One running glacine_test_windows.exe (beside the running program) with its top-level
// windows. Start() launches it and waits until its windows exist; the destructor asks it to
// end and terminates it when it does not end within two seconds (it may still be frozen).
// Used on one thread.
class TestWindowsProcess {
public:
    TestWindowsProcess() = default;
    TestWindowsProcess(const TestWindowsProcess&) = delete;
    TestWindowsProcess& operator=(const TestWindowsProcess&) = delete;
    ~TestWindowsProcess();

    // Launches the helper with `count` windows. False, with `error` saying why, when it could
    // not be started or did not make its windows within 30 seconds.
    bool Start(int count, std::string* error);

    DWORD pid() const { return m_pid; }
    // The helper's top-level windows, as EnumWindows lists them.
    const std::vector<HWND>& windows() const { return m_windows; }

    // Makes the helper stop pumping messages for `ms` milliseconds; returns once the freeze has
    // begun. False when the helper did not take the request.
    bool Freeze(DWORD ms);
    // Makes the helper destroy `window`; returns once it is gone.
    bool Destroy(HWND window);

private:
    mendwell::UniqueHandle m_process;
    DWORD m_pid = 0;
    DWORD m_threadId = 0;
    std::vector<HWND> m_windows;
};
