// Shows a debug log window with a few lines of text below an anchor window, the way a problem
// context's log looks while a problem is being worked on. For the README's picture
// (tools/screenshot-debuglog) and for looking at the window by hand.
//
//   debuglog-window [SECONDS]
//
// Prints the screen rectangle that holds both windows ("rect LEFT TOP RIGHT BOTTOM") once they
// are shown, then runs until the anchor window is closed or SECONDS have passed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "DebugLog.h"

namespace {

const char kAnchorClass[] = "DebugLogWindowShow_Anchor";
const UINT_PTR kEndTimer = 1;

LRESULT CALLBACK AnchorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == kEndTimer) DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(window, &paint);
            RECT client;
            GetClientRect(window, &client);
            client.left += 16;
            client.top += 16;
            SetBkMode(dc, TRANSPARENT);
            DrawTextA(dc,
                      "Problem: the application \"Ledger\" is not responding.\n\n"
                      "Question 1 of 3: Did the window stop answering after a file was opened?\n\n"
                      "The debugging log below follows what the problem context does.",
                      -1, &client, DT_LEFT | DT_TOP | DT_WORDBREAK);
            EndPaint(window, &paint);
            return 0;
        }
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

HWND MakeAnchor(HINSTANCE instance) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &AnchorProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kAnchorClass;
    if (!RegisterClassA(&wc)) return nullptr;
    return CreateWindowExA(0, kAnchorClass, "Pocketsage - Problem Context",
                           WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 40, 30, 640,
                           200, nullptr, nullptr, instance, nullptr);
}

const char* const kLines[] = {
    "Context created for problem 17 (Ledger is not responding)\r\n",
    "Question 1 asked: Did the window stop answering after a file was opened?\r\n",
    "Answer: yes\r\n",
    "Action 4 started: look for a locked file in the documents folder\r\n",
    "Event logged: FrozenApp, 2 WM_NULL tests unanswered\r\n",
    "Question 2 asked: Is a network drive mapped?",
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
    const HINSTANCE quillet = GetModuleHandleA("Quillet.dll");
    const HWND anchor = MakeAnchor(GetModuleHandleA(nullptr));
    if (!quillet || !anchor) {
        std::fprintf(stderr, "cannot make the windows\n");
        return 1;
    }
    ShowWindow(anchor, SW_SHOWNORMAL);
    UpdateWindow(anchor);

    DebugLog log(quillet, "Pocketsage (Problem.Context - Debugging Log)", anchor, 160);
    for (const char* line : kLines) log.OutputText(line, 0);
    log.ShowWindow(1);

    RECT a = {};
    RECT l = {};
    GetWindowRect(anchor, &a);
    GetWindowRect(log.GetWindow(), &l);
    std::printf("rect %ld %ld %ld %ld\n", a.left < l.left ? a.left : l.left,
                a.top < l.top ? a.top : l.top, a.right > l.right ? a.right : l.right,
                a.bottom > l.bottom ? a.bottom : l.bottom);
    std::fflush(stdout);

    if (seconds > 0) SetTimer(anchor, kEndTimer, static_cast<UINT>(seconds) * 1000, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
