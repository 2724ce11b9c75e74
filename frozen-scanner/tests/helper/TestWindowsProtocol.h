#pragma once

#include <windows.h>

// How a test steers the windows of the helper program glacine_test_windows.exe:
//
//   glacine_test_windows.exe COUNT READY_EVENT PARENT_PID
//
// The helper makes COUNT top-level windows (hidden, of the class kTestWindowClass) on its one
// thread, sets the named event READY_EVENT, and pumps messages until it gets WM_QUIT (posted
// to its thread) or the process PARENT_PID ends.
namespace testwindows {

constexpr char kTestWindowClass[] = "GlacineTestWindow";

// Sent to any of the helper's windows: the helper answers at once (ReplyMessage) and then
// stops pumping messages for wParam milliseconds, so that all its windows are frozen.
constexpr UINT kFreezeMessage = WM_APP + 1;
// Sent to one of the helper's windows: the helper destroys that window before it answers.
constexpr UINT kDestroyMessage = WM_APP + 2;

}  // namespace testwindows
