// Event-log throughput: writes and reads back 1,000 records of typical size through the log,
// and the same bytes with one plain WriteFile / ReadFile call, then how the cost of one write
// grows from 100 to 1,000 records. Runs against Quillet.dll as a host would, on a private
// HKEY_CURRENT_USER and a private temporary folder that it removes afterwards.
//
//   eventlog_bench [repetitions]     (default 21; each figure is the median)

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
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

double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

template <class Work>
double MedianSeconds(int repetitions, Work work) {
    std::vector<double> samples;
    for (int i = 0; i < repetitions; ++i) {
        double start = Now();
        work();
        samples.push_back(Now() - start);
    }
    return Median(samples);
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
        double writeLog = MedianSeconds(repetitions, [&] { writer.WriteSelf(); });
        const std::string bytes = ReadAll(logPath);

        EventLog reader;
        double readLog = MedianSeconds(repetitions, [&] {
            reader.Clear();
            reader.ReadSelf();
        });
        if (reader.GetEventList().GetCount() != 1000) {
            std::fprintf(stderr, "read back %d records, not 1000\n", reader.GetEventList().GetCount());
            status = 1;
        }
        reader.Clear();

        double writePlain = MedianSeconds(repetitions, [&] { PlainWrite(plainPath, bytes, false); });
        double writePlainFlushed =
            MedianSeconds(repetitions, [&] { PlainWrite(plainPath, bytes, true); });
        std::string buffer(bytes.size(), '\0');
        double readPlain = MedianSeconds(repetitions, [&] { PlainRead(plainPath, buffer); });

        std::printf("1,000 records, %u bytes in the file (%.0f bytes a record); median of %d runs\n",
                    static_cast<unsigned>(bytes.size()), bytes.size() / 1000.0, repetitions);
        std::printf("  %-36s %9.3f ms %8.1f MB/s\n", "log WriteSelf", writeLog * 1e3,
                    MegabytesPerSecond(bytes.size(), writeLog));
        std::printf("  %-36s %9.3f ms %8.1f MB/s\n", "plain WriteFile", writePlain * 1e3,
                    MegabytesPerSecond(bytes.size(), writePlain));
        std::printf("  %-36s %9.3f ms %8.1f MB/s\n", "plain WriteFile + FlushFileBuffers",
                    writePlainFlushed * 1e3, MegabytesPerSecond(bytes.size(), writePlainFlushed));
        std::printf("  %-36s %9.3f ms %8.1f MB/s\n", "log ReadSelf", readLog * 1e3,
                    MegabytesPerSecond(bytes.size(), readLog));
        std::printf("  %-36s %9.3f ms %8.1f MB/s\n", "plain ReadFile", readPlain * 1e3,
                    MegabytesPerSecond(bytes.size(), readPlain));
        std::printf("  write: log / plain throughput %.2f (%.2f against the flushed plain write)\n",
                    writePlain / writeLog, writePlainFlushed / writeLog);
        std::printf("  read:  log / plain throughput %.2f\n", readPlain / readLog);

        std::printf("one WriteSelf by record count (median of %d runs)\n", repetitions);
        std::printf("  %8s %10s %14s\n", "records", "ms", "us a record");
        for (int count = 100; count <= 1000; count += 100) {
            Fill(writer, count);
            double seconds = MedianSeconds(repetitions, [&] { writer.WriteSelf(); });
            std::printf("  %8d %10.3f %14.2f\n", count, seconds * 1e3, seconds * 1e6 / count);
        }
        writer.Clear();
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
