// mendwell-demo-frozen.exe: the demo's application that stops answering. It shows a window,
// answers its messages for the first seconds, then stops pumping them (its thread sleeps), so
// that the frozen-application scanner finds it frozen after its 4 s and 30 s tests; it ends
// by itself after the given number of seconds.
//
//   mendwell-demo-frozen [answer-seconds [total-seconds]]     (defaults 2 and 120)
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "mendwell/Boundary.h"
#include "mendwell/UniqueWindow.h"

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return mendwell::GuardResult(
        [&]() -> LRESULT {
            if (message == WM_DESTROY) {
                PostQuitMessage(0);
                return 0;
            }
            return DefWindowProcA(window, message, wParam, lParam);
        },
        static_cast<LRESULT>(0));
}

int Main(int argc, char** argv) {
    const DWORD answerMs = 1000u * static_cast<DWORD>(argc > 1 ? std::atoi(argv[1]) : 2);
    const DWORD totalMs = 1000u * static_cast<DWORD>(argc > 2 ? std::atoi(argv[2]) : 120);
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = "MendwellDemoFrozen";
    if (!RegisterClassExA(&windowClass)) return 1;
    mendwell::UniqueWindow window(CreateWindowExA(
        0, "MendwellDemoFrozen", "Mendwell demo: an application that stops answering",
        WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 420, 120, nullptr, nullptr, instance,
        nullptr));
    if (!window) return 1;
    const ULONGLONG answerUntil = GetTickCount64() + answerMs;
    MSG message;
    while (GetTickCount64() < answerUntil) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    std::printf("frozen helper: no longer answering its window's messages\n");
    std::fflush(stdout);
    Sleep(totalMs > answerMs ? totalMs - answerMs : 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return mendwell::GuardResult([&] { return Main(argc, argv); }, 1);
}
