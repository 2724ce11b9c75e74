#pragma once

#include <windows.h>

#include "QuilletDefs.h"

struct DebugLogState;

// A place to write debugging text: each piece goes to the file "DebugLog.txt" in the process's
// current directory, with a UTC time stamp, and to a scrolling, read-only log window.
//
//     DebugLog log(instance, "My log", nullptr, 100);   // no window yet
//     log.OutputText("starting\r\n", 0);                // file entry; window made (hidden)
//     log.ShowWindow(1);                                // now the user sees it
//
// The window belongs to a thread of its own (the log thread), which runs its message loop, so
// the caller needs no message loop for it. It is made only when first needed, starts hidden,
// and may be closed by the user at any time; the next request that may make a window then
// makes a fresh, empty one. Text shown in the window is lost with it; the file keeps all.
//
// Validity. A log is valid when its private state block was made (construction fails only when
// memory runs out) and is still live; IsValid tells. On a log that is not valid every window
// operation does nothing and returns 0 (or null), while OutputFileText still writes the file.
//
// Threads. The thread that makes the log is its owner. A new window's handle is handed to the
// owner through its message queue (the registered message "RegMsg_TvlLogWnd_Created",
// signalled by the named event "DEBUGLOG_SYNC_EVENT"), so only the owner thread can learn it:
//  - Requests that may make the window (OutputText / OutputWindowText with onlyIfVisible 0,
//    ShowWindow(1), GetWindow, assignment from a log with a window) belong on the owner thread.
//  - The owner thread gets a message queue, if it has none yet, at its first such request.
//  - The same request on another thread makes a window whose handle that thread never learns:
//    the request returns 0 (or null) after waiting at most 2 seconds for the window to be
//    made, the text does not reach any window (the file entry is written all the same), and
//    the next such request makes yet another hidden window. Nothing crashes or hangs; every
//    window made this way stays, hidden and unreachable, until the log is destroyed (its
//    thread is stopped then, like the owner's) or the user closes it. (When the owner thread
//    has no message queue, the handle cannot be posted to it and the window is not kept.)
//  - Once the owner holds the window, writing to it from any thread is fine: text is sent to
//    the window synchronously and is in the control when the call returns.
//  - The log itself is not locked: callers serialize their calls on one log object.
// The owner's wait for a new window ends when that window's handle has arrived or its log
// thread has ended (it could not make the window), so it never hangs on a thread that failed,
// and other logs (in this process or another) using the same machine-wide event and message at
// the same moment cannot cut it short.
//
// Nothing is shown to the user beyond the window, nothing throws out of these operations, and
// results are int flags (1 done, 0 not) unless said otherwise.
class QUILLET_API DebugLog {
public:
    // A log with the defaults: no instance (so no window can be made until Initialize gives
    // one), no anchor window, height 100, empty title, the calling thread as owner. Not valid
    // when its state block cannot be allocated.
    DebugLog();
    // DebugLog(), then Initialize(instance, title, anchor, height) when that succeeded. No
    // window is made.
    DebugLog(HINSTANCE instance, const char* title, HWND anchor, long height);
    // A log of its own, set up from a valid source by assignment (so it gets a window, empty,
    // when the source has one). A copy of a log that is not valid is not valid either. The
    // calling thread owns the copy.
    DebugLog(const DebugLog& source);
    // Unless either log is not valid, or source is this log: Initialize with the source's
    // instance, title, anchor and height (a null anchor or a 0 height leaves the target's own),
    // and when the source has a live window, the target gets a window of its own - empty,
    // visible when the source's is. Returns the target.
    const DebugLog& operator=(const DebugLog& source);
    // Stops every log thread this log started: asks each to quit, waits up to 3,000 ms in
    // all, and forces the end (exit code 5) of any still running; their windows go with them.
    // The state block is freed only after no log thread can touch it any more.
    virtual ~DebugLog();

    // 0, changing nothing, when the log is not valid or instance is null. Otherwise stores the
    // instance (the module the window class "Tarvel_DebugLog" is registered on and the windows
    // are made with), the title when it is not null (its first 255 characters), the anchor
    // window when it is not null (the log window is placed just below it and as wide), and the
    // height in pixels when it is not 0; returns 1. A window that exists keeps its title,
    // place and size: the values apply to the next window made.
    int Initialize(HINSTANCE instance, const char* title, HWND anchor, long height);

    // 1 when the log's state block is one of the live blocks this library made and holds the
    // state signature; 0 otherwise. Any thread.
    int IsValid() const;

    // OutputFileText(text), then OutputWindowText(text, onlyIfVisible). Always 0 (both parts
    // always give 0), also when the text was written.
    int OutputText(const char* text, int onlyIfVisible);
    // Appends one entry to "DebugLog.txt" in the current directory: the asctime text of the
    // current UTC time ("Tue Oct 14 19:02:25 1997" and a line end), then " -> ", the text and
    // a line end; line ends are CR LF. A null text counts as empty. The file is opened,
    // appended to and closed for each entry and is never cut short. Works whether or not the
    // log is valid. Always 0: an entry that cannot be written (the file cannot be opened) is
    // lost silently.
    int OutputFileText(const char* text);
    // Appends the text, unchanged (no line break is added), at the end of the window's text.
    // With onlyIfVisible 0 the window is made (hidden) when there is none; otherwise the text
    // is sent only when the window exists and is visible. The writer waits until the text is
    // in the control. 0 always (the window's answer, or nothing sent).
    int OutputWindowText(const char* text, int onlyIfVisible);
    // Shows the window on top (show non-zero; it is made when there is none) or hides it
    // (show 0; never makes one); place and size stay. The result of SetWindowPos when there is
    // a window; without a window 1 when hiding was asked and 0 when showing was. 0 when the
    // log is not valid.
    int ShowWindow(int show);
    // Empties the window's text when the log is valid and has a window; never makes one.
    void ClearWindowText();
    // The log window, made (hidden) when there is none; null when the log is not valid, has no
    // instance, or the window could not be made (the next request tries again).
    HWND GetWindow();

private:
    DebugLogState* m_state;  // owned; null when the log is not valid
};
