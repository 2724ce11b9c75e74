// A host of the real Vespen.dll, as a program that links it uses it, for the tests that need a
// process of its own to end (killed, or closing its monitor):
//
//   vespen_host REPORT stay    starts the monitor, reports, then waits to be killed
//   vespen_host REPORT close   starts the monitor, reports, closes its window and ends
//
// REPORT is a file that receives "<verdict> <earlier flags>" (decimal) once the monitor has
// judged the earlier word and its window exists, that is, once this run's start bit is
// written. Exit codes: 0 done, 2 bad arguments, 3 no monitor thread, 4 no window, 5 no report.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "OwnMonitorWindow.h"
#include "ShutdownChk.h"

namespace {

ShutdownChk s_monitor;  // lives until the process ends, as the class asks

bool Report(const char* path, SHUTDOWNVERDICT verdict, unsigned long flags) {
    // Written beside the report and moved into place, so the reader never sees half of it.
    char partial[MAX_PATH + 8];
    std::snprintf(partial, sizeof partial, "%s.part", path);
    FILE* out = std::fopen(partial, "w");
    if (!out) return false;
    std::fprintf(out, "%d %lu\n", static_cast<int>(verdict), flags);
    const bool written = std::fclose(out) == 0;
    return written && MoveFileExA(partial, path, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const bool stay = std::strcmp(argv[2], "stay") == 0;
    if (!stay && std::strcmp(argv[2], "close") != 0) return 2;

    if (s_monitor.ScanShutdown() != 1) return 3;
    const SHUTDOWNVERDICT verdict = s_monitor.WaitForVerdict(30000);
    HWND window = ownmonitor::WaitForWindow();
    if (!window) return 4;
    if (!Report(argv[1], verdict, s_monitor.EarlierFlags())) return 5;

    if (stay) {
        Sleep(INFINITE);  // until the test kills the process
        return 0;
    }
    SendMessageA(window, WM_CLOSE, 0, 0);
    return IsWindow(window) ? 4 : 0;
}
