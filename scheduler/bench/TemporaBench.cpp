// Figures for the scheduler: the cost of reading the schedule and of finding a free number
// for 10 to 10,000 events, the registry calls of one engine pass and of bringing the list up
// to date; for a one-second event among 0, 1,000, 10,000 and 100,000 other events the Build
// time, edit-to-effect, and over 20 hand-overs the registry calls and CPU per hand-over and
// the lateness (median, max, missed seconds); how soon a stop ends a build of 10,000 and
// 20,000 events; and the engine's CPU time over a 60-second wait.
//
//   TemporaBench [build] [lateness] [stop] [cpu]      (all of them when none is named)
//
// Runs in a registry hive of its own (HKEY_CURRENT_USER redirected to a scratch key that is
// deleted at the end), with Tempora.dll, Quillet.dll and the stand-in Remedian.dll.
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "RecordingWallClock.h"
#include "CountedRegistryCalls.h"
#include "RemedianObserver.h"
#include "Schedule.h"
#include "Scheduler.h"
#include "mendwell/BenchSupport.h"
#include "mendwell/ProductKeys.h"
#include "mendwell/FileTimes.h"

namespace {

const char kSchedulerPath[] = MENDWELL_PRODUCT_KEY "Scheduler";

double NowMs() { return mendwell::PerformanceCounterMs(); }

long long WallClockMs() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const long long ticks = (static_cast<long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (ticks - mendwell::kFileTimeTicksAt1970) / 10000;
}

std::uint32_t NowSeconds() { return static_cast<std::uint32_t>(WallClockMs() / 1000); }

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void ClearSchedule() { SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tarvel"); }

// Writes one event as an editor does (the program's own registry calls are not counted).
void WriteEvent(int number, std::uint32_t next, std::int32_t period, const char* problem) {
    const std::string path = std::string(kSchedulerPath) + "\\" + std::to_string(number);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    char text[260] = {};
    std::snprintf(text, sizeof text, "%s", problem);
    const std::uint32_t last = 0;
    const DWORD executeIfPast = 0;
    RegSetValueExA(key, "Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 260);
    RegSetValueExA(key, "Next Schedule Date", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&next),
                   4);
    RegSetValueExA(key, "Last Schedule Date", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&last),
                   4);
    RegSetValueExA(key, "Problem", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 260);
    RegSetValueExA(key, "Period", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&period), 4);
    RegSetValueExA(key, "Execute If Past", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&executeIfPast), 4);
    RegCloseKey(key);
}

std::uint32_t StoredNextRun(int number) {
    const std::string path = std::string(kSchedulerPath) + "\\" + std::to_string(number);
    std::uint32_t next = 0;
    DWORD size = sizeof next;
    RegGetValueA(HKEY_CURRENT_USER, path.c_str(), "Next Schedule Date", RRF_RT_ANY, nullptr, &next,
                 &size);
    return next;
}

// ---- observer plumbing ----

struct Observation {
    Scheduler* engine = nullptr;
    size_t stopAfter = 0;
    std::vector<long long> callsAt;  // registry calls counted at each hand-over
    std::vector<long long> kindsAt[CountedRegistryCalls::kKinds];
    std::vector<double> timeAt;         // NowMs at each hand-over
    std::vector<long long> latenessMs;  // hand-over time minus the due time
    std::vector<long long> dueSeconds;  // the due time of each hand-over
    std::vector<double> cpuMsAt;        // the engine thread's CPU time at each hand-over
    bool measureLateness = false;
    FILETIME cpuKernel{}, cpuUser{};  // the engine thread's times at the first hand-over
};

double CpuMs(const FILETIME& kernel, const FILETIME& user) {
    auto ticks = [](const FILETIME& f) {
        return (static_cast<long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

void Observe(const RemedianHandOver* handOver, void* context) {
    auto* o = static_cast<Observation*>(context);
    o->timeAt.push_back(NowMs());
    o->callsAt.push_back(CountedRegistryCalls::Total());
    for (int k = 0; k < CountedRegistryCalls::kKinds; ++k)
        o->kindsAt[k].push_back(
            CountedRegistryCalls::Count(static_cast<CountedRegistryCalls::Kind>(k)));
    if (o->measureLateness) {
        // The key still holds the due time: the engine writes the event back after this call.
        const long long due = static_cast<long long>(StoredNextRun(1));
        o->latenessMs.push_back(handOver->timeMs - due * 1000);
        o->dueSeconds.push_back(due);
    }
    {
        FILETIME created, exited, kernel, user;
        GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
        if (o->timeAt.size() == 1) {
            o->cpuKernel = kernel;
            o->cpuUser = user;
        }
        o->cpuMsAt.push_back(CpuMs(kernel, user));
    }
    if (o->timeAt.size() >= o->stopAfter) o->engine->RequestStop();
}

// ---- sections ----

void BenchBuild() {
    std::printf("\n== Reading the schedule (all events due in a day or later)\n");
    std::printf("%8s %12s %14s %16s %16s %14s %14s\n", "events", "Build ms", "Build calls",
                "new-number ms", "existing ms", "search ms", "search enums");
    struct PassFigures {
        int events;
        long long calls;
        long long kinds[CountedRegistryCalls::kKinds];
        double ms;
    };
    std::vector<PassFigures> passes;
    for (int n : {10, 100, 1000, 10000}) {
        ClearSchedule();
        const std::uint32_t due = NowSeconds() + 86400;
        for (int i = 0; i < n; ++i)
            WriteEvent(i, due + static_cast<std::uint32_t>(i), 3600, "bench problem");
        const int reps = n <= 10 ? 50 : n <= 100 ? 20 : n <= 1000 ? 5 : 3;

        std::vector<double> build;
        long long buildCalls = 0;
        Schedule schedule;
        for (int r = 0; r < reps; ++r) {
            CountedRegistryCalls::Reset();
            const double t0 = NowMs();
            schedule.Build();
            build.push_back(NowMs() - t0);
            buildCalls = CountedRegistryCalls::Total();
        }
        if (schedule.GetCount() != n)
            std::printf("  (Build read %d of %d events)\n", schedule.GetCount(), n);

        // A new event starting at number 0 while 0 .. n-1 are taken: every number clashes.
        std::vector<double> fresh, existing;
        long long enums = 0;
        ScheduleEvent event(0);
        event.problem("bench problem");
        for (int r = 0; r < reps; ++r) {
            event.uniqueID(0);
            CountedRegistryCalls::Reset();
            double t0 = NowMs();
            const int ok = event.Write("Scheduler", 0);
            fresh.push_back(NowMs() - t0);
            enums = CountedRegistryCalls::Count(CountedRegistryCalls::kEnumKey);
            if (!ok || event.uniqueID() != n)
                std::printf("  (new number %d, result %d)\n", event.uniqueID(), ok);
            t0 = NowMs();
            event.Write("Scheduler", 1);
            existing.push_back(NowMs() - t0);
            SHDeleteKeyA(HKEY_CURRENT_USER,
                         (std::string(kSchedulerPath) + "\\" + std::to_string(n)).c_str());
        }
        std::printf("%8d %12.3f %14lld %16.3f %16.3f %14.3f %14lld\n", n, Median(build), buildCalls,
                    Median(fresh), Median(existing), Median(fresh) - Median(existing), enums);

        // Engine passes back to back on a clock whose waits take no time.
        BenchClock clock(NowSeconds());
        Scheduler engine(&clock);
        Observation o;
        o.engine = &engine;
        o.stopAfter = 3;
        RemedianSetObserver(&Observe, &o);
        engine.InitScheduler();
        RemedianSetObserver(nullptr, nullptr);
        if (o.callsAt.size() == 3) {
            PassFigures p{n, o.callsAt[2] - o.callsAt[1], {}, o.timeAt[2] - o.timeAt[1]};
            for (int k = 0; k < CountedRegistryCalls::kKinds; ++k)
                p.kinds[k] = o.kindsAt[k][2] - o.kindsAt[k][1];
            passes.push_back(p);
        }
    }

    std::printf(
        "\n== One engine pass (hand-over to hand-over: write-back, catch-up, update of the list"
        " after the engine's own write, wait)\n");
    std::printf("%8s %10s %12s", "events", "pass ms", "reg calls");
    for (int k = 0; k < CountedRegistryCalls::kKinds; ++k)
        std::printf(" %16s", CountedRegistryCalls::Name(static_cast<CountedRegistryCalls::Kind>(k)));
    std::printf("\n");
    for (const PassFigures& p : passes) {
        std::printf("%8d %10.1f %12lld", p.events, p.ms, p.calls);
        for (long long k : p.kinds) std::printf(" %16lld", k);
        std::printf("\n");
    }
}

void BenchRefresh() {
    std::printf(
        "\n== Bringing the list up to date (Refresh) after the registry changed (events written"
        " more than a second before the build: a key whose write time was seen sooner after"
        " the write is read once more)\n");
    std::printf("%8s %16s %14s %18s %16s\n", "events", "no change calls", "no change ms",
                "one changed calls", "one changed ms");
    for (int n : {10, 100, 1000, 10000}) {
        ClearSchedule();
        const std::uint32_t due = NowSeconds() + 86400;
        for (int i = 0; i < n; ++i)
            WriteEvent(i, due + static_cast<std::uint32_t>(i), 3600, "bench problem");
        Sleep(1100);
        Schedule schedule;
        const CTime now = CTime::GetCurrentTime();
        schedule.Build(now, nullptr);
        int changed = 0;
        CountedRegistryCalls::Reset();
        double t0 = NowMs();
        schedule.Refresh(now, nullptr, &changed);
        const double quietMs = NowMs() - t0;
        const long long quietCalls = CountedRegistryCalls::Total();
        if (changed) std::printf("  (a refresh without a change changed the list)\n");
        WriteEvent(n / 2, due + 5, 60, "edited");
        CountedRegistryCalls::Reset();
        t0 = NowMs();
        schedule.Refresh(now, nullptr, &changed);
        const double editedMs = NowMs() - t0;
        const long long editedCalls = CountedRegistryCalls::Total();
        if (!changed || schedule.GetCount() != n)
            std::printf("  (the edit was not seen: %d events)\n", schedule.GetCount());
        std::printf("%8d %16lld %14.3f %18lld %16.3f\n", n, quietCalls, quietMs, editedCalls,
                    editedMs);
    }
}

struct HandOverRun {
    Scheduler* engine;
};

DWORD WINAPI RunHandOverEngine(LPVOID parameter) {
    static_cast<HandOverRun*>(parameter)->engine->InitScheduler();  // never throws
    return 0;
}

// A one-second event among N others due in a day or later. The engine builds its list (Build
// time: between its first two readings of the clock) and waits; then another program makes
// the event past due (edit-to-effect: that write to the hand-over), and 20 more hand-overs
// follow, one a second, each with its write-back and nothing else changing. "edit calls" are
// the registry calls from the edit to its hand-over: one walk of the subkeys plus the key.
void BenchLateness() {
    std::printf(
        "\n== A one-second event among N others: Build, edit-to-effect, then 20 hand-overs (due"
        " time to SolveProblem)\n");
    std::printf("%8s %9s %9s %9s %13s %11s %10s %7s %7s %7s %11s\n", "others", "setup s",
                "Build ms", "Build/ev", "edit->run ms", "edit calls", "calls/h-o", "median",
                "max", "missed", "CPU/h-o ms");
    const int kHandOvers = 20;
    for (int others : {0, 1000, 10000, 100000}) {
        ClearSchedule();
        double t0 = NowMs();
        const std::uint32_t inADay = NowSeconds() + 86400;
        for (int i = 0; i < others; ++i)
            WriteEvent(100 + i, inADay + static_cast<std::uint32_t>(i % 3600), 3600,
                       "due in a day");
        WriteEvent(1, inADay, 1, "every second");
        const double setupS = (NowMs() - t0) / 1000;
        // Registry write times move in clock ticks, so the engine reads a key once more when
        // it saw its write time less than a second after the write: let the schedule settle,
        // as one written a while before the engine starts has.
        Sleep(1100);

        RecordingWallClock clock;
        Scheduler engine(&clock);
        Observation o;
        o.engine = &engine;
        o.stopAfter = kHandOvers + 1;
        o.measureLateness = true;
        RemedianSetObserver(&Observe, &o);
        HandOverRun run{&engine};
        HANDLE thread = CreateThread(nullptr, 0, &RunHandOverEngine, &run, 0, nullptr);
        if (!thread) {
            std::printf("  cannot start the engine thread\n");
            return;
        }
        // The engine has built its list and waits for the event due in a day.
        while (clock.firstWaitMs == 0 && WaitForSingleObject(thread, 10) == WAIT_TIMEOUT) {
        }
        Sleep(200);
        const double buildMs = clock.secondNowMs - clock.firstNowMs;
        // Another program makes the event due a second ago; the engine reads the change (one
        // walk of the subkeys plus the changed key) and runs it in its catch-up.
        const double editMs = NowMs();
        const long long callsAtEdit = CountedRegistryCalls::Total();
        WriteEvent(1, NowSeconds() - 1, 1, "every second");
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        RemedianSetObserver(nullptr, nullptr);
        if (o.timeAt.size() < static_cast<size_t>(kHandOvers + 1)) {
            std::printf("%8d  only %zu hand-overs\n", others, o.timeAt.size());
            continue;
        }
        const double effectMs = o.timeAt[0] - editMs;
        const long long effectCalls = o.callsAt[0] - callsAtEdit;
        // The 20 hand-overs after the edit's: lateness of each; calls and CPU between two.
        std::vector<double> late;
        for (size_t i = 1; i < o.latenessMs.size(); ++i)
            late.push_back(static_cast<double>(o.latenessMs[i]));
        long long missed = 0;
        for (size_t i = 2; i < o.dueSeconds.size(); ++i)
            missed += std::max(0LL, o.dueSeconds[i] - o.dueSeconds[i - 1] - 1);
        long long callsMin = -1, callsMax = 0;
        for (size_t i = 2; i < o.callsAt.size(); ++i) {
            const long long calls = o.callsAt[i] - o.callsAt[i - 1];
            callsMin = callsMin < 0 ? calls : std::min(callsMin, calls);
            callsMax = std::max(callsMax, calls);
        }
        const double cpu = (o.cpuMsAt.back() - o.cpuMsAt[1]) /
                           static_cast<double>(o.cpuMsAt.size() - 2);
        char calls[32];
        if (callsMin == callsMax)
            std::snprintf(calls, sizeof calls, "%lld", callsMin);
        else
            std::snprintf(calls, sizeof calls, "%lld-%lld", callsMin, callsMax);
        std::printf("%8d %9.1f %9.0f %9.3f %13.1f %11lld %10s %7.1f %7.0f %7lld %11.2f\n",
                    others, setupS, buildMs, buildMs / (others + 1), effectMs, effectCalls, calls,
                    Median(late), *std::max_element(late.begin(), late.end()), missed, cpu);
        std::printf("           lateness ms:");
        for (double ms : late) std::printf(" %.0f", ms);
        std::printf("\n");
    }
}

struct StopRun {
    Scheduler* engine;
};

DWORD WINAPI RunStoppedEngine(LPVOID parameter) {
    static_cast<StopRun*>(parameter)->engine->InitScheduler();  // never throws
    return 0;
}

void BenchStop() {
    std::printf("\n== A stop request while the engine builds its list\n");
    std::printf("%8s %14s %16s %18s\n", "events", "full build ms", "calls at stop",
                "stop to end ms");
    for (int n : {10000, 20000}) {
        ClearSchedule();
        const std::uint32_t due = NowSeconds() + 86400;
        for (int i = 0; i < n; ++i)
            WriteEvent(i, due + static_cast<std::uint32_t>(i % 600), 3600, "bench problem");
        double t0 = NowMs();
        {
            Schedule schedule;
            schedule.Build();
        }
        const double buildMs = NowMs() - t0;

        Scheduler engine;
        StopRun run{&engine};
        CountedRegistryCalls::Reset();
        HANDLE thread = CreateThread(nullptr, 0, &RunStoppedEngine, &run, 0, nullptr);
        if (!thread) {
            std::printf("  cannot start the engine thread\n");
            return;
        }
        // Stop once the build has read about a third of the events (9 calls an event).
        const long long third = static_cast<long long>(n) * 9 / 3;
        while (CountedRegistryCalls::Total() < third) Sleep(1);
        const long long callsAtStop = CountedRegistryCalls::Total();
        t0 = NowMs();
        engine.RequestStop();
        WaitForSingleObject(thread, INFINITE);
        const double stopMs = NowMs() - t0;
        CloseHandle(thread);
        std::printf("%8d %14.1f %16lld %18.2f\n", n, buildMs, callsAtStop, stopMs);
    }
}

struct CpuRun {
    Scheduler* engine;
    Observation* observation;
};

DWORD WINAPI RunEngine(LPVOID parameter) {
    auto* run = static_cast<CpuRun*>(parameter);
    run->engine->InitScheduler();  // never throws
    return 0;
}

double ProcessCpuMs() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return CpuMs(kernel, user);
}

void BenchCpu() {
    std::printf("\n== Engine CPU time over a 60-second wait for one event\n");
    {
        // Calibration: the same measurement of 200 ms of busy work on this thread.
        FILETIME created, exited, kernel0, user0, kernel1, user1;
        GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel0, &user0);
        const double t0 = NowMs();
        volatile unsigned long long spin = 0;
        while (NowMs() - t0 < 200) spin = spin + 1;
        GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel1, &user1);
        std::printf("  calibration: 200 ms of busy work measures %.1f ms of thread CPU\n",
                    CpuMs(kernel1, user1) - CpuMs(kernel0, user0));
        // The step the thread times move by: the resolution of the figures below. The first
        // change only aligns with a step; the second one is a whole step.
        auto nextChange = [&](double from) {
            double now = from;
            for (const double t1 = NowMs(); now == from && NowMs() - t1 < 1000;) {
                spin = spin + 1;
                GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel1, &user1);
                now = CpuMs(kernel1, user1);
            }
            return now;
        };
        const double aligned = nextChange(CpuMs(kernel1, user1));
        std::printf("  resolution of thread CPU times: %.3f ms\n", nextChange(aligned) - aligned);
    }
    ClearSchedule();
    const std::uint32_t due = NowSeconds() + 61;
    WriteEvent(1, due, 3600, "a minute from now");
    Scheduler engine;
    Observation o;
    o.engine = &engine;
    o.stopAfter = 1;
    RemedianSetObserver(&Observe, &o);
    CpuRun run{&engine, &o};
    const double start = NowMs();
    HANDLE thread = CreateThread(nullptr, 0, &RunEngine, &run, 0, nullptr);
    if (!thread) {
        std::printf("  cannot start the engine thread\n");
        return;
    }
    Sleep(1000);  // the engine has built its list and is waiting now
    FILETIME created, exited, kernel0, user0, kernel1, user1;
    GetThreadTimes(thread, &created, &exited, &kernel0, &user0);
    const double waitStart = NowMs();
    const double processCpu0 = ProcessCpuMs();
    WaitForSingleObject(thread, INFINITE);
    const double processCpu1 = ProcessCpuMs();
    GetThreadTimes(thread, &created, &exited, &kernel1, &user1);
    CloseHandle(thread);
    RemedianSetObserver(nullptr, nullptr);
    if (o.timeAt.empty()) {
        std::printf("  no hand-over came\n");
        return;
    }
    std::printf("  wall time from 1 s after the start to the hand-over: %.0f ms\n",
                o.timeAt[0] - waitStart);
    std::printf("  engine thread CPU during that wait: %.3f ms\n",
                CpuMs(o.cpuKernel, o.cpuUser) - CpuMs(kernel0, user0));
    std::printf("  engine thread CPU over its whole run (%.0f ms): %.3f ms\n", NowMs() - start,
                CpuMs(kernel1, user1));
    std::printf("  whole process CPU from 1 s after the start to the engine's end: %.3f ms\n",
                processCpu1 - processCpu0);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    bool build = argc <= 1, lateness = argc <= 1, stop = argc <= 1, cpu = argc <= 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "build"))
            build = true;
        else if (!std::strcmp(argv[i], "lateness"))
            lateness = true;
        else if (!std::strcmp(argv[i], "stop"))
            stop = true;
        else if (!std::strcmp(argv[i], "cpu"))
            cpu = true;
        else {
            std::fprintf(stderr, "usage: TemporaBench [build] [lateness] [stop] [cpu]\n");
            return 2;
        }
    }
    const auto hive = mendwell::OpenBenchHive("MendwellBench", "TemporaBench");
    if (!hive) return 1;
    std::printf("TemporaBench, %s\n", sizeof(void*) == 8 ? "x64" : "x86");
    const CountedRegistryCalls counting;
    std::printf("registry calls counted: all of the engine's (Tempora's objects and Quillet's"
                " Registry, linked into this program), through the registry layer\n");
    if (build) {
        BenchBuild();
        BenchRefresh();
    }
    if (lateness) BenchLateness();
    if (stop) BenchStop();
    if (cpu) BenchCpu();
    ClearSchedule();
    return 0;
}
