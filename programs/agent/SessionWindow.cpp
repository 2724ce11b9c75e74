/*
 * Runs a hidden window on its own thread and turns the end of the session into the agent's stop
 * event. Start creates the thread and waits for Run to make the window, store it in m_window and
 * set m_ready; Run then pumps messages until WM_QUIT. WndProc runs on that same thread, so while
 * it holds WM_ENDSESSION nothing else is dispatched there, and Finished has to come from another
 * thread.
 */
#include "SessionWindow.h"

#include "mendwell/Boundary.h"

namespace agent {

// Both events are manual-reset and start unset. Once Finished has set m_finished it stays set, so
// a WM_ENDSESSION that arrives later returns without waiting.
SessionWindow::SessionWindow(HANDLE stopEvent)
    : m_stopEvent(stopEvent),
      m_ready(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_finished(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

SessionWindow::~SessionWindow() {
    if (!m_thread) return;
    // Comes first: a held WM_ENDSESSION could block the thread for up to 10 s, longer than the 2 s
    // wait below, and WM_CLOSE would not be dispatched meanwhile.
    Finished();
    // WM_CLOSE reaches DefWindowProcA, which destroys the window; WM_DESTROY then posts the quit
    // that ends Run's loop.
    if (HWND window = m_window.load()) PostMessageA(window, WM_CLOSE, 0, 0);
    else PostThreadMessageA(m_threadId, WM_QUIT, 0, 0);
    WaitForSingleObject(m_thread.get(), 2000);
}

bool SessionWindow::Start() {
    if (!m_ready || !m_finished) return false;
    m_thread.reset(CreateThread(nullptr, 0, &SessionWindow::ThreadProc, this, 0, &m_threadId));
    if (!m_thread) return false;
    // The thread handle is in the wait so that a thread that ends early does not cost the full 10
    // s.
    const HANDLE waits[2] = {m_ready.get(), m_thread.get()};
    WaitForMultipleObjects(2, waits, FALSE, 10000);
    return m_window.load() != nullptr;
}

void SessionWindow::Finished() {
    if (m_finished) SetEvent(m_finished.get());
}

DWORD WINAPI SessionWindow::ThreadProc(void* self) {
    return mendwell::GuardThreadExit([&] { return static_cast<SessionWindow*>(self)->Run(); });
}

DWORD SessionWindow::Run() {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &SessionWindow::WndProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    RegisterClassExA(&windowClass);  // a second window of the process finds it registered
    HWND window = CreateWindowExA(0, kClassName, "Mendwell agent", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, instance, this);
    // Stored before m_ready is set, because Start reads m_window as soon as its wait returns.
    m_window.store(window);
    SetEvent(m_ready.get());
    if (!window) return 1;
    MSG message;
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    m_window.store(nullptr);
    return 0;
}

LRESULT CALLBACK SessionWindow::WndProc(HWND window, UINT message, WPARAM wParam,
                                        LPARAM lParam) {
    return mendwell::GuardResult(
        [&]() -> LRESULT {
            if (message == WM_NCCREATE) {
                auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
                SetWindowLongPtrA(window, GWLP_USERDATA,
                                  reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            }
            // Null for messages sent before WM_NCCREATE, hence the check of self below.
            auto* self =
                reinterpret_cast<SessionWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
            switch (message) {
                case WM_QUERYENDSESSION:
                    return TRUE;
                case WM_ENDSESSION:
                    // A zero wParam means that the session goes on after all, so the agent is not
                    // stopped.
                    if (self && wParam) {
                        // Marked before the event is set, so that a thread woken by it already
                        // finds SessionEnding() true.
                        self->m_ending.store(true);
                        SetEvent(self->m_stopEvent);
                        WaitForSingleObject(self->m_finished.get(), kEndSessionHoldMs);
                    }
                    return 0;
                case WM_DESTROY:
                    PostQuitMessage(0);
                    return 0;
                default:
                    return DefWindowProcA(window, message, wParam, lParam);
            }
        },
        static_cast<LRESULT>(0));
}

}  // namespace agent
