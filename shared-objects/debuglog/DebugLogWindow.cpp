#include "debuglog/DebugLogWindow.h"

#include <richedit.h>

#include <memory>
#include <new>

#include "debuglog/DebugLogOsCalls.h"
#include "mendwell/Boundary.h"

static_assert(kDebugLogControlStyle == (WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL |
                                        ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                                        ES_NOHIDESEL | ES_READONLY),
              "the control's style");

namespace {

LogWindowData* DataOf(HWND window) {
    return reinterpret_cast<LogWindowData*>(GetWindowLongPtrA(window, 0));
}

// Makes the text control that fills the window, with its record. false (the window is then not
// made) when the record cannot be allocated or the control cannot be made; a record already
// stored is freed at WM_DESTROY, which follows a failed WM_CREATE.
bool MakeChild(HWND window, const CREATESTRUCTA& create) {
    LogWindowData* data = new (std::nothrow) LogWindowData;
    if (!data) return false;
    SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(data));

    data->richEdit.reset(DebugLogOsCalls::Get().loadLibrary(kRichEditLibrary));
    const bool rich = data->richEdit.valid();
    RECT client = {};
    GetClientRect(window, &client);
    data->child = CreateWindowExA(WS_EX_CLIENTEDGE, rich ? "RichEdit" : "Edit", "",
                                  kDebugLogControlStyle, 0, 0, client.right, client.bottom, window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDebugLogControlId)),
                                  create.hInstance, nullptr);
    if (!data->child) return false;

    if (rich) {
        SendMessageA(data->child, EM_EXLIMITTEXT, 0, 0);
        SendMessageA(data->child, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
        SendMessageA(data->child, WM_SETFONT,
                     reinterpret_cast<WPARAM>(GetStockObject(SYSTEM_FIXED_FONT)), FALSE);
    } else {
        SendMessageA(data->child, EM_LIMITTEXT, 0, 0);
    }
    return true;
}

void FreeData(HWND window) {
    std::unique_ptr<LogWindowData> data(DataOf(window));
    if (!data) return;
    SetWindowLongPtrA(window, 0, 0);
    if (data->child && IsWindow(data->child)) DestroyWindow(data->child);
    data->richEdit.reset();  // after the control that the library's code serves
}

// The message sequence of append and clear: set the selection, replace it by `text` with no
// undo, drop the selection and scroll the caret into view.
void ReplaceSelection(HWND child, WPARAM start, LPARAM end, const char* text) {
    SendMessageA(child, EM_SETSEL, start, end);
    SendMessageA(child, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
    SendMessageA(child, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    SendMessageA(child, EM_SCROLLCARET, 0, 0);
}

LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            return MakeChild(window, *reinterpret_cast<const CREATESTRUCTA*>(lParam)) ? 0 : -1;
        case WM_DESTROY:
            FreeData(window);
            PostQuitMessage(0);
            return 0;
        case WM_CLOSE:
            // The window is gone afterwards, so the default handling is not asked: its answer
            // to these three is 0.
            DestroyWindow(window);
            return 0;
        case WM_SYSCOMMAND:
            if (wParam != SC_CLOSE) break;
            DestroyWindow(window);
            return 0;
        case WM_ENDSESSION:
            if (wParam != 1) break;
            DestroyWindow(window);
            return 0;
        case WM_WINDOWPOSCHANGED: {
            const LogWindowData* data = DataOf(window);
            if (lParam && data && data->child) {
                RECT client = {};
                GetClientRect(window, &client);
                SetWindowPos(data->child, nullptr, 0, 0, client.right, client.bottom,
                             SWP_NOZORDER | SWP_NOMOVE);
            }
            return 0;
        }
        case WM_CTLCOLOREDIT: {
            const LogWindowData* data = DataOf(window);
            if (data && data->child && reinterpret_cast<HWND>(lParam) == data->child) {
                return static_cast<LRESULT>(GetClassLongPtrA(window, GCLP_HBRBACKGROUND));
            }
            return 0;
        }
        case WM_DEBUGLOG_APPEND: {
            const LogWindowData* data = DataOf(window);
            const char* text = reinterpret_cast<const char*>(lParam);
            if (text && data && data->child) {
                // The end, named as a position: a plain edit control takes -1, -1 as "no
                // selection, at the caret", and the user may have put the caret anywhere by a
                // click. A position past the end (the length counts CR LF for rich edit's
                // single CR) stands for the end in both controls.
                const int end = GetWindowTextLengthA(data->child);
                ReplaceSelection(data->child, static_cast<WPARAM>(end), end, text);
            }
            return 0;
        }
        case WM_DEBUGLOG_CLEAR: {
            const LogWindowData* data = DataOf(window);
            if (data && data->child) ReplaceSelection(data->child, 0, -1, "");
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int RegisterLogWindowClass(HINSTANCE instance) {
    if (!instance) return 0;
    WNDCLASSA existing = {};
    if (GetClassInfoA(instance, kDebugLogWindowClass, &existing)) return 1;
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &DebugLogWndProc;
    wc.cbClsExtra = 0;
    // Room for the LogWindowData pointer: 4 bytes on x86, 8 on x64.
    wc.cbWndExtra = sizeof(LogWindowData*);
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kDebugLogWindowClass;
    if (RegisterClassA(&wc)) return 1;
    // Another thread may have registered it between the two calls.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS ? 1 : 0;
}

LRESULT CALLBACK DebugLogWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return mendwell::GuardResult<LRESULT>([&] { return Handle(window, message, wParam, lParam); },
                                          message == WM_CREATE ? -1 : 0);
}
