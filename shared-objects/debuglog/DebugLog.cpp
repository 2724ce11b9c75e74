/*
 * Window and settings calls first check through IsValid that the state block is live, then work on
 * it or on the window it yields. File output goes to DebugLogFile and needs no live block. A
 * window is made only when a call asks GetLogWindow to create one, which needs an instance set by
 * Initialize.
 */
#include "DebugLog.h"

#include "debuglog/DebugLogFile.h"
#include "debuglog/DebugLogState.h"
#include "debuglog/DebugLogWindow.h"
#include "debuglog/LiveDebugLogStates.h"
#include "mendwell/Boundary.h"

DebugLog::DebugLog() : m_state(DebugLogState::Make()) {}

DebugLog::DebugLog(HINSTANCE instance, const char* title, HWND anchor, long height) : DebugLog() {
    if (IsValid()) Initialize(instance, title, anchor, height);
}

DebugLog::DebugLog(const DebugLog& source) : m_state(nullptr) {
    if (!source.IsValid()) return;
    m_state = DebugLogState::Make();
    if (m_state) *this = source;
}

const DebugLog& DebugLog::operator=(const DebugLog& source) {
    mendwell::GuardVoid([&] {
        if (this == &source || !IsValid() || !source.IsValid()) return;
        const DebugLogState& from = *source.m_state;
        Initialize(from.instance, from.title, from.anchor, from.height);
        // Asking with 0 never makes a window for the source; when it has none, only settings are
        // carried over.
        const HWND sourceWindow = source.m_state->GetLogWindow(0);
        if (!sourceWindow) return;
        // A window of the target's own, empty: text is not copied.
        m_state->GetLogWindow(1);
        if (IsWindowVisible(sourceWindow)) ShowWindow(1);
    });
    return *this;
}

DebugLog::~DebugLog() {
    DebugLogState::Destroy(m_state);
    m_state = nullptr;
}

int DebugLog::Initialize(HINSTANCE instance, const char* title, HWND anchor, long height) {
    if (!IsValid() || !instance) return 0;
    m_state->Initialize(instance, title, anchor, height);
    return 1;
}

// The live set is searched before the signature is read, so a block already removed from it is not
// dereferenced; the lock covers both steps.
int DebugLog::IsValid() const {
    mendwell::CriticalSectionGuard guard(LiveDebugLogStates::Lock());
    return LiveDebugLogStates::ContainsLocked(m_state) &&
                   m_state->signature == DebugLogState::kSignature
               ? 1
               : 0;
}

int DebugLog::OutputText(const char* text, int onlyIfVisible) {
    // OutputFileText returns 0 on every path, so the text goes on to the window too and the result
    // reports the window alone.
    if (OutputFileText(text)) return 1;
    return OutputWindowText(text, onlyIfVisible) ? 1 : 0;
}

int DebugLog::OutputFileText(const char* text) {
    mendwell::GuardVoid([&] { DebugLogFile::Append(text); });
    return 0;
}

int DebugLog::OutputWindowText(const char* text, int onlyIfVisible) {
    return mendwell::GuardFlag([&]() -> int {
        if (!IsValid()) return 0;
        // A non-zero onlyIfVisible passes 0 here, so no window is made just for this text.
        const HWND window = m_state->GetLogWindow(onlyIfVisible ? 0 : 1);
        if (!window || (onlyIfVisible && !IsWindowVisible(window))) return 0;
        return static_cast<int>(
            SendMessageA(window, WM_DEBUGLOG_APPEND, 0, reinterpret_cast<LPARAM>(text)));
    });
}

int DebugLog::ShowWindow(int show) {
    return mendwell::GuardFlag([&]() -> int {
        if (!IsValid()) return 0;
        const HWND window = m_state->GetLogWindow(show ? 1 : 0);
        // Hiding a window that does not exist counts as success; failing to get one to show counts
        // as failure.
        if (!window) return show ? 0 : 1;
        return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0,
                            SWP_NOMOVE | SWP_NOSIZE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    });
}

void DebugLog::ClearWindowText() {
    mendwell::GuardVoid([&] {
        if (!IsValid()) return;
        const HWND window = m_state->GetLogWindow(0);
        if (window) SendMessageA(window, WM_DEBUGLOG_CLEAR, 0, 0);
    });
}

HWND DebugLog::GetWindow() {
    HWND window = nullptr;
    mendwell::GuardVoid([&] {
        if (IsValid()) window = m_state->GetLogWindow(1);
    });
    return window;
}
