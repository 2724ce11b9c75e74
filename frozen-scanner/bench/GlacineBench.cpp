// Figures for the frozen-application scanner: the time of one scan over 10, 100 and 1,000
// responsive top-level windows (made by a helper process), next to the round trip of one
// SendMessageTimeoutA(WM_NULL) to such a window measured in the same run; and the scanner's
// CPU time over one sleep between two scans.
//
//   GlacineBench [scan] [cpu [SECONDS]]      (both when none is named; the sleep lasts 60 s)
//
// Runs in a registry hive of its own (HKEY_CURRENT_USER redirected to a scratch key that is
// deleted at the end). The scan walks every top-level window of the desktop, so the count of
// windows tested includes the desktop's own few.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FrozenApp.h"
#include "TestWindowsProcess.h"
#include "mendwell/BenchSupport.h"
#include "scanner/ScopedScanPlatform.h"
#include "scanner/SystemScanPlatform.h"
#include "mendwell/ProductKeys.h"

namespace {

const char kAlarmPath[] = MENDWELL_PRODUCT_KEY "Alarms\\FrozenApp";

double ClockMs() { return mendwell::PerformanceCounterMs(); }

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ThreadCpuMs() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return -1;
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               10000.0;
    };
    return ms(kernel) + ms(user);
}

// The smallest step in which the thread's CPU time is counted here: spins until the count
// has moved twice (at most 500 ms).
double CpuResolutionMs() {
    const double start = ClockMs();
    double first = ThreadCpuMs();
    while (ThreadCpuMs() == first && ClockMs() - start < 500) {
    }
    first = ThreadCpuMs();
    double next = first;
    while ((next = ThreadCpuMs()) == first && ClockMs() - start < 500) {
    }
    return next - first;
}

void SetScanInterval(int seconds) {
    RegSetKeyValueA(HKEY_CURRENT_USER, kAlarmPath, "Scan Interval", REG_DWORD, &seconds,
                    sizeof seconds);
}

void DeleteScanInterval() { RegDeleteKeyValueA(HKEY_CURRENT_USER, kAlarmPath, "Scan Interval"); }

// The real platform, with each walk timed, its message tests counted, and hooks at the start
// and end of each walk.
class MeasuringPlatform : public ScanPlatform {
public:
    BOOL EnumTopWindows(WNDENUMPROC visit, LPARAM context) override {
        ++walks;
        if (beforeWalk) beforeWalk();
        tests = 0;
        const double start = ClockMs();
        const BOOL walked = real.EnumTopWindows(visit, context);
        walkMs.push_back(ClockMs() - start);
        testsPerWalk.push_back(tests);
        if (afterWalk) afterWalk();
        return walked;
    }
    Reply SendNullMessage(HWND window, UINT flags, UINT timeoutMs) override {
        ++tests;
        return real.SendNullMessage(window, flags, timeoutMs);
    }
    ULONGLONG NowMs() override { return real.NowMs(); }
    BOOL WaitUntil(ULONGLONG deadlineMs, HANDLE change) override {
        return real.WaitUntil(deadlineMs, change);
    }

    SystemScanPlatform& real = SystemScanPlatform::Instance();
    int walks = 0;
    int tests = 0;
    std::vector<double> walkMs;
    std::vector<int> testsPerWalk;
    void (*beforeWalk)() = nullptr;
    void (*afterWalk)() = nullptr;
};

bool Scan() {
    std::printf("One scan of every top-level window (all responsive), against the round trip of\n"
                "one SendMessageTimeoutA(WM_NULL, SMTO_ABORTIFHUNG, 4000) measured in this run:\n\n");
    std::printf("%8s %8s %12s %12s %14s %12s %8s\n", "helper", "tested", "round trip",
                "scan", "tested x trip", "whole run", "ratio");
    std::printf("%8s %8s %12s %12s %14s %12s %8s\n", "windows", "windows", "(us)", "(ms)", "(ms)",
                "(ms)", "");
    for (const int count : {10, 100, 1000}) {
        TestWindowsProcess helper;
        std::string error;
        if (!helper.Start(count, &error)) {
            std::printf("cannot start the helper with %d windows: %s\n", count, error.c_str());
            return false;
        }
        // The round trip: many calls over the helper's windows, after a warm-up round.
        const int calls = std::max(5000, count * 5);
        DWORD_PTR answer = 0;
        for (HWND window : helper.windows())
            SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 4000, &answer);
        const double start = ClockMs();
        for (int i = 0; i < calls; ++i) {
            SendMessageTimeoutA(helper.windows()[i % count], WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 4000,
                                &answer);
        }
        const double tripMs = (ClockMs() - start) / calls;

        // Five scanners, each one scan (no "Scan Interval").
        MeasuringPlatform platform;
        const ScopedScanPlatform measuring(platform);
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            const double runStart = ClockMs();
            FrozenApp app;
            runs.push_back(ClockMs() - runStart);
        }
        const double scanMs = Median(platform.walkMs);
        const int tested = platform.testsPerWalk.empty() ? 0 : platform.testsPerWalk.back();
        std::printf("%8d %8d %12.1f %12.2f %14.2f %12.2f %7.2fx\n", count, tested,
                    tripMs * 1000.0, scanMs, tested * tripMs, Median(runs),
                    tested ? scanMs / (tested * tripMs) : 0.0);
    }
    std::printf("\n(goal: a scan within 1.5x tested x round trip; \"whole run\" is the\n"
                "constructor: the scan plus reading the settings)\n\n");
    return true;
}

double g_afterFirstWalkCpu = 0;
double g_afterFirstWalkMs = 0;
double g_beforeSecondWalkCpu = 0;
double g_beforeSecondWalkMs = 0;
int g_walks = 0;

bool Cpu(int seconds) {
    std::printf("CPU time of the scanner's thread over one sleep of %d s between two scans:\n",
                seconds);
    SetScanInterval(seconds);
    MeasuringPlatform platform;
    g_walks = 0;
    platform.afterWalk = [] {
        if (++g_walks == 1) {
            g_afterFirstWalkCpu = ThreadCpuMs();
            g_afterFirstWalkMs = ClockMs();
        }
    };
    platform.beforeWalk = [] {
        if (g_walks == 1) {
            g_beforeSecondWalkCpu = ThreadCpuMs();
            g_beforeSecondWalkMs = ClockMs();
            DeleteScanInterval();  // the scanner ends after this scan
        }
    };
    {
        const ScopedScanPlatform measuring(platform);
        FrozenApp app;
    }
    if (platform.walks != 2) {
        std::printf("the scanner made %d scans, not 2\n", platform.walks);
        return false;
    }
    std::printf("  slept %.1f ms, CPU %.3f ms (goal: under 10 ms for 60 s)\n"
                "  (the thread's CPU time is counted in steps of %.3f ms here; before the sleep "
                "it stood at %.3f ms)\n\n",
                g_beforeSecondWalkMs - g_afterFirstWalkMs,
                g_beforeSecondWalkCpu - g_afterFirstWalkCpu, CpuResolutionMs(),
                g_afterFirstWalkCpu);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool scan = argc == 1, cpu = argc == 1;
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "scan")) {
            scan = true;
        } else if (!std::strcmp(argv[i], "cpu")) {
            cpu = true;
            if (i + 1 < argc && std::atoi(argv[i + 1]) > 0) seconds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: GlacineBench [scan] [cpu [SECONDS]]\n");
            return 2;
        }
    }
    bool ok = true;
    {
        const auto hive = mendwell::OpenBenchHive("GlacineBench", "GlacineBench");
        if (!hive) return 1;
        if (scan) ok = Scan() && ok;
        if (cpu) ok = Cpu(seconds) && ok;
    }
    return ok ? 0 : 1;
}
