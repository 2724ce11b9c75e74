// Event-log throughput: writes and reads back 1,000 records of typical size through the log,
// and the same bytes with one plain WriteFile / ReadFile call, then how the cost of one write
// grows from 100 to 1,000 records. Runs against Quillet.dll as a host would, on a private
// HKEY_CURRENT_USER and a private temporary folder that it removes afterwards.
//
//   eventlog_bench [repetitions]     (default 21; each figure is the median and the fastest)

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EventLog.h"
#include "afx/CException.h"

namespace {

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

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

void PlainRead(const std::string& path, std::string& buffer) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD got = 0;
    ReadFile(h, &buffer[0], static_cast<DWORD>(buffer.size()), &got, nullptr);
    CloseHandle(h);
}

double MegabytesPerSecond(size_t bytes, double seconds) { return bytes / seconds / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;

    // A private HKEY_CURRENT_USER and folder, so the machine's own log is never touched.
    char unique[32];
    wsprintfA(unique, "%lu", GetCurrentProcessId());
    std::string scratch = std::string("Software\\MendwellBench\\") + unique;
    HKEY scratchKey = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, scratch.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &scratchKey, nullptr) != ERROR_SUCCESS ||
        RegOverridePredefKey(HKEY_CURRENT_USER, scratchKey) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot set up a private registry\n");
        return 2;
    }
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "mendwell-bench-" + unique + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string logPath = folder + "bench.dat";
    const std::string plainPath = folder + "plain.dat";
    {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\Context_EventLog", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        RegSetValueExA(key, "EventLog_Location", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(logPath.c_str()),
                       static_cast<DWORD>(logPath.size() + 1));
        RegCloseKey(key);
    }

    int status = 0;
    try {
        EventLog writer;
        Fill(writer, 1000);
        Timing writeLog = TimeRuns(repetitions, [&] { writer.WriteSelf(); });
        const std::string bytes = ReadAll(logPath);

        EventLog reader;
        Timing readLog = TimeRuns(repetitions, [&] {
            reader.Clear();
            reader.ReadSelf();
        });
        if (reader.GetEventList().GetCount() != 1000) {
            std::fprintf(stderr, "read back %d records, not 1000\n", reader.GetEventList().GetCount());
            status = 1;
        }
        reader.Clear();

        Timing writePlain = TimeRuns(repetitions, [&] { PlainWrite(plainPath, bytes, false); });
        Timing writePlainFlushed =
            TimeRuns(repetitions, [&] { PlainWrite(plainPath, bytes, true); });
        std::string buffer(bytes.size(), '\0');
        Timing readPlain = TimeRuns(repetitions, [&] { PlainRead(plainPath, buffer); });

        auto row = [&](const char* what, const Timing& t) {
            std::printf("  %-36s %9.3f ms %8.1f MB/s   fastest %8.3f ms %8.1f MB/s\n", what,
                        t.median * 1e3, MegabytesPerSecond(bytes.size(), t.median),
                        t.fastest * 1e3, MegabytesPerSecond(bytes.size(), t.fastest));
        };
        std::printf("1,000 records, %u bytes in the file (%.0f bytes a record); median of %d runs\n",
                    static_cast<unsigned>(bytes.size()), bytes.size() / 1000.0, repetitions);
        row("log WriteSelf", writeLog);
        row("plain WriteFile", writePlain);
        row("plain WriteFile + FlushFileBuffers", writePlainFlushed);
        row("log ReadSelf", readLog);
        row("plain ReadFile", readPlain);
        std::printf("  log / plain throughput, median (fastest):\n");
        std::printf("    write %.2f (%.2f); against the flushed plain write %.2f (%.2f)\n",
                    writePlain.median / writeLog.median, writePlain.fastest / writeLog.fastest,
                    writePlainFlushed.median / writeLog.median,
                    writePlainFlushed.fastest / writeLog.fastest);
        std::printf("    read  %.2f (%.2f)\n", readPlain.median / readLog.median,
                    readPlain.fastest / readLog.fastest);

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
    RemoveDirectoryA(folder.c_str());
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(scratchKey);
    SHDeleteKeyA(HKEY_CURRENT_USER, scratch.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\MendwellBench");
    return status;
}
