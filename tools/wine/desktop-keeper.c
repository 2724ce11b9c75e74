/* Holds the Wine session's desktop open for as long as the session runs.
 *
 * Wine's desktop process (explorer.exe /desktop) ends once no program uses the desktop, and the
 * next program that makes a window starts a new one. That new desktop process inherits the
 * standard handles of the program that started it: when that program is a test whose output
 * ctest reads through a pipe, ctest waits for the desktop process to end before it sees the
 * test finish (about 20 s a test), and a program that starts while the old desktop is ending
 * may fail to start at all. This keeper is started with no pipes attached when the session
 * starts; its hidden window keeps the one desktop process alive until the session ends.
 *
 * It answers every message at once (the window tests of the suite see a responsive window) and
 * ends on WM_ENDSESSION, WM_CLOSE or when the session's wineserver goes. */
#include <windows.h>

static LRESULT CALLBACK KeeperProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENDSESSION && wParam) PostQuitMessage(0);
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)previous; (void)commandLine; (void)show;
    WNDCLASSA windowClass = {0};
    windowClass.lpfnWndProc = KeeperProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "MendwellDesktopKeeper";
    if (!RegisterClassA(&windowClass)) return 1;
    /* Hidden, so it covers nothing; top-level, so the desktop counts it. */
    if (!CreateWindowExA(WS_EX_TOOLWINDOW, "MendwellDesktopKeeper", "Mendwell desktop keeper",
                         WS_POPUP, 0, 0, 1, 1, NULL, NULL, instance, NULL)) return 1;
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
}
