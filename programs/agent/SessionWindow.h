#pragma once

#include <windows.h>

#include <atomic>

#include "mendwell/UniqueHandle.h"

namespace agent {

// A hidden top-level window of the class "MendwellAgentSession", on a thread of its own, that
// learns of the end of the user's session: Windows sends WM_QUERYENDSESSION and WM_ENDSESSION
// to top-level windows only. WM_QUERYENDSESSION is answered TRUE (the agent never holds the
// end up). WM_ENDSESSION with a non-zero wParam marks the session as ending, sets the agent's
// stop event, and then holds the message until the agent says its stop is done (Finished), at
// most kEndSessionHoldMs: Windows may end the process as soon as the message returns.
class SessionWindow {
public:
    static constexpr const char* kClassName = "MendwellAgentSession";
    static constexpr DWORD kEndSessionHoldMs = 10000;

    // `stopEvent` is the agent's stop event (not owned; it outlives this object).
    explicit SessionWindow(HANDLE stopEvent);
    SessionWindow(const SessionWindow&) = delete;
    SessionWindow& operator=(const SessionWindow&) = delete;
    // Closes the window and waits (2 s at most) for its thread to end.
    ~SessionWindow();

    // Starts the thread and waits until its window exists. false when the thread or the
    // window could not be made; the agent then runs without learning of the session's end
    // from Windows (the console handler still hears of a log-off).
    bool Start();

    // Whether Windows said that the session ends.
    bool SessionEnding() const { return m_ending.load(); }
    // Marks the session as ending (the console handler's log-off and shut-down events).
    void MarkEnding() { m_ending.store(true); }
    // The agent's stop is complete: a held WM_ENDSESSION may return.
    void Finished();

private:
    static DWORD WINAPI ThreadProc(void* self);
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    DWORD Run();

    HANDLE m_stopEvent;
    mendwell::UniqueHandle m_ready;     // set once the window exists (or could not be made)
    mendwell::UniqueHandle m_finished;  // set by Finished
    std::atomic<bool> m_ending{false};
    std::atomic<HWND> m_window{nullptr};
    DWORD m_threadId = 0;
    mendwell::UniqueHandle m_thread;  // last: everything the thread uses exists first
};

}  // namespace agent
