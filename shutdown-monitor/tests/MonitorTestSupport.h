#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "MonitorFindings.h"
#include "MonitorSeams.h"
#include "ShutdownChk.h"
#include "testsupport/Caller.h"

// Reaches the private steps of ShutdownChk that the tests check one by one.
class ShutdownChkTestAccess {
public:
    static int BuildMonitorFileName(ShutdownChk& object, char* buffer) {
        return object.BuildMonitorFileName(buffer);
    }
    static CString MonitorFile(ShutdownChk& object) { return object.MonitorFile(); }
    static CString MonitorFile(ShutdownChk& object, char* name) { return object.MonitorFile(name); }
    static void CheckImproperShutdown(ShutdownChk& object) { object.CheckImproperShutdown(); }
    static int WriteMonitorData(ShutdownChk& object, unsigned long flag) {
        return object.WriteMonitorData(flag);
    }
    static DWORD MonitorThread(const ShutdownChk& object) {
        return MonitorFindings::MonitorThread(&object);
    }
};

namespace monitortest {

// How long a test waits at most for what a monitor thread does (its check, its window); the
// wait ends as soon as it is done. Generous: the first window of a session starts Wine's
// desktop, and the machine may be busy.
const DWORD kPatienceMs = 30000;

// A monitored object lives until the process ends, as the class asks of its hosts; each test
// case runs in a process of its own.
ShutdownChk& NewMonitoredObject();

// The Windows directory that the monitor sees while the object lives: `directory`, or a
// failing call (nullptr). Puts back the call in place before at the end.
class ScopedWindowsDirectory {
public:
    explicit ScopedWindowsDirectory(const char* directory);
    ~ScopedWindowsDirectory();
    ScopedWindowsDirectory(const ScopedWindowsDirectory&) = delete;
    ScopedWindowsDirectory& operator=(const ScopedWindowsDirectory&) = delete;
    // Until Open() the monitor's call to learn the directory blocks (a thread held at its start).
    static void HoldUntilOpened();
    static void Open();

private:
    mendwell::ScopedOverride<MonitorSeams::WindowsDirectoryFunction> m_directory;
};

// The start of this Windows session and the monitor file's last write time as the monitor
// sees them: a fixed value, or failure (nullptr). Puts back the calls in place before at the
// end.
class ScopedMonitorTimes {
public:
    ScopedMonitorTimes(const FILETIME* boot, const FILETIME* lastWrite);
    ScopedMonitorTimes(const ScopedMonitorTimes&) = delete;
    ScopedMonitorTimes& operator=(const ScopedMonitorTimes&) = delete;

private:
    mendwell::ScopedOverride<MonitorSeams::BootTimeFunction> m_boot;
    mendwell::ScopedOverride<MonitorSeams::LastWriteTimeFunction> m_lastWrite;
};

// CreateThread fails while the object lives.
class ScopedThreadStartFailure {
public:
    ScopedThreadStartFailure();
    ScopedThreadStartFailure(const ScopedThreadStartFailure&) = delete;
    ScopedThreadStartFailure& operator=(const ScopedThreadStartFailure&) = delete;

private:
    mendwell::ScopedOverride<MonitorSeams::CreateThreadFunction> m_createThread;
};

// %LOCALAPPDATA% of this process is `folder` (nullptr: not set) while the object lives.
class ScopedLocalAppData {
public:
    explicit ScopedLocalAppData(const char* folder);
    ~ScopedLocalAppData();
    ScopedLocalAppData(const ScopedLocalAppData&) = delete;
    ScopedLocalAppData& operator=(const ScopedLocalAppData&) = delete;

private:
    std::string m_previous;
    bool m_hadPrevious;
};

// The places a monitor test uses, below the test's own temporary directory: a stand-in
// Windows directory with its "System" folder, and a stand-in local application-data folder.
struct TestPlaces {
    std::string windowsDirectory;  // "...\win"
    std::string monitorFile;       // "...\win\System\MonitorFile.txt"
    std::string localAppData;      // "...\local"
    std::string perUserFile;       // "...\local\Tarvel\Mendwell\MonitorFile.txt"
};
// Makes the folders (the "System" folder only with `withSystemFolder`).
TestPlaces MakeTestPlaces(bool withSystemFolder = true, testsupport::Caller caller = {});

bool FileExists(const std::string& path);
DWORD Attributes(const std::string& path);
// The file's bytes, read with sharing; retried briefly while a monitor holds the file. Empty
// (with *exists false) when the file does not exist.
std::vector<unsigned char> ReadBytes(const std::string& path, bool* exists = nullptr,
                                     testsupport::Caller caller = {});
// The 4-byte word of the file, 0xFFFFFFFF when it is not exactly 4 bytes.
unsigned long ReadWord(const std::string& path, testsupport::Caller caller = {});
// Writes `bytes` as the whole file, hidden as the monitor makes it.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes,
                testsupport::Caller caller = {});
std::vector<unsigned char> WordBytes(unsigned long word);

// The monitor window of the thread `threadId` (class "Monitor"), or null.
HWND MonitorWindowOf(DWORD threadId);
// Waits up to `patienceMs` for the window of `object`'s monitor thread and for the thread to
// be done creating it (a WM_NULL sent to it has come back). Null when none came.
HWND WaitForMonitorWindow(const ShutdownChk& object, DWORD patienceMs = kPatienceMs);
// True when the thread `threadId` takes a message posted to it within `patienceMs`: it is alive
// and in its message loop.
bool ThreadPumps(DWORD threadId, DWORD patienceMs = 5000);

// Waits until `condition` holds, at most `patienceMs`; false when it never did.
template <typename Condition>
bool Eventually(Condition condition, DWORD patienceMs) {
    const ULONGLONG deadline = GetTickCount64() + patienceMs;
    while (!condition()) {
        if (GetTickCount64() > deadline) return false;
        Sleep(2);
    }
    return true;
}

const char* VerdictName(SHUTDOWNVERDICT verdict);

}  // namespace monitortest
