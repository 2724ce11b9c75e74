#pragma once

#include <windows.h>

#include "mendwell/UniqueHandle.h"

// The window side of the debug log: its window class, its window procedure, the read-only text
// control that fills each log window, and the two private messages that append and clear the
// text. Internal to Quillet.

// Appends the zero-terminated text at lParam (wParam 0) at the end of the control's text,
// unchanged. Sent synchronously; answer 0.
constexpr UINT WM_DEBUGLOG_APPEND = WM_USER + 501;  // 1525
// Empties the control (wParam and lParam 0). Sent synchronously; answer 0.
constexpr UINT WM_DEBUGLOG_CLEAR = WM_USER + 502;  // 1526

constexpr const char* kDebugLogWindowClass = "Tarvel_DebugLog";
// Posted by a log thread to its log's owner thread; wParam the new window (null when making
// it failed), lParam 0. The number is RegisterWindowMessageA of this name.
constexpr const char* kDebugLogCreatedMessage = "RegMsg_TvlLogWnd_Created";
// Manual reset, initially not set; set by a log thread once it has posted its window.
constexpr const char* kDebugLogSyncEvent = "DEBUGLOG_SYNC_EVENT";
constexpr const char* kRichEditLibrary = "RICHED32.DLL";
constexpr int kDebugLogControlId = 100;
// WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL |
// ES_AUTOHSCROLL | ES_NOHIDESEL | ES_READONLY
constexpr DWORD kDebugLogControlStyle = 0x503009C4;

// What one log window owns, kept in its extra bytes from WM_CREATE until WM_DESTROY, where the
// control is destroyed first and the library freed after it.
struct LogWindowData {
    HWND child = nullptr;             // the text control; a child, so it goes with the window
    mendwell::UniqueModule richEdit;  // "RICHED32.DLL" for this window; empty when it did not load
};

// Registers "Tarvel_DebugLog" on the instance unless it is registered there already (also by
// another thread at the same moment). 1 done, 0 with a null instance or when registering
// fails. The class is never unregistered. Any thread.
int RegisterLogWindowClass(HINSTANCE instance);

// The procedure of every log window; runs on the window's log thread. No exception leaves it.
LRESULT CALLBACK DebugLogWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
