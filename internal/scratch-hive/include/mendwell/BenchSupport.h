#pragma once

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "mendwell/ScratchUserHive.h"

// What the benchmark programs share: a registry hive of their own and a fine clock. For
// benchmarks only; the modules never include it.
namespace mendwell {

// A private HKEY_CURRENT_USER for one benchmark run: a scratch key below
// HKCU\Software\<parent>\<process id>, deleted at the end together with `parent` when nothing
// else is left below it (another run at the same time keeps its own). Null when it cannot be
// made, with the reason printed to stderr after `program`.
inline std::unique_ptr<ScratchUserHive> OpenBenchHive(const char* parent, const char* program) {
    std::unique_ptr<ScratchUserHive> hive(
        new ScratchUserHive(std::string("Software\\") + parent, std::to_string(GetCurrentProcessId()),
                            ScratchUserHive::EmptyParent::Remove));
    if (hive->ok()) return hive;
    std::fprintf(stderr, "%s: cannot make a registry hive of its own: %s failed (error %ld)\n",
                 program, hive->failedStep(), static_cast<long>(hive->error()));
    return nullptr;
}

// Milliseconds of the performance counter, from an arbitrary start: for intervals.
inline double PerformanceCounterMs() {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

}  // namespace mendwell
