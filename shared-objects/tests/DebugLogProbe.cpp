/*
 * Gives the debug log tests their view from outside: it finds log windows and reads their text,
 * follows a window's thread to its end, and reads the debug file. It also holds the recording
 * calls behind ThreadHandleLedger, which pass each start and close on to Windows and note it in
 * one global list under a lock. That list is made before the recording calls are installed and
 * lasts as long as the ledger object.
 */
#include "DebugLogProbe.h"

#include <cstdio>

#include "debuglog/DebugLogWindow.h"

namespace debuglogtest {

HINSTANCE TestInstance() { return GetModuleHandleA(nullptr); }

HWND Control(HWND logWindow) { return GetDlgItem(logWindow, kDebugLogControlId); }

std::string ControlText(HWND logWindow) {
    const HWND control = Control(logWindow);
    const int length = GetWindowTextLengthA(control);
    // The extra character holds the terminator: for "abc" the length is 3, the buffer 4, and the
    // copy returns 3, to which the string is then cut.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    const int got = GetWindowTextA(control, &text[0], length + 1);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

std::string ClassOf(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TitleOf(HWND window) {
    char title[1024] = {};
    GetWindowTextA(window, title, sizeof title);
    return title;
}

namespace {
BOOL CALLBACK CollectLogWindow(HWND window, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // EnumWindows covers the whole desktop, so windows of the same class in other processes have
    // to be left out.
    if (process == GetCurrentProcessId() && ClassOf(window) == kDebugLogWindowClass) {
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    }
    return TRUE;
}
}  // namespace

std::vector<HWND> LogWindows() {
    std::vector<HWND> found;
    EnumWindows(&CollectLogWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

WindowThread::WindowThread(HWND window) {
    // A window that no longer exists gives id 0. Then no handle is opened, EndsWithin gives false
    // and ExitCode gives 0xFFFFFFFF.
    m_id = GetWindowThreadProcessId(window, nullptr);
    if (m_id) m_handle = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, m_id);
}

WindowThread::~WindowThread() {
    if (m_handle) CloseHandle(m_handle);
}

bool WindowThread::EndsWithin(DWORD ms) const {
    return m_handle && WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0;
}

DWORD WindowThread::ExitCode() const {
    DWORD code = 0xFFFFFFFF;
    if (m_handle) GetExitCodeThread(m_handle, &code);
    return code;
}

std::string ReadFile(const char* name) {
    std::string content;
    // Binary mode keeps each CR LF pair as it is in the file, which the tests compare.
    FILE* file = std::fopen(name, "rb");
    if (!file) return content;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
    std::fclose(file);
    return content;
}

bool FileExists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

DebugLogOsCalls Defaults() { return DebugLogOsCalls::Defaults(); }

namespace {

// Started handles in order, with the closes each received; guarded by the lock because the
// log's destructor and the test read and write them on different threads.
CRITICAL_SECTION g_ledgerLock;
std::vector<std::pair<HANDLE, int>>* g_ledger = nullptr;

HANDLE WINAPI RecordedCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                   LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags,
                                   LPDWORD id) {
    HANDLE thread = CreateThread(security, stack, routine, parameter, flags, id);
    // Only threads that really started are listed, each with no closes yet.
    if (thread) {
        EnterCriticalSection(&g_ledgerLock);
        g_ledger->push_back({thread, 0});
        LeaveCriticalSection(&g_ledgerLock);
    }
    return thread;
}

// Counts before it closes: once closed, the value could be given to a new thread, and the close
// would be noted against the wrong entry. Handles that are not in the list are closed without
// being counted.
BOOL WINAPI RecordedCloseHandle(HANDLE handle) {
    EnterCriticalSection(&g_ledgerLock);
    // The latest start with this value: a value is used again only after it was closed.
    for (auto it = g_ledger->rbegin(); it != g_ledger->rend(); ++it) {
        if (it->first == handle) {
            ++it->second;
            break;
        }
    }
    LeaveCriticalSection(&g_ledgerLock);
    return CloseHandle(handle);
}

DebugLogOsCalls LedgerCalls() {
    InitializeCriticalSection(&g_ledgerLock);
    g_ledger = new std::vector<std::pair<HANDLE, int>>;
    // Starts from the calls in place, not the defaults, so seams installed earlier stay in effect
    // under the ledger.
    DebugLogOsCalls calls = DebugLogOsCalls::Get();
    calls.createThread = &RecordedCreateThread;
    calls.closeHandle = &RecordedCloseHandle;
    return calls;
}

}  // namespace

// The lock and the list are global, so only one ledger may live at a time.
ThreadHandleLedger::ThreadHandleLedger() : m_calls(LedgerCalls()) {}

// The body runs before m_calls puts the earlier calls back, so every log that uses the ledger must
// be gone by now.
ThreadHandleLedger::~ThreadHandleLedger() {
    delete g_ledger;
    g_ledger = nullptr;
    DeleteCriticalSection(&g_ledgerLock);
}

size_t ThreadHandleLedger::Started() const {
    EnterCriticalSection(&g_ledgerLock);
    const size_t n = g_ledger->size();
    LeaveCriticalSection(&g_ledgerLock);
    return n;
}

std::vector<int> ThreadHandleLedger::Closes() const {
    std::vector<int> closes;
    EnterCriticalSection(&g_ledgerLock);
    for (const auto& entry : *g_ledger) closes.push_back(entry.second);
    LeaveCriticalSection(&g_ledgerLock);
    return closes;
}

}  // namespace debuglogtest
