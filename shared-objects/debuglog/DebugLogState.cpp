#include "debuglog/DebugLogState.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "debuglog/DebugLogThread.h"
#include "debuglog/DebugLogWindow.h"
#include "debuglog/LiveDebugLogStates.h"

namespace {

// The stop's wait for one thread is cut into slices so that a quit request that found no
// message queue yet (a thread that had just started) is made again.
constexpr DWORD kStopSliceMs = 50;

// A request from a thread other than the owner looks this often whether its log thread has
// posted its window's handle (the log thread has no signal of its own to wait for).
constexpr DWORD kOtherThreadPollMs = 10;

bool HasEnded(HANDLE thread) { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

volatile LONG* Atomic(DWORD& field) { return reinterpret_cast<volatile LONG*>(&field); }

// Waits until the thread has ended or the deadline has passed, asking it to quit again at
// every slice. true when it has ended.
bool WaitForQuit(HANDLE thread, ULONGLONG deadline) {
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD remaining = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        const DWORD result = WaitForSingleObject(thread, std::min(remaining, kStopSliceMs));
        if (result == WAIT_OBJECT_0) return true;
        if (result != WAIT_TIMEOUT || remaining <= kStopSliceMs) return false;
        PostThreadMessageA(GetThreadId(thread), WM_QUIT, 0, 0);
    }
}

}  // namespace

void* DebugLogState::operator new(size_t size, const std::nothrow_t&) noexcept {
    return DebugLogOsCalls::Get().allocate(size);
}

void DebugLogState::operator delete(void* block) noexcept { std::free(block); }

void DebugLogState::operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

DebugLogState::DebugLogState()
    : ownerThreadId(GetCurrentThreadId()),
      createdMessage(RegisterWindowMessageA(kDebugLogCreatedMessage)) {}

DebugLogState::~DebugLogState() { signature = 0; }

DebugLogState* DebugLogState::Make() noexcept {
    DebugLogState* state = new (std::nothrow) DebugLogState;
    if (state && !LiveDebugLogStates::Add(state)) {
        delete state;
        return nullptr;
    }
    return state;
}

void DebugLogState::Destroy(DebugLogState* state) noexcept {
    if (!state) return;
    LiveDebugLogStates::Remove(state);
    if (state->StopLogThreads()) delete state;
    // Otherwise a log thread survived even its forced end and may still write the block: it is
    // left allocated rather than freed under that thread.
}

void DebugLogState::Initialize(HINSTANCE newInstance, const char* newTitle, HWND newAnchor,
                               long newHeight) {
    // Copied first: newTitle may be this block's own title (assignment to itself).
    char titleCopy[kTitleCapacity] = {};
    if (newTitle) std::memcpy(titleCopy, newTitle, strnlen(newTitle, kTitleCapacity - 1));

    mendwell::CriticalSectionGuard guard(LiveDebugLogStates::Lock());
    instance = newInstance;
    if (newTitle) std::memcpy(title, titleCopy, kTitleCapacity);
    if (newAnchor) anchor = newAnchor;
    if (newHeight) height = newHeight;
}

bool DebugLogState::CopyWindowParameters(const DebugLogState* state,
                                         LogWindowParameters& out) noexcept {
    mendwell::CriticalSectionGuard guard(LiveDebugLogStates::Lock());
    if (!LiveDebugLogStates::ContainsLocked(state) || state->signature != kSignature) return false;
    out.instance = state->instance;
    out.anchor = state->anchor;
    out.height = state->height;
    std::memcpy(out.title, state->title, kTitleCapacity);
    out.title[kTitleCapacity - 1] = '\0';
    out.ownerThreadId = state->ownerThreadId;
    out.createdMessage = state->createdMessage;
    return true;
}

HWND DebugLogState::GetLogWindow(int create) {
    if (window && !IsWindow(window)) window = nullptr;
    CloseEndedThreads();
    if (!create || !instance) return window;
    if (window) return window;
    if (!ownerThreadId) ownerThreadId = GetCurrentThreadId();
    if (!ownerThreadId) return window;

    mendwell::UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, kDebugLogSyncEvent));
    if (!event) return window;
    if (GetCurrentThreadId() == ownerThreadId) {
        // A thread has no message queue until it first asks for one, and a post to a thread
        // without one fails: make sure the handle can be delivered here.
        MSG ignored;
        PeekMessageA(&ignored, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    }
    earlierThreads.reserve(earlierThreads.size() + 1);  // the only step that may throw

    // Started suspended, so that its handle and id are in place before it can end.
    DWORD id = 0;
    LogThreadHandle thread(DebugLogOsCalls::Get().createThread(nullptr, 0, &DebugLogThread, this,
                                                               CREATE_SUSPENDED, &id));
    if (!thread) return window;
    if (logThread) earlierThreads.push_back(std::move(logThread));  // room was reserved
    logThread = std::move(thread);
    InterlockedExchange(Atomic(logThreadId), static_cast<LONG>(id));
    // A thread that cannot be resumed never sets the event: no wait then. The stop ends it.
    if (ResumeThread(logThread.get()) != static_cast<DWORD>(-1) && id) {
        WaitForHandshake(event.get());
    }
    if (!window || !IsWindow(window)) CollectCreatedMessages(nullptr);
    if (window && !IsWindow(window)) window = nullptr;  // a handle left by a window gone since
    return window;
}

void DebugLogState::WaitForHandshake(HANDLE event) {
    const HANDLE thread = logThread.get();
    if (GetCurrentThreadId() == ownerThreadId) {
        // The owner waits for what it needs: its own thread's handle in its queue, or that
        // thread's end (it could not register the class, or its post failed). The named event
        // is not waited for: it is shared by every log on the machine, and another log's signal
        // (or reset) must neither end this wait early nor keep it from ending. Should the
        // handle not be in the queue once the thread has posted it (code run for a message
        // sent here meanwhile took it), the wait ends at the next slice.
        const LONG threadId = static_cast<LONG>(GetThreadId(thread));
        for (;;) {
            const bool posted = InterlockedCompareExchange(Atomic(postedThreadId), 0, 0) == threadId;
            if (CollectCreatedMessages(thread) || posted) break;
            // Messages sent to this thread's windows meanwhile are handled by the look.
            const DWORD woken = MsgWaitForMultipleObjects(1, &thread, FALSE, kHandshakeSliceMs,
                                                          QS_POSTMESSAGE | QS_SENDMESSAGE);
            if (woken == WAIT_OBJECT_0) {
                CollectCreatedMessages(thread);  // whatever it posted before it ended
                break;
            }
            if (woken == WAIT_FAILED) break;
            // A slice ran out, or some message arrived: look again.
        }
    } else {
        // The handle goes to the owner's queue, never to this thread's: wait no longer than a
        // slice for this log thread to have posted it (or tried to) or to end. The named event
        // is not what ends this wait either: another log's signal (or one left set) would end
        // it at once, and the log threads of such requests would still be making their windows
        // when the owner starts its own, all at the same time.
        const LONG threadId = static_cast<LONG>(GetThreadId(thread));
        const ULONGLONG deadline = GetTickCount64() + kHandshakeSliceMs;
        for (;;) {
            if (InterlockedCompareExchange(Atomic(postedThreadId), 0, 0) == threadId) break;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) break;
            const DWORD remaining = static_cast<DWORD>(deadline - now);
            const DWORD woken =
                WaitForSingleObject(thread, std::min(remaining, kOtherThreadPollMs));
            if (woken != WAIT_TIMEOUT) break;  // it ended, or the wait failed
        }
        CollectCreatedMessages(thread);
    }
    ResetEvent(event);
}

bool DebugLogState::CollectCreatedMessages(HANDLE thread) {
    const DWORD threadId = thread ? GetThreadId(thread) : 0;
    bool fromThread = false;
    MSG message;
    while (PeekMessageA(&message, nullptr, createdMessage, createdMessage, PM_REMOVE)) {
        const HWND posted = reinterpret_cast<HWND>(message.wParam);
        const bool mine = posted && threadId && GetWindowThreadProcessId(posted, nullptr) == threadId;
        // The window of the thread waited for wins over handles left by earlier requests.
        if (mine || !fromThread) window = posted;
        fromThread = fromThread || mine;
    }
    return fromThread;
}

void DebugLogState::CloseEndedThreads() {
    if (logThread && HasEnded(logThread.get())) {
        logThread.reset();
        InterlockedExchange(Atomic(logThreadId), 0);
    }
    earlierThreads.erase(std::remove_if(earlierThreads.begin(), earlierThreads.end(),
                                        [](const LogThreadHandle& t) { return HasEnded(t.get()); }),
                         earlierThreads.end());
}

bool DebugLogState::StopLogThreads() noexcept {
    // Every thread is asked first, so that they all end within the one shared wait.
    auto forEachThread = [this](auto&& step) {
        if (logThread) step(logThread);
        for (LogThreadHandle& thread : earlierThreads) {
            if (thread) step(thread);
        }
    };
    forEachThread([](LogThreadHandle& thread) {
        PostThreadMessageA(GetThreadId(thread.get()), WM_QUIT, 0, 0);
    });
    const ULONGLONG deadline = GetTickCount64() + kStopWaitMs;
    bool allEnded = true;
    forEachThread([&](LogThreadHandle& thread) {
        if (!WaitForQuit(thread.get(), deadline)) {
            TerminateThread(thread.get(), kForcedExitCode);
            // The end that TerminateThread starts is not complete when it returns.
            if (WaitForSingleObject(thread.get(), kStopWaitMs) != WAIT_OBJECT_0) {
                allEnded = false;
                return;  // its handle stays open with the block that it may still use
            }
        }
        thread.reset();
    });
    if (allEnded) InterlockedExchange(Atomic(logThreadId), 0);
    return allEnded;
}
