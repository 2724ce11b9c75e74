// Event-log throughput, for 1,000 records of typical size, in one run:
//  - the log's write against a plain write of the same bytes with the same safety (a new
//    file, written, flushed to the disk, then moved over the old one); goal: at least 0.6x
//    the plain write's throughput;
//  - the log's read against the floor of any reader: reading the bytes and making as many
//    heap objects and strings as the log does; goal: within 2x of that floor;
//  - what the merge adds to a write when another log wrote the file in between (the file is
//    then read and parsed again) over a write when nobody did;
//    goal: at most 1x the log's read of the file;
//  - records added per second in all when 2, 4 and 8 processes add to one file at once, one
//    log per record as the problem contexts do, against one process alone; goal: at least
//    0.7x one process. Each run starts from an empty file and adds the same records in all
//    (each process its share), so that every run reads and writes files of the same sizes:
//    a read and a write cost more the more records the file holds;
//  - how the cost of one write grows from 100 to 1,000 records.
// The write and the read run in turns with their baselines, one of each per round, so that
// both sides of a goal see the same load of a shared machine; each ratio is printed as the
// ratio of the medians (the goal's figure), of the fastest runs, and as the median over the
// rounds of each round's own ratio.
// Runs against Quillet.dll as a host would, on a private HKEY_CURRENT_USER and a private
// temporary folder that it removes afterwards.
//
//   eventlog_bench [repetitions]     (default 21; each figure is the median and the fastest)
//   eventlog_bench adder <path> <records>   (one of the adding processes; started by the bench)

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EventLog.h"
#include "afx/CException.h"
#include "afx/CString.h"
#include "mendwell/BenchSupport.h"
#include "mendwell/ProductKeys.h"

namespace {

// Seconds of the performance counter.
double Now() { return mendwell::PerformanceCounterMs() / 1000.0; }

// The median and the fastest of several runs: on a shared machine the disk's flushes stall
// now and then, and the fastest run shows the cost without such stalls.
struct Timing {
    double median;
    double fastest;
};

template <class Work>
Timing TimeRuns(int repetitions, Work work) {
    std::vector<double> samples;
    for (int i = 0; i < repetitions; ++i) {
        double start = Now();
        work();
        samples.push_back(Now() - start);
    }
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.front()};
}

// A record as the agents would log one: identifiers with categories, a sentence of
// description and a longer line of further information.
EventObject* TypicalRecord(int i) {
    EventObject* record = new EventObject;
    char text[160];
    wsprintfA(text, "Application \"notepad.exe\" (window %d) stopped answering messages", i);
    record->SetEventObjectDescription(text);
    wsprintfA(text, "Two WM_NULL tests of 4000 ms each timed out; the problem statement "
                    "\"Frozen Application\" was handed over with priority 1 (run %d).", i);
    record->SetMoreInfo(text);
    record->SetEventType(static_cast<EVENTTYPE>(i % 5));
    ID_Info question, action, problem;
    question.SetID(i, "Question:");
    action.SetID(i + 1, "Action:");
    problem.SetID(1000 + i, "Problem:");
    record->SetAtomIDInfo(problem, action, question);
    return record;
}

void Fill(EventLog& log, int count) {
    log.Clear();
    for (int i = 0; i < count; ++i) log.Add(*TypicalRecord(i));
}

std::string ReadAll(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string bytes(GetFileSize(h, nullptr), '\0');
    DWORD got = 0;
    ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(h);
    return bytes;
}

void PlainWrite(const std::string& path, const std::string& bytes, bool flush) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (flush) FlushFileBuffers(h);
    CloseHandle(h);
}

// The same safety as the log's write: a new file beside the target, written, flushed to the
// disk and closed, then moved over the target in one step.
void PlainSafeWrite(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".tmp";
    HANDLE h = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    FlushFileBuffers(h);
    CloseHandle(h);
    MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void PlainRead(const std::string& path, std::string& buffer) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD got = 0;
    ReadFile(h, &buffer[0], static_cast<DWORD>(buffer.size()), &got, nullptr);
    CloseHandle(h);
}

// What every reader of the file must do at the least: read its bytes, and make one heap
// object per record holding as many strings as a record has (nine: three identifiers of two
// texts each, time/date, description, more info), each copied out of the bytes read. No
// parsing, no checks.
struct FloorRecord {
    CString texts[9];
};

void ReadingFloor(const std::string& path, std::string& buffer, int records, const int (&lengths)[9]) {
    PlainRead(path, buffer);
    std::vector<FloorRecord*> made;
    made.reserve(static_cast<size_t>(records));
    size_t at = 0;
    for (int r = 0; r < records; ++r) {
        FloorRecord* record = new FloorRecord;
        for (int t = 0; t < 9; ++t) {
            const size_t length = static_cast<size_t>(lengths[t]);
            if (at + length > buffer.size()) at = 0;
            record->texts[t] = CString(buffer.data() + at, static_cast<int>(length));
            at += length;
        }
        made.push_back(record);
    }
    for (FloorRecord* record : made) delete record;
}

void WriteFileBytesOf(const std::string& path, const std::string& bytes) { PlainWrite(path, bytes, false); }

void PointLogAt(const std::string& path) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, MENDWELL_PRODUCT_KEY "Context_EventLog", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, nullptr);
    RegSetValueExA(key, "EventLog_Location", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
}

// One adding process: `records` logs, each made (reading the file), given one record and
// destroyed (writing it), as the problem contexts of a busy agent do. Exit code 0 when every
// write worked.
int Adder(const std::string& path, int records) {
    const auto hive = mendwell::OpenBenchHive("MendwellBench", "EventLogBench adder");
    if (!hive) return 2;
    PointLogAt(path);
    int failed = 0;
    for (int i = 0; i < records; ++i) {
        EventLog log;
        log.Add(*TypicalRecord(i));
        if (log.WriteSelf() != 1) ++failed;
    }
    return failed == 0 ? 0 : 1;
}

// Records added per second in all by `processes` adders of `records` each, started together.
double AddsPerSecond(const std::string& self, const std::string& path, int processes, int records, int& failures) {
    std::vector<PROCESS_INFORMATION> started;
    for (int p = 0; p < processes; ++p) {
        std::string command = "\"" + self + "\" adder \"" + path + "\" " + std::to_string(records);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                           &startup, &process)) {
            started.push_back(process);
        } else {
            ++failures;
        }
    }
    const double start = Now();
    for (PROCESS_INFORMATION& process : started) ResumeThread(process.hThread);
    for (PROCESS_INFORMATION& process : started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        if (code != 0) ++failures;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return static_cast<double>(processes) * records / (Now() - start);
}

// `first` and `second` in turns, `repetitions` rounds: the median and fastest of each, and
// the median over the rounds of second's time / first's (`ratio`).
template <class First, class Second>
void TimePairs(int repetitions, First first, Second second, Timing& firstTiming, Timing& secondTiming,
               double& ratio) {
    std::vector<double> a, b, ratios;
    for (int i = 0; i < repetitions; ++i) {
        double start = Now();
        first();
        const double middle = Now();
        second();
        const double end = Now();
        a.push_back(middle - start);
        b.push_back(end - middle);
        ratios.push_back((end - middle) / (middle - start));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::sort(ratios.begin(), ratios.end());
    firstTiming = {a[a.size() / 2], a.front()};
    secondTiming = {b[b.size() / 2], b.front()};
    ratio = ratios[ratios.size() / 2];
}

double MegabytesPerSecond(size_t bytes, double seconds) { return bytes / seconds / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "adder") return Adder(argv[2], std::atoi(argv[3]));
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);

    // A private HKEY_CURRENT_USER and folder, so the machine's own log is never touched.
    char unique[32];
    wsprintfA(unique, "%lu", GetCurrentProcessId());
    const auto hive = mendwell::OpenBenchHive("MendwellBench", "EventLogBench");
    if (!hive) return 2;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "mendwell-bench-" + unique + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string logPath = folder + "bench.dat";
    const std::string plainPath = folder + "plain.dat";
    PointLogAt(logPath);

    int status = 0;
    try {
        EventLog writer;
        Fill(writer, 1000);
        writer.WriteSelf();  // the file whose bytes the plain writes copy
        const std::string bytes = ReadAll(logPath);

        EventLog reader;  // made, it has read the file
        if (reader.GetEventList().GetCount() != 1000) {
            std::fprintf(stderr, "read back %d records, not 1000\n", reader.GetEventList().GetCount());
            status = 1;
        }
        // The lengths of one typical record's nine strings, for the reading floor.
        int lengths[9];
        {
            EventObject* record = static_cast<EventObject*>(reader.GetEventList().GetHead());
            Atom_ID_Info& ids = record->GetAtomIDInfo();
            ID_Info* three[3] = {&ids.GetQuestionID(), &ids.GetActionID(), &ids.GetProblemID()};
            for (int i = 0; i < 3; ++i) {
                lengths[2 * i] = three[i]->GetID().GetLength();
                lengths[2 * i + 1] = three[i]->category().GetLength();
            }
            lengths[6] = record->GetTimeDate().GetLength();
            lengths[7] = record->GetEventObjectDescription().GetLength();
            lengths[8] = record->GetMoreInfo().GetLength();
        }
        reader.Clear();

        // Each goal's two sides run in turns, one of each per round, so that both see the
        // same load of a shared machine.
        WriteFileBytesOf(plainPath, bytes);
        std::string buffer(bytes.size(), '\0');
        Timing writeLog, writePlainSafe, readLog, readFloor;
        double writePairs = 0, readPairs = 0;
        TimePairs(repetitions, [&] { writer.WriteSelf(); }, [&] { PlainSafeWrite(plainPath, bytes); }, writeLog,
                  writePlainSafe, writePairs);
        TimePairs(
            repetitions,
            [&] {
                reader.Clear();
                reader.ReadSelf();
            },
            [&] { ReadingFloor(plainPath, buffer, 1000, lengths); }, readLog, readFloor, readPairs);
        if (reader.GetEventList().GetCount() != 1000) {
            std::fprintf(stderr, "read back %d records, not 1000\n", reader.GetEventList().GetCount());
            status = 1;
        }
        reader.Clear();
        Timing writePlain = TimeRuns(repetitions, [&] { PlainWrite(plainPath, bytes, false); });
        Timing readPlain = TimeRuns(repetitions, [&] { PlainRead(plainPath, buffer); });

        // The merge: one log adds a record and writes; did another log write in between?
        // Each run starts from the same file of 998 records; neither write trims.
        auto mergeRun = [&](bool otherWroteBetween) {
            std::vector<double> samples;
            for (int i = 0; i < repetitions; ++i) {
                Fill(writer, 998);
                writer.WriteSelf();
                EventLog* mine = new EventLog;
                EventLog* other = new EventLog;
                if (otherWroteBetween) {
                    other->Add(*TypicalRecord(5000 + i));
                    other->WriteSelf();
                }
                mine->Add(*TypicalRecord(6000 + i));
                const double start = Now();
                mine->WriteSelf();
                samples.push_back(Now() - start);
                delete other;
                delete mine;
            }
            std::sort(samples.begin(), samples.end());
            return Timing{samples[samples.size() / 2], samples.front()};
        };
        Timing mergeAlone = mergeRun(false);
        Timing mergeAfterOther = mergeRun(true);

        auto row = [&](const char* what, const Timing& t) {
            std::printf("  %-44s %9.3f ms %8.1f MB/s   fastest %8.3f ms %8.1f MB/s\n", what,
                        t.median * 1e3, MegabytesPerSecond(bytes.size(), t.median),
                        t.fastest * 1e3, MegabytesPerSecond(bytes.size(), t.fastest));
        };
        auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
        std::printf("1,000 records, %u bytes in the file (%.0f bytes a record); median of %d runs\n",
                    static_cast<unsigned>(bytes.size()), bytes.size() / 1000.0, repetitions);
        row("log WriteSelf", writeLog);
        row("plain safe write (new file, flush, move)", writePlainSafe);
        row("plain WriteFile, no flush (for reference)", writePlain);
        row("log ReadSelf", readLog);
        row("reading floor (bytes + objects + strings)", readFloor);
        row("plain ReadFile (for reference)", readPlain);
        const double writeRatio = writePlainSafe.median / writeLog.median;
        const double readRatio = readLog.median / readFloor.median;
        std::printf("  write: log throughput / plain safe write %.2f (fastest %.2f, median of the rounds %.2f); "
                    "goal >= 0.6: %s\n",
                    writeRatio, writePlainSafe.fastest / writeLog.fastest, writePairs, verdict(writeRatio >= 0.6));
        std::printf("  read:  log time / reading floor %.2f (fastest %.2f, median of the rounds %.2f); goal <= 2: %s\n",
                    readRatio, readLog.fastest / readFloor.fastest, 1.0 / readPairs, verdict(readRatio <= 2.0));
        std::printf("merge: one record added, 999 in the file, median of %d runs (fastest)\n", repetitions);
        std::printf("  %-44s %9.3f ms (%.3f ms)\n", "nobody wrote in between", mergeAlone.median * 1e3,
                    mergeAlone.fastest * 1e3);
        std::printf("  %-44s %9.3f ms (%.3f ms)\n", "another log wrote in between", mergeAfterOther.median * 1e3,
                    mergeAfterOther.fastest * 1e3);
        const double extra = mergeAfterOther.median - mergeAlone.median;
        std::printf("  extra cost of the merge: %.3f ms (%.3f ms); log ReadSelf of the file %.3f ms\n",
                    extra * 1e3, (mergeAfterOther.fastest - mergeAlone.fastest) * 1e3, readLog.median * 1e3);
        std::printf("  merge: extra cost / read of the file %.2f; goal <= 1: %s\n", extra / readLog.median,
                    verdict(extra <= readLog.median));

        // Several processes adding to one file at once, each run from an empty file.
        const int kAdds = 600;
        int failures = 0;
        std::printf("records added per second, %d in all from an empty file, one log per record\n", kAdds);
        auto emptied = [&] {
            Fill(writer, 0);
            writer.WriteSelf();
        };
        emptied();
        const double alone = AddsPerSecond(self, logPath, 1, kAdds, failures);
        std::printf("  %2d process   %8.1f adds/s\n", 1, alone);
        for (int processes : {2, 4, 8}) {
            emptied();
            const double together = AddsPerSecond(self, logPath, processes, kAdds / processes, failures);
            std::printf("  %2d processes %8.1f adds/s   %.2fx one process; goal >= 0.7: %s\n", processes, together,
                        together / alone, verdict(together >= 0.7 * alone));
        }
        if (failures != 0) {
            std::fprintf(stderr, "%d adding processes failed or could not be started\n", failures);
            status = 1;
        }

        std::printf("one WriteSelf by record count (fastest of %d runs; median)\n", repetitions);
        std::printf("  %8s %10s %14s %12s\n", "records", "ms", "us a record", "median ms");
        std::vector<double> counts, times;
        for (int count = 100; count <= 1000; count += 100) {
            Fill(writer, count);
            Timing t = TimeRuns(repetitions, [&] { writer.WriteSelf(); });
            std::printf("  %8d %10.3f %14.2f %12.3f\n", count, t.fastest * 1e3,
                        t.fastest * 1e6 / count, t.median * 1e3);
            counts.push_back(count);
            times.push_back(t.fastest * 1e3);
        }
        writer.Clear();
        // Least-squares line through the fastest runs: a fixed cost per write plus a cost per
        // record.
        double n = static_cast<double>(counts.size()), sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
        for (size_t i = 0; i < counts.size(); ++i) {
            sx += counts[i];
            sy += times[i];
            sxx += counts[i] * counts[i];
            sxy += counts[i] * times[i];
            syy += times[i] * times[i];
        }
        double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        double fixed = (sy - slope * sx) / n;
        double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
        std::printf("  fit: %.3f ms a write + %.2f us a record (r^2 = %.3f)\n", fixed, slope * 1e3,
                    r * r);
    } catch (CException* e) {
        char message[256];
        e->GetErrorMessage(message, sizeof message);
        std::fprintf(stderr, "failed: %s\n", message);
        e->Delete();
        status = 1;
    }

    // The logs are gone (they wrote empty files); remove every trace.
    DeleteFileA(logPath.c_str());
    DeleteFileA(plainPath.c_str());
    DeleteFileA((plainPath + ".tmp").c_str());
    DeleteFileA((logPath + ".lock").c_str());
    RemoveDirectoryA(folder.c_str());
    return status;  // the hive goes last
}
