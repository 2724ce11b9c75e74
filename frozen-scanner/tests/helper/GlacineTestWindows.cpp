// A program that owns top-level windows for the scanner's tests and benchmark, in a process of
// its own, and can be told to stop pumping messages for a while: a genuinely frozen
// application. See TestWindowsProtocol.h for how it is steered.
#include <windows.h>

#include <cstdlib>

#include "TestWindowsProtocol.h"
#include "mendwell/Boundary.h"
#include "mendwell/UniqueHandle.h"

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return mendwell::GuardResult<LRESULT>(
        [&]() -> LRESULT {
            switch (message) {
            case testwindows::kFreezeMessage:
                // The sender learns that the freeze has begun before it starts.
                if (InSendMessage()) ReplyMessage(1);
                Sleep(static_cast<DWORD>(wParam));
                return 1;
            case testwindows::kDestroyMessage:
                return DestroyWindow(window) ? 1 : 0;
            default:
                return DefWindowProcA(window, message, wParam, lParam);
            }
        },
        0);
}

int Run(int count, const char* readyEvent, DWORD parentPid) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = testwindows::kTestWindowClass;
    if (!RegisterClassA(&windowClass)) return 2;
    for (int i = 0; i < count; ++i) {
        // Destroyed with the process.
        if (!CreateWindowExA(0, testwindows::kTestWindowClass, "Glacine test window",
                             WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, instance,
                             nullptr)) {
            return 3;
        }
    }
    mendwell::UniqueHandle parent(OpenProcess(SYNCHRONIZE, FALSE, parentPid));
    mendwell::UniqueHandle ready(OpenEventA(EVENT_MODIFY_STATE, FALSE, readyEvent));
    if (!parent || !ready || !SetEvent(ready.get())) return 4;
    HANDLE watched = parent.get();
    for (;;) {
        // Sent messages (the scanner's WM_NULL) are delivered inside this wait as well.
        const DWORD woken = MsgWaitForMultipleObjects(1, &watched, FALSE, INFINITE, QS_ALLINPUT);
        if (woken != WAIT_OBJECT_0 + 1) return 0;  // the parent has ended (or the wait failed)
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return 0;
            DispatchMessageA(&message);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 1;
    return Run(std::atoi(argv[1]), argv[2], static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
}
