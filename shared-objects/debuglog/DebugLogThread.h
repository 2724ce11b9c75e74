#pragma once

#include <windows.h>

// The log thread of a debug log; `state` is the log's DebugLogState. Internal to Quillet.
//
// Copies the settings from the state block (ending at once, touching nothing, when the block is
// not live), registers the window class (DebugLogOsCalls::registerWindowClass) and makes the
// hidden log window: 600 pixels wide at the system's default place, or, with an anchor window,
// at its left edge and one pixel above its bottom edge, as wide as it; as high as the log's
// height. It then posts "RegMsg_TvlLogWnd_Created" with the window (null when making it failed)
// to the owner thread (destroying the window when that post fails: its handle could never be
// learnt), records in the state block that it has posted, sets "DEBUGLOG_SYNC_EVENT", and runs
// the window's message loop until WM_QUIT or until the window is destroyed. When the class cannot be registered it ends at once
// without posting or setting the event. At its end it destroys its window if that still exists
// (so the window's record and library are freed on this thread) and clears the state block's
// log thread id if that still names this thread; it never closes a handle. Runs at the highest
// priority while it makes the window and at the lowest while it serves it. Exit code 0.
DWORD WINAPI DebugLogThread(LPVOID state);
