#include "debuglog/DebugLogThread.h"

#include "debuglog/DebugLogState.h"
#include "debuglog/DebugLogWindow.h"
#include "mendwell/Boundary.h"
#include "mendwell/UniqueWindow.h"

namespace {

constexpr int kDefaultWidth = 600;

void RunMessageLoop() {
    MSG message;
    // GetMessage gives -1 when it fails: that ends the loop too instead of spinning.
    while (DebugLogOsCalls::Get().getMessage(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void SignalHandshake() {
    mendwell::UniqueHandle event(
        OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, kDebugLogSyncEvent));
    if (event) SetEvent(event.get());
}

void ServeLogWindow(DebugLogState& state, const LogWindowParameters& settings) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    if (!DebugLogOsCalls::Get().registerWindowClass(settings.instance)) return;

    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int width = kDefaultWidth;
    RECT anchor = {};
    // An anchor that is gone by now leaves the default place.
    if (settings.anchor && GetWindowRect(settings.anchor, &anchor)) {
        x = anchor.left;
        y = anchor.bottom - 1;
        width = anchor.right - anchor.left;
    }
    mendwell::UniqueWindow window(CreateWindowExA(
        WS_EX_TOOLWINDOW, kDebugLogWindowClass, settings.title, WS_OVERLAPPEDWINDOW, x, y, width,
        static_cast<int>(settings.height), nullptr, nullptr, settings.instance, nullptr));

    if (settings.ownerThreadId &&
        !DebugLogOsCalls::Get().postThreadMessage(settings.ownerThreadId, settings.createdMessage,
                                                  reinterpret_cast<WPARAM>(window.get()), 0)) {
        // Nobody can ever learn this window's handle: it is not kept, and the owner's wait
        // ends with this thread.
        window.reset();
    }
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&state.postedThreadId),
                        static_cast<LONG>(GetCurrentThreadId()));
    SignalHandshake();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    if (window) RunMessageLoop();
}

}  // namespace

DWORD WINAPI DebugLogThread(LPVOID parameter) {
    return mendwell::GuardThreadExit([parameter]() -> DWORD {
        DebugLogState* state = static_cast<DebugLogState*>(parameter);
        LogWindowParameters settings;
        if (!DebugLogState::CopyWindowParameters(state, settings)) return 0;
        ServeLogWindow(*state, settings);
        // The log frees the block only after this thread has ended, so it is still there.
        InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&state->logThreadId), 0,
                                   static_cast<LONG>(GetCurrentThreadId()));
        return 0;
    });
}
