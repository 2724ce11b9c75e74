#include "AgentHost.h"

#include <objbase.h>

#include <cstdio>
#include <string>

#include "AgentConsole.h"
#include "AgentInstance.h"
#include "EventLogLocationCheck.h"
#include "EventLogPendingFiles.h"
#include "FrozenApp.h"
#include "Registry.h"
#include "Remedian.h"
#include "RemedianObserver.h"
#include "SessionWindow.h"
#include "ShutdownChk.h"
#include "TemporaGuids.h"
#include "VerdictText.h"
#include "mendwell/Boundary.h"
#include "mendwell/ProductKeys.h"

namespace agent {

namespace {

const char* const kProductKey = mendwell::kProductKeyPath;
const char kShutdownAlarmKey[] = "Alarms\\Shutdown";
const DWORD kCloseWaitMs = 4500;     // what a console handler may take on CTRL_CLOSE_EVENT
const DWORD kMonitorWindowWaitMs = 3000;
const DWORD kProblemBytes = 1024;

std::atomic<AgentHost*> g_host{nullptr};

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// RemedianSetObserver of the Remedian.dll in use, when it has one (the stand-in does; a
// real library need not).
using SetObserver = void (*)(RemedianObserver, void*);
SetObserver FindSetObserver() {
    HMODULE remedian = GetModuleHandleA("Remedian.dll");
    if (!remedian) return nullptr;
    return reinterpret_cast<SetObserver>(
        reinterpret_cast<void*>(GetProcAddress(remedian, "RemedianSetObserver")));
}

// The statement quoted on one line, control bytes shown as \xNN.
std::string Quoted(const char* text) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20 || *p == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", *p);
            out += hex;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out + "\"";
}

// The monitor window of this process: the top-level window of the class "Monitor" that one
// of this process's threads made. Null when there is none (yet).
HWND FindOwnMonitorWindow() {
    const DWORD self = GetCurrentProcessId();
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, "Monitor", nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == self) return window;
    }
    return nullptr;
}

}  // namespace

AgentHost::AgentHost()
    : m_done(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_mainThreadId(GetCurrentThreadId()),
      m_semaphore(1, 1),
      m_lock(&m_semaphore) {}

AgentHost::~AgentHost() = default;

int AgentHost::Run() {
    AgentConsole& console = AgentConsole::Instance();
    AgentInstance instance;
    switch (instance.Acquire()) {
        case AgentInstance::Claim::Claimed: break;
        case AgentInstance::Claim::AlreadyRunning:
            console.Error("an agent already runs in this session; this one ends");
            return kExitAlreadyRunning;
        case AgentInstance::Claim::Failed:
            console.Error("the session's agent mutex or stop event cannot be made (error " +
                          std::to_string(GetLastError()) + ")");
            return kExitFailed;
    }
    m_stopEvent = instance.StopEvent();
    console.Line("mendwell-agent: started (process " + std::to_string(GetCurrentProcessId()) +
                 ")");
    const std::string location = EventLogLocationCheck::UnusableLine(EventLogLocationCheck::FromRegistry());
    if (!location.empty()) console.Line("event log: " + location);

    SessionWindow session(m_stopEvent);
    if (!session.Start()) console.Line("mendwell-agent: no session window; the end of the session is heard through the console only");
    m_session = &session;
    g_host.store(this);
    // A process started in a new process group has Ctrl+C disabled: take it back.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(&AgentHost::ConsoleHandler, TRUE);

    mendwell::ComInitialization com(COINIT_MULTITHREADED);
    ObserveHandOvers(true);
    StartScheduler();
    StartScanner();
    StartMonitor();
    ReportVerdict();  // returns once printed, or when a stop came first
    WaitForSingleObject(m_stopEvent, INFINITE);

    const bool windowsEnding = session.SessionEnding();
    static const char* const kReasons[] = {"asked by another process (mendwell-agent --stop)",
                                           "Ctrl+C", "Ctrl+Break", "the console was closed",
                                           "the user's session ends"};
    int reason = windowsEnding ? static_cast<int>(StopReason::SessionEnd) : m_reason.load();
    console.Line(std::string("mendwell-agent: stopping (") + kReasons[reason] + ")");
    StopScheduler();
    if (windowsEnding) console.Line("monitor: left open, Windows is ending");
    else CloseMonitor();
    ObserveHandOvers(false);
    if (m_scannerThread && WaitForSingleObject(m_scannerThread.get(), 0) == WAIT_TIMEOUT)
        console.Line("scanner: left to the end of the process");
    console.Line("mendwell-agent: ended");

    SetConsoleCtrlHandler(&AgentHost::ConsoleHandler, FALSE);
    g_host.store(nullptr);
    m_session = nullptr;
    SetEvent(m_done.get());
    session.Finished();
    return kExitStopped;
}

BOOL WINAPI AgentHost::ConsoleHandler(DWORD event) {
    return mendwell::GuardResult(
        [&]() -> BOOL {
            AgentHost* host = g_host.load();
            if (!host) return FALSE;
            StopReason reason = StopReason::Request;
            switch (event) {
                case CTRL_C_EVENT: reason = StopReason::CtrlC; break;
                case CTRL_BREAK_EVENT: reason = StopReason::CtrlBreak; break;
                case CTRL_CLOSE_EVENT: reason = StopReason::ConsoleClosed; break;
                case CTRL_LOGOFF_EVENT:
                case CTRL_SHUTDOWN_EVENT:
                    reason = StopReason::SessionEnd;
                    if (host->m_session) host->m_session->MarkEnding();
                    break;
                default: return FALSE;
            }
            host->m_reason.store(static_cast<int>(reason));
            SetEvent(host->m_stopEvent);
            // After these events the process ends as soon as the handler returns: hold it
            // until the stop is complete.
            if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
                event == CTRL_SHUTDOWN_EVENT)
                WaitForSingleObject(host->m_done.get(), kCloseWaitMs);
            return TRUE;
        },
        FALSE);
}

void AgentHost::ObserveHandOvers(bool on) {
    SetObserver setObserver = FindSetObserver();
    if (!setObserver) return;
    if (on) setObserver(&AgentHost::ReportHandOver, this);
    else setObserver(nullptr, nullptr);  // waits for a report in progress
}

void AgentHost::ReportHandOver(const RemedianHandOver* handOver, void* context) {
    const auto* host = static_cast<const AgentHost*>(context);
    AgentConsole::Instance().Line(std::string("hand-over from ") +
                                  host->SourceOf(handOver->threadId) + ": " +
                                  Quoted(handOver->statement) + " (priority " +
                                  std::to_string(static_cast<int>(handOver->priority)) + ")");
    // Reports come one at a time, so the count of waiting records needs no lock.
    static unsigned s_waiting = 0;
    const std::string waiting =
        EventLogPendingFiles::WaitingLine(EventLogLocationCheck::FromRegistry().path.c_str(), s_waiting);
    if (!waiting.empty()) AgentConsole::Instance().Line("event log: " + waiting);
}

const char* AgentHost::SourceOf(unsigned long threadId) const {
    if (threadId == m_scannerThreadId.load()) return "the frozen-application scanner";
    if (threadId == m_mainThreadId) return "the shutdown verdict";
    return "the scheduler";
}

void AgentHost::StartScheduler() {
    AgentConsole& console = AgentConsole::Instance();
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(L"TEMPORA.Scheduler_ComObject.1", &clsid);
    if (FAILED(hr)) {
        console.Line("scheduler: not started, TEMPORA.Scheduler_ComObject.1 is not registered (" +
                     Hex(hr) + ")");
        return;
    }
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_Executive,
                          m_executive.put_void());
    if (FAILED(hr) || !m_executive) {
        m_executive.reset();
        console.Line("scheduler: not started, CoCreateInstance failed (" + Hex(hr) + ")");
        return;
    }
    if (!m_executive->Start(&m_lock)) {
        m_executive.reset();
        console.Line("scheduler: not started, its worker could not be started");
        return;
    }
    console.Line("scheduler: started (executive type " +
                 std::to_string(static_cast<int>(m_executive->ExecutiveType())) + ")");
}

void AgentHost::StopScheduler() {
    if (!m_executive) return;
    AgentConsole& console = AgentConsole::Instance();
    const DWORD begin = GetTickCount();
    int stopped = m_executive->Stop();
    if (!stopped) stopped = m_executive->Stop();  // a hand-over in progress may take a while
    m_executive.reset();  // the last reference: the object goes once its worker has
    const DWORD took = GetTickCount() - begin;
    console.Line(stopped ? "scheduler: stopped and released (" + std::to_string(took) + " ms)"
                         : std::string("scheduler: did not stop within 10 s; released"));
}

void AgentHost::StartScanner() {
    DWORD id = 0;
    m_scannerThread.reset(CreateThread(nullptr, 0, &AgentHost::ScannerThread, this,
                                       CREATE_SUSPENDED, &id));
    if (!m_scannerThread) {
        AgentConsole::Instance().Line("scanner: not started, its thread could not be made");
        return;
    }
    m_scannerThreadId.store(id);
    ResumeThread(m_scannerThread.get());
    AgentConsole::Instance().Line("scanner: started");
}

DWORD WINAPI AgentHost::ScannerThread(void*) {
    return mendwell::GuardThreadExit([]() -> DWORD {
        FrozenApp scanner;  // scans until "Scan Interval" is missing or negative
        AgentConsole::Instance().Line(
            "scanner: ended (\"Scan Interval\" is missing or negative)");
        return 0;
    });
}

void AgentHost::StartMonitor() {
    m_monitor = new ShutdownChk;  // lives until the process ends, as the monitor needs
    if (!m_monitor->ScanShutdown()) {
        AgentConsole::Instance().Line("monitor: not started, its thread could not be made");
        return;
    }
    AgentConsole::Instance().Line("monitor: started");
}

void AgentHost::ReportVerdict() {
    if (!m_monitor) return;
    SHUTDOWNVERDICT verdict = m_monitor->Verdict();
    while (verdict == SHUTDOWNVERDICT_PENDING) {
        if (WaitForSingleObject(m_stopEvent, 50) == WAIT_OBJECT_0) return;
        verdict = m_monitor->Verdict();
    }
    AgentConsole& console = AgentConsole::Instance();
    console.Line(VerdictText(verdict, m_monitor->EarlierFlags()));
    if (!IsImproper(verdict)) return;

    unsigned char problem[kProblemBytes + 1] = {};
    int got = 0;
    {
        Registry alarm(kShutdownAlarmKey, HKEY_CURRENT_USER, kProductKey);
        got = alarm.key() ? alarm.GetValue("Problem", problem, kProblemBytes) : 0;
    }
    if (got <= 0 || problem[0] == 0) {
        console.Line("verdict: nothing handed over, no \"Problem\" below "
                     "HKCU\\" MENDWELL_PRODUCT_KEY "Alarms\\Shutdown");
        return;
    }
    Remedian remedian;
    remedian.SolveProblem(reinterpret_cast<const char*>(problem), PROBLEMPRIORITY_NORMAL,
                          nullptr);
}

void AgentHost::CloseMonitor() {
    AgentConsole& console = AgentConsole::Instance();
    if (!m_monitor) return;
    // The monitor judges first and makes its window after: it may not be there yet.
    HWND window = FindOwnMonitorWindow();
    for (DWORD waited = 0; !window && waited < kMonitorWindowWaitMs; waited += 20) {
        Sleep(20);
        window = FindOwnMonitorWindow();
    }
    if (!window) {
        console.Line("monitor: no window to close");
        return;
    }
    DWORD_PTR answer = 0;
    // Sent, not posted: when it returns, the close bits are in the monitor file.
    if (SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, &answer))
        console.Line("monitor: closed (the next run will find this one ended on purpose)");
    else
        console.Line("monitor: did not answer WM_CLOSE within 5 s");
}

}  // namespace agent
