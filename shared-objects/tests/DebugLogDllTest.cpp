/*
 * Drives one log from outside the DLL: its class, owning module, title, size and text are checked
 * while it lives, and the end of its thread and its file entry once it is gone. The inner block
 * fixes that order, because the thread handle has to be opened before the log's destructor runs
 * and waited on after it.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "DebugLog.h"

// This program links Quillet.dll and uses DebugLog through its exports, as a problem context
// does: made with Quillet's own module instance, the context's title, no anchor, height 100.
namespace {

const char kContextTitle[] = "Pocketsage (Problem.Context - Debugging Log)";

std::string TextOf(HWND logWindow) {
    char text[256] = {};
    GetWindowTextA(GetDlgItem(logWindow, 100), text, sizeof text);
    return text;
}

TEST(DebugLogThroughTheDll, AContextsLogMakesItsWindowOnQuilletsInstance) {
    const HINSTANCE quillet = GetModuleHandleA("Quillet.dll");
    ASSERT_NE(nullptr, quillet);
    DWORD logThread = 0;
    HANDLE thread = nullptr;
    {
        DebugLog log(quillet, kContextTitle, nullptr, 100);
        ASSERT_EQ(1, log.IsValid());
        EXPECT_EQ(0, log.OutputText("through the export", 0));
        const HWND window = log.GetWindow();
        ASSERT_NE(nullptr, window);

        // Window classes are looked up per module, so this lookup with the DLL's handle fails if
        // the class was registered on the test program instead.
        WNDCLASSA wc = {};
        EXPECT_TRUE(GetClassInfoA(quillet, "Tarvel_DebugLog", &wc)) << "registered on Quillet";
        EXPECT_EQ(reinterpret_cast<LONG_PTR>(quillet), GetWindowLongPtrA(window, GWLP_HINSTANCE));
        char title[256] = {};
        GetWindowTextA(window, title, sizeof title);
        EXPECT_STREQ(kContextTitle, title);
        RECT r = {};
        GetWindowRect(window, &r);
        EXPECT_EQ(600, r.right - r.left);
        EXPECT_EQ(100, r.bottom - r.top);
        EXPECT_EQ("through the export", TextOf(window));

        // A copy (as a copied context makes) gets a window of its own, empty.
        DebugLog copy(log);
        EXPECT_EQ(1, copy.IsValid());
        ASSERT_NE(nullptr, copy.GetWindow());
        EXPECT_NE(window, copy.GetWindow());
        EXPECT_EQ("", TextOf(copy.GetWindow()));

        logThread = GetWindowThreadProcessId(window, nullptr);
        // Opened while the log lives: an open handle can still be waited on after the thread ends,
        // whereas its id may by then be reused.
        thread = OpenThread(SYNCHRONIZE, FALSE, logThread);
        ASSERT_NE(nullptr, thread);
    }
    // A timeout of 0 demands that the thread had already ended when the destructor returned.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0)) << "stopped with its log";
    CloseHandle(thread);
    // The stamp comes from the real clock, so only the text after it is searched for. If the file
    // cannot be opened the string is empty, find gives npos and the check fails.
    EXPECT_NE(std::string::npos, [] {
        char buffer[512] = {};
        HANDLE file = CreateFileA("DebugLog.txt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        DWORD got = 0;
        if (file != INVALID_HANDLE_VALUE) {
            ReadFile(file, buffer, sizeof buffer - 1, &got, nullptr);
            CloseHandle(file);
        }
        return std::string(buffer, got);
    }().find(" -> through the export\r\n"));
}

}  // namespace
