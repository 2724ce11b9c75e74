#pragma once

#include <windows.h>

#include <new>
#include <vector>

#include "debuglog/DebugLogOsCalls.h"
#include "mendwell/UniqueHandle.h"

// A log thread's handle, closed through the seam (DebugLogOsCalls::closeHandle) exactly once.
struct LogThreadHandleTraits {
    static HANDLE Invalid() noexcept { return nullptr; }
    static void Close(HANDLE handle) noexcept { DebugLogOsCalls::Get().closeHandle(handle); }
};
using LogThreadHandle = mendwell::UniqueOwner<HANDLE, LogThreadHandleTraits>;

// What a log thread needs to make its window, copied from the state block when it starts.
struct LogWindowParameters {
    HINSTANCE instance;
    HWND anchor;
    long height;
    char title[256];
    DWORD ownerThreadId;
    UINT createdMessage;
};

// The private state block of one DebugLog, shared with the log threads it starts. Internal to
// Quillet.
//
// Ownership and threads. The log owns the block and every log thread handle in it; the owner
// side (the log's caller) is the only one that reads or writes the fields, except that
//  - a log thread copies the settings when it starts (CopyWindowParameters, under the lock of
//    LiveDebugLogStates, which Initialize also takes), and
//  - a log thread records in postedThreadId that it has posted its window's handle, and when
//    it ends sets logThreadId to 0 if that still names it (both atomically).
// A log thread never closes a handle and never touches the window field; the owner side closes
// each thread's handle exactly once, after the thread has ended or when the log is destroyed.
// Destroy frees the block only after every log thread it started has ended.
struct DebugLogState {
    static constexpr DWORD kSignature = 0x474C4244;  // "DBLG": held while the block is live
    static constexpr long kDefaultHeight = 100;
    static constexpr size_t kTitleCapacity = 256;  // 255 characters and the terminator
    static constexpr DWORD kHandshakeSliceMs = 2000;
    static constexpr DWORD kStopWaitMs = 3000;
    static constexpr DWORD kForcedExitCode = 5;

    DWORD signature = kSignature;
    HINSTANCE instance = nullptr;  // no window can be made while it is null
    HWND anchor = nullptr;         // the log window is placed below it; never its parent
    long height = kDefaultHeight;
    char title[kTitleCapacity] = {};
    DWORD ownerThreadId;    // the thread that receives new windows' handles
    UINT createdMessage;    // RegisterWindowMessageA("RegMsg_TvlLogWnd_Created")
    DWORD logThreadId = 0;  // the current log thread; 0 when none (cleared by it when it ends)
    LogThreadHandle logThread;  // the current log thread; empty when none
    HWND window = nullptr;      // the log window; null when none or found dead
    // The log thread that posted its window's handle (or tried to) last; written by that
    // thread, atomically, before it sets the event.
    DWORD postedThreadId = 0;
    // Log threads started before the current one that had not ended then (their windows' handles
    // never reached the owner). Stopped and closed like the current one.
    std::vector<LogThreadHandle> earlierThreads;

    // A live block with the defaults, the calling thread as owner; null when memory runs out.
    static DebugLogState* Make() noexcept;
    // Takes the block out of the live set, stops its log threads (quit request, up to
    // kStopWaitMs in all, then a forced end with kForcedExitCode), closes their handles and
    // frees the block. Should a thread survive even the forced end, the block is left
    // allocated (never freed under a running thread). Null does nothing.
    static void Destroy(DebugLogState* state) noexcept;

    // The settings rules of DebugLog::Initialize; the instance must not be null.
    void Initialize(HINSTANCE newInstance, const char* newTitle, HWND newAnchor, long newHeight);
    // Copies the settings for a log thread; false (nothing copied) when `state` is not a live
    // block. Any thread.
    static bool CopyWindowParameters(const DebugLogState* state, LogWindowParameters& out) noexcept;

    // The log window. Forgets a dead one and closes the handles of log threads that have
    // ended. With `create` non-zero and an instance, makes the window when there is none:
    // starts a log thread and, on the owner thread, waits until that thread's window handle is
    // in the owner's queue or the thread has ended (so the wait never hangs on a thread that
    // could not make a window, and another log's use of the shared event does not cut it
    // short). On any other thread the handle cannot arrive: it waits at most one slice for
    // that thread to have posted it or to end (not for the shared event, which another log may
    // have set) and finds no window. Null when there is no window. May throw
    // std::bad_alloc (nothing then changes but a closed handle of an ended thread).
    HWND GetLogWindow(int create);

private:
    // The block's memory comes from DebugLogOsCalls::allocate; null when it has none.
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;

    DebugLogState();
    ~DebugLogState();
    DebugLogState(const DebugLogState&) = delete;
    DebugLogState& operator=(const DebugLogState&) = delete;

    void CloseEndedThreads();
    // Takes every "created" message out of the calling thread's queue into the window field
    // (the window of `thread`'s making when one of them holds it, else the last); true when
    // one came from `thread` (which may be null).
    bool CollectCreatedMessages(HANDLE thread);
    void WaitForHandshake(HANDLE event);
    bool StopLogThreads() noexcept;
};
