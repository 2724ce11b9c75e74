// mendwell-soak-helper.exe: the Windows side of the soak run's troubles (tools/soak).
//
//   mendwell-soak-helper hold-file PATH HOLD_MS
//       Opens the file without sharing it (as a backup program or an editor might), keeps it
//       for HOLD_MS and closes it. Prints "held" once it holds the file.
//   mendwell-soak-helper hold-lock PATH HOLD_MS
//       Takes the lock the event logs of PATH take for their writes, keeps it for HOLD_MS and
//       lets it go. Prints "held" once it holds the lock.
//   mendwell-soak-helper window ANSWER_MS FROZEN_MS ANSWER_AGAIN_MS
//       Shows a top-level window that answers its messages for ANSWER_MS, stops answering for
//       FROZEN_MS (its thread sleeps), answers again for ANSWER_AGAIN_MS, then ends.
//   mendwell-soak-helper figures PROCESS_ID
//       Prints "handles H threads T private P" for the process (P in bytes).
//   mendwell-soak-helper kill PROCESS_ID
//       Ends the process with TerminateProcess (exit code 1).
//
// Exit codes: 0 done; 2 bad command line; 3 the file, lock, window or process could not be
// had.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LogLockHold.h"
#include "ProcessFigures.h"
#include "mendwell/Boundary.h"
#include "mendwell/UniqueHandle.h"
#include "mendwell/UniqueWindow.h"

namespace {

const int kBadCommandLine = 2;
const int kNotHad = 3;
// How long a holder waits for the file or the lock while a log is at work on it.
const DWORD kTakeWaitMs = 5000;

void SayHeld() {
    std::printf("held\n");
    std::fflush(stdout);
}

DWORD Milliseconds(const char* text) { return static_cast<DWORD>(std::strtoul(text, nullptr, 10)); }

int HoldFile(const char* path, DWORD holdMs) {
    const ULONGLONG giveUpAt = GetTickCount64() + kTakeWaitMs;
    mendwell::UniqueFile file;
    for (;;) {
        file.reset(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) break;
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
            error != ERROR_LOCK_VIOLATION) {
            std::fprintf(stderr, "hold-file: cannot open %s (error %lu)\n", path, error);
            return kNotHad;
        }
        if (GetTickCount64() >= giveUpAt) {
            std::fprintf(stderr, "hold-file: %s stayed busy (error %lu)\n", path, error);
            return kNotHad;
        }
        Sleep(20);
    }
    SayHeld();
    Sleep(holdMs);
    return 0;
}

int HoldLock(const char* path, DWORD holdMs) {
    if (!soak::HoldLogLock(path, kTakeWaitMs, holdMs, &SayHeld)) {
        std::fprintf(stderr, "hold-lock: the lock of %s was not had within %lu ms\n", path,
                     kTakeWaitMs);
        return kNotHad;
    }
    return 0;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return mendwell::GuardResult(
        [&]() -> LRESULT { return DefWindowProcA(window, message, wParam, lParam); },
        static_cast<LRESULT>(0));
}

// Answers every message that comes for `ms`.
void Answer(DWORD ms) {
    const ULONGLONG until = GetTickCount64() + ms;
    MSG message;
    for (ULONGLONG now = GetTickCount64(); now < until; now = GetTickCount64()) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

int Window(DWORD answerMs, DWORD frozenMs, DWORD answerAgainMs) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = "MendwellSoakWindow";
    if (!RegisterClassExA(&windowClass)) return kNotHad;
    mendwell::UniqueWindow window(CreateWindowExA(
        0, "MendwellSoakWindow", "Mendwell soak: a window that stops answering",
        WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120, 120, 400, 100, nullptr, nullptr, instance,
        nullptr));
    if (!window) return kNotHad;
    std::printf("answering\n");
    std::fflush(stdout);
    Answer(answerMs);
    std::printf("not answering\n");
    std::fflush(stdout);
    Sleep(frozenMs);
    std::printf("answering again\n");
    std::fflush(stdout);
    Answer(answerAgainMs);
    return 0;
}

int Figures(DWORD processId) {
    soak::ProcessFigures figures;
    if (!soak::ReadProcessFigures(processId, figures)) {
        std::fprintf(stderr, "figures: process %lu cannot be read (error %lu)\n", processId,
                     GetLastError());
        return kNotHad;
    }
    std::printf("handles %lu threads %lu private %llu\n", figures.handles, figures.threads,
                figures.privateBytes);
    return 0;
}

int Kill(DWORD processId) {
    mendwell::UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId));
    if (!process || !TerminateProcess(process.get(), 1)) {
        std::fprintf(stderr, "kill: process %lu cannot be ended (error %lu)\n", processId,
                     GetLastError());
        return kNotHad;
    }
    WaitForSingleObject(process.get(), 10000);
    return 0;
}

int Main(int argc, char** argv) {
    const char* command = argc > 1 ? argv[1] : "";
    if (std::strcmp(command, "hold-file") == 0 && argc == 4)
        return HoldFile(argv[2], Milliseconds(argv[3]));
    if (std::strcmp(command, "hold-lock") == 0 && argc == 4)
        return HoldLock(argv[2], Milliseconds(argv[3]));
    if (std::strcmp(command, "window") == 0 && argc == 5)
        return Window(Milliseconds(argv[2]), Milliseconds(argv[3]), Milliseconds(argv[4]));
    if (std::strcmp(command, "figures") == 0 && argc == 3) return Figures(Milliseconds(argv[2]));
    if (std::strcmp(command, "kill") == 0 && argc == 3) return Kill(Milliseconds(argv[2]));
    std::fprintf(stderr,
                 "usage: mendwell-soak-helper hold-file PATH MS | hold-lock PATH MS | "
                 "window ANSWER_MS FROZEN_MS ANSWER_AGAIN_MS | figures PID | kill PID\n");
    return kBadCommandLine;
}

}  // namespace

int main(int argc, char** argv) {
    return mendwell::GuardResult([&] { return Main(argc, argv); }, 1);
}
