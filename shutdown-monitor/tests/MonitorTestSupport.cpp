#include "MonitorTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testsupport/IsolatedMachineState.h"

namespace monitortest {
namespace {

std::string g_windowsDirectory;
bool g_windowsDirectoryFails = false;
HANDLE g_gate = nullptr;  // manual-reset; while it is not set, the directory call waits

// Answers as GetWindowsDirectoryA does: the length without the terminator on success, the size
// needed with it when the buffer is too small, 0 on failure. "C:\WINDOWS" has 10 characters, so a
// size of 11 is enough and the result is 10.
UINT WINAPI StandInWindowsDirectory(LPSTR buffer, UINT size) {
    // The wait comes before the globals are read, so a held thread gets the answer that stands
    // when the gate opens.
    if (g_gate) WaitForSingleObject(g_gate, INFINITE);
    if (g_windowsDirectoryFails) return 0;
    const UINT length = static_cast<UINT>(g_windowsDirectory.size());
    if (length + 1 > size) return length + 1;
    std::memcpy(buffer, g_windowsDirectory.c_str(), length + 1);
    return length;
}

FILETIME g_boot;
FILETIME g_lastWrite;
bool g_bootFails = false;
bool g_lastWriteFails = false;

BOOL StandInBootTime(FILETIME* boot) {
    if (g_bootFails) return FALSE;
    *boot = g_boot;
    return TRUE;
}

BOOL StandInLastWriteTime(HANDLE, FILETIME* lastWrite) {
    if (g_lastWriteFails) return FALSE;
    *lastWrite = g_lastWrite;
    return TRUE;
}

HANDLE WINAPI FailingCreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID,
                                  DWORD, LPDWORD) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// A hook procedure gets no pointer from the one who sets it, hence a global. It serves one
// ThreadPumps call at a time.
HANDLE g_pumped = nullptr;
LRESULT CALLBACK NoticeMessage(int code, WPARAM wParam, LPARAM lParam) {
    // A negative code has to be passed on without a look at the message.
    if (code >= 0) {
        const MSG* message = reinterpret_cast<const MSG*>(lParam);
        // A null window marks a message posted to the thread itself, so the same number sent to
        // some window does not count.
        if (message->hwnd == nullptr && message->message == WM_APP + 7) SetEvent(g_pumped);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// FALSE ends the enumeration at the first match. A class name longer than the buffer is cut to 31
// characters and so cannot equal "Monitor".
BOOL CALLBACK FindMonitorWindow(HWND window, LPARAM found) {
    char name[32] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::strcmp(name, "Monitor") == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

ShutdownChk& NewMonitoredObject() { return *new ShutdownChk; }

ScopedWindowsDirectory::ScopedWindowsDirectory(const char* directory)
    : m_directory(MonitorSeams::s_windowsDirectory, &StandInWindowsDirectory) {
    g_windowsDirectoryFails = directory == nullptr;
    g_windowsDirectory = directory ? directory : "";
}

// A monitor thread held at the gate goes on (with the stand-in's answer) before the call in
// place before comes back.
ScopedWindowsDirectory::~ScopedWindowsDirectory() { Open(); }

void ScopedWindowsDirectory::HoldUntilOpened() {
    // The event is made once and kept; ResetEvent shuts a gate that an earlier Open() left open.
    if (!g_gate) g_gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(g_gate);
}

void ScopedWindowsDirectory::Open() {
    // The event is manual-reset: one call frees every waiting thread and lets later ones pass
    // until the next HoldUntilOpened().
    if (g_gate) SetEvent(g_gate);
}

ScopedMonitorTimes::ScopedMonitorTimes(const FILETIME* boot, const FILETIME* lastWrite)
    : m_boot(MonitorSeams::s_bootTime, &StandInBootTime),
      m_lastWrite(MonitorSeams::s_lastWriteTime, &StandInLastWriteTime) {
    g_bootFails = boot == nullptr;
    if (boot) g_boot = *boot;
    g_lastWriteFails = lastWrite == nullptr;
    if (lastWrite) g_lastWrite = *lastWrite;
}

ScopedThreadStartFailure::ScopedThreadStartFailure()
    : m_createThread(MonitorSeams::s_createThread, &FailingCreateThread) {}

ScopedLocalAppData::ScopedLocalAppData(const char* folder) {
    char previous[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", previous, MAX_PATH);
    // A length of 0 means nothing was read, and MAX_PATH or more that the value did not fit. The
    // destructor puts back only a value that was read whole and otherwise unsets the variable.
    m_hadPrevious = length > 0 && length < MAX_PATH;
    m_previous = previous;
    SetEnvironmentVariableA("LOCALAPPDATA", folder);
}

ScopedLocalAppData::~ScopedLocalAppData() {
    SetEnvironmentVariableA("LOCALAPPDATA", m_hadPrevious ? m_previous.c_str() : nullptr);
}

TestPlaces MakeTestPlaces(bool withSystemFolder, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    const std::string temp = testsupport::IsolatedMachineState::TempDir();
    TestPlaces places;
    places.windowsDirectory = temp + "win";
    places.monitorFile = places.windowsDirectory + "\\System\\MonitorFile.txt";
    places.localAppData = temp + "local";
    places.perUserFile = places.localAppData + "\\Tarvel\\Mendwell\\MonitorFile.txt";
    // CreateDirectoryA makes only the last folder of a path, so "win" has to come before
    // "win\System". The folders "Tarvel\Mendwell" are not made here.
    EXPECT_TRUE(CreateDirectoryA(places.windowsDirectory.c_str(), nullptr));
    if (withSystemFolder) {
        EXPECT_TRUE(CreateDirectoryA((places.windowsDirectory + "\\System").c_str(), nullptr));
    }
    EXPECT_TRUE(CreateDirectoryA(places.localAppData.c_str(), nullptr));
    return places;
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

std::vector<unsigned char> ReadBytes(const std::string& path, bool* exists,
                                     testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    if (exists) *exists = FileExists(path);
    std::vector<unsigned char> bytes;
    // 500 tries with 2 ms of sleep between them give the holder of the file about a second at
    // least.
    for (int attempt = 0; attempt < 500; ++attempt) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            // Only a sharing violation is waited out; a missing file, for one, gives empty bytes
            // at once.
            if (GetLastError() != ERROR_SHARING_VIOLATION) return bytes;
            Sleep(2);
            continue;
        }
        unsigned char buffer[64];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
        CloseHandle(file);
        return bytes;
    }
    ADD_FAILURE() << path << " stayed in use";
    return bytes;
}

unsigned long ReadWord(const std::string& path, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    const std::vector<unsigned char> bytes = ReadBytes(path);
    if (bytes.size() != 4) return 0xFFFFFFFFul;
    // The lowest byte comes first: 00 10 00 00 gives 0x1000. The top byte is widened before its
    // shift, since as an int it could run into the sign bit.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
           (static_cast<unsigned long>(bytes[3]) << 24);
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes,
                testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    // CREATE_ALWAYS over an existing hidden file is refused unless the hidden attribute is given
    // again. With no sharing, the open also fails while a monitor has the file open.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN, nullptr);
    // A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path << " (error " << GetLastError() << ")";
    DWORD written = 0;
    if (!bytes.empty()) {
        EXPECT_TRUE(
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    }
    CloseHandle(file);
}

std::vector<unsigned char> WordBytes(unsigned long word) {
    return {static_cast<unsigned char>(word & 0xFF), static_cast<unsigned char>((word >> 8) & 0xFF),
            static_cast<unsigned char>((word >> 16) & 0xFF),
            static_cast<unsigned char>(word >> 24)};
}

HWND MonitorWindowOf(DWORD threadId) {
    HWND found = nullptr;
    if (threadId) EnumThreadWindows(threadId, &FindMonitorWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND WaitForMonitorWindow(const ShutdownChk& object, DWORD patienceMs) {
    HWND window = nullptr;
    Eventually(
        [&] {
            window = MonitorWindowOf(ShutdownChkTestAccess::MonitorThread(object));
            return window != nullptr;
        },
        patienceMs);
    // The window can be found while its WM_CREATE is still being handled; a message sent to
    // it returns once the thread is back in its loop, the creation done.
    if (window) SendMessageA(window, WM_NULL, 0, 0);
    return window;
}

bool ThreadPumps(DWORD threadId, DWORD patienceMs) {
    g_pumped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The hook runs in the target thread as it takes a message from its queue, so only a live
    // message loop sets the event. No module is needed for a thread of this process.
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, &NoticeMessage, nullptr, threadId);
    bool pumped = false;
    if (hook && PostThreadMessageA(threadId, WM_APP + 7, 0, 0)) {
        pumped = WaitForSingleObject(g_pumped, patienceMs) == WAIT_OBJECT_0;
    }
    // The hook goes before the event that it signals is closed.
    if (hook) UnhookWindowsHookEx(hook);
    CloseHandle(g_pumped);
    g_pumped = nullptr;
    return pumped;
}

const char* VerdictName(SHUTDOWNVERDICT verdict) {
    // There is no default label, so a compiler can warn about an enumerator added later; values
    // outside the enumeration end at "?".
    switch (verdict) {
        case SHUTDOWNVERDICT_PENDING:
            return "pending";
        case SHUTDOWNVERDICT_UNKNOWN:
            return "unknown";
        case SHUTDOWNVERDICT_NONE:
            return "none";
        case SHUTDOWNVERDICT_PROPER:
            return "proper";
        case SHUTDOWNVERDICT_CLOSED:
            return "closed";
        case SHUTDOWNVERDICT_MACHINE_DOWN:
            return "machine down";
        case SHUTDOWNVERDICT_PROCESS_ENDED:
            return "process ended";
        case SHUTDOWNVERDICT_IMPROPER:
            return "improper";
    }
    return "?";
}

}  // namespace monitortest
