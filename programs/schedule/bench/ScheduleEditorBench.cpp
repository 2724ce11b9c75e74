// Prints what adding an event with the schedule editor costs at 0, 1,000 and 10,000 events,
// beside the engine's own ScheduleEvent::Write(section, 0), which finds its number by one walk
// of every key. Runs in a registry hive of its own.
//
//   ScheduleEditorBench.exe [sizes...]      (default: 0 1000 10000)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EventChanges.h"
#include "ScheduleEditor.h"
#include "ScheduleEvent.h"
#include "SchedulerKeys.h"
#include "afx/CTime.h"
#include "mendwell/ScratchUserHive.h"
#include "registry/RegistryAccess.h"

namespace {

// Gives a time in milliseconds for differences only. The counter's frequency is fixed while the
// system runs, so it is fetched once. Multiplying by 1000.0 first makes the division
// floating-point: 25,000 ticks at 10,000,000 per second give 2.5 ms.
double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart * 1000.0 / frequency.QuadPart;
}

// Events 0 .. count-1, each with its six values, written as an editor writes them.
void Fill(int count) {
    for (int number = 0; number < count; ++number) {
        ScheduleEvent event(number);
        event.problem("bench");
        event.lastrun(CTime(0));
        event.nextrun(CTime(2000000000));
        // The number given to the constructor is the one to keep; with 0 here, Write would walk
        // the keys to find one itself.
        event.Write(schedulerkeys::kSection, 1);
    }
}

struct Figures {
    double median = 0;
    double max = 0;
    std::vector<int> numbers;
};

// Times each call of addOne, which adds one event and returns its number. The added events stay,
// so each run meets a schedule one larger than the run before. Needs at least one run, since the
// median and maximum are read from the sorted times.
template <typename AddOne>
Figures Measure(int runs, AddOne addOne) {
    Figures figures;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double start = NowMs();
        figures.numbers.push_back(addOne());
        times.push_back(NowMs() - start);
    }
    std::sort(times.begin(), times.end());
    // The middle of an odd count: 7 runs take index 3, the fourth smallest. With a single run,
    // median and maximum are the same.
    figures.median = times[times.size() / 2];
    figures.max = times.back();
    return figures;
}

std::string Numbers(const std::vector<int>& numbers) {
    std::string text;
    // The separator is chosen before the number is appended, so only the first goes without one: 3
    // and 7 give "3 7".
    for (int number : numbers) text += (text.empty() ? "" : " ") + std::to_string(number);
    return text;
}

void RemoveEvent(int number) {
    mendwell::registry::UniqueKey scheduler;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, schedulerkeys::kSectionPath, 0, KEY_ALL_ACCESS,
                      scheduler.put()) == ERROR_SUCCESS) {
        RegDeleteKeyA(scheduler.get(), std::to_string(number).c_str());
    }
}

int RunSize(int size) {
    // Must come before Fill and live to the end of the function, since the schedule is written to
    // and read from this hive. The process id in the name keeps benches running at once apart.
    mendwell::ScratchUserHive hive("Software\\MendwellBench",
                                   "editor-" + std::to_string(GetCurrentProcessId()),
                                   mendwell::ScratchUserHive::EmptyParent::Remove);
    if (!hive.ok()) {
        std::printf("no private registry hive: %s (error %ld)\n", hive.failedStep(),
                    static_cast<long>(hive.error()));
        return 1;
    }
    const double fillStart = NowMs();
    Fill(size);
    const double fillMs = NowMs() - fillStart;

    EventChanges changes;
    EventChanges::Texts texts;
    texts.problem = "added by the bench";
    std::string error;
    const __time64_t now = CTime::GetCurrentTime().GetTime();
    // Checked once, outside the timed calls, so the editor's figures cover Add alone.
    if (!changes.Check(texts, now, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    const int runs = 7;
    const Figures editor = Measure(runs, [&] {
        // Add's result is not tested; a -1 among the printed numbers is this starting value, left
        // where Add set none.
        int number = -1;
        std::string note;
        scheduleeditor::Add(changes, now, number, note, error);
        return number;
    });
    // A gap low down in the schedule (event 3 removed).
    if (size > 3) RemoveEvent(3);
    const Figures gap = Measure(1, [&] {
        int number = -1;
        std::string note;
        scheduleeditor::Add(changes, now, number, note, error);
        return number;
    });
    // Runs on what the editor left: from 1000 events, 7 adds, one removal and one more add make
    // 1007 when all succeed. The number is read after Write, which picks it.
    const Figures engine = Measure(runs, [&] {
        ScheduleEvent event(0);
        event.problem("added by the engine's class");
        event.Write(schedulerkeys::kSection, 0);
        return event.uniqueID();
    });
    std::printf("%6d events (filled in %.0f ms):\n", size, fillMs);
    std::printf("  editor add:                       median %7.2f ms, max %7.2f ms; numbers %s\n",
                editor.median, editor.max, Numbers(editor.numbers).c_str());
    std::printf("  editor add after removing event 3: %7.2f ms; number %s\n", gap.max,
                Numbers(gap.numbers).c_str());
    std::printf("  ScheduleEvent::Write(section, 0):  median %7.2f ms, max %7.2f ms; numbers %s\n",
                engine.median, engine.max, Numbers(engine.numbers).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {0, 1000, 10000};
    int rc = 0;
    // A size that fails makes the exit code 1, but the sizes after it still run.
    for (int size : sizes) rc |= RunSize(size);
    return rc;
}
