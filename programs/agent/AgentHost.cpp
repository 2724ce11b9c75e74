/*
 * Runs the agents named in a table inside one process, from the claim on the session to an orderly
 * stop. Run prepares the data folder and the settings, starts each agent by its driver, reports
 * the monitor's verdict and then waits in Supervise until the stop event is set. The console
 * handler only records a reason and sets that event; starting, judging and stopping all happen on
 * the thread that called Run. A scheduler or scanner that ends is started again at once when it
 * has work, or else waits for a change of its registry key.
 */
#include "AgentHost.h"

#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AgentConsole.h"
#include "AgentInstance.h"
#include "AgentTable.h"
#include "EventLogHeld.h"
#include "EventLogLocationCheck.h"
#include "EventLogPendingFiles.h"
#include "FrozenApp.h"
#include "PartWork.h"
#include "Remedian.h"
#include "RemedianObserver.h"
#include "SessionWindow.h"
#include "ShutdownChk.h"
#include "TemporaGuids.h"
#include "VerdictText.h"
#include "mendwell/Boundary.h"
#include "mendwell/ProductKeys.h"
#include "settings/ProductSettings.h"

namespace agent {

namespace {

// Serves both as the name looked up among the settings and as the tail of the registry path that
// ReportVerdict prints.
const char kShutdownProblem[] = "Alarms\\Shutdown\\Problem";
// Windows by default ends a process about 5 s after a close event, so this stays just below that.
// The handler uses the same wait for logoff and shutdown.
const DWORD kCloseWaitMs = 4500;     // what a console handler may take on CTRL_CLOSE_EVENT
// CloseMonitor polls every 20 ms, so this allows up to 150 looks for the window.
const DWORD kMonitorWindowWaitMs = 3000;
// A part that ends within this long of its start although its work seemed there is not
// started again until its key changes: its own judgement and the agent's disagree.
const ULONGLONG kQuickEndMs = 2000;

// Completes "starts again when ..." on the console and is also published as what the agent waits
// for, so it has to read well in both places.
const char kSchedulerWork[] = "an event is added or \"Setting\" is set";
const char kScannerWork[] = "\"Scan Interval\" is set";

// Windows passes a console handler no context, so it finds the host here. Atomic because the
// handler runs on a thread of its own; null before and after the working part of Run, and the
// handler then declines the event.
std::atomic<AgentHost*> g_host{nullptr};

// Always eight digits: E_FAIL gives "0x80004005", ten characters and the terminator, which fits
// the buffer.
std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// RemedianSetObserver of the Remedian.dll in use, when it has one (the stand-in does; a
// real library need not).
using SetObserver = void (*)(RemedianObserver, void*);
SetObserver FindSetObserver() {
    // Only looks for a library that is already loaded: it neither loads one nor adds a reference,
    // so there is nothing to free.
    HMODULE remedian = GetModuleHandleA("Remedian.dll");
    if (!remedian) return nullptr;
    // The step through void* keeps compilers from warning about a cast between unrelated function
    // types.
    return reinterpret_cast<SetObserver>(
        reinterpret_cast<void*>(GetProcAddress(remedian, "RemedianSetObserver")));
}

// The statement quoted on one line, control bytes shown as \xNN.
std::string Quoted(const char* text) {
    std::string out = "\"";
    // Read as unsigned bytes: as signed chars, those from 0x80 up would be negative and be taken
    // for control bytes below 0x20.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20 || *p == 0x7F) {
            // A tab becomes \x09: four characters and the terminator.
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
    // Passing the last window found continues the search after it. Another process may have a
    // window of the same class, hence the comparison of process ids before one is accepted.
    while ((window = FindWindowExA(nullptr, window, "Monitor", nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == self) return window;
    }
    return nullptr;
}

}  // namespace

// The host must be made on the thread that calls Run, because SourceOf compares against the thread
// id taken here. The done event is manual-reset, so it stays set for any handler that waits on it
// late. The semaphore has a single unit, which Supervise uses to notice the scheduler's end.
AgentHost::AgentHost()
    : m_done(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_mainThreadId(GetCurrentThreadId()),
      m_semaphore(1, 1),
      m_lock(&m_semaphore) {}

AgentHost::~AgentHost() = default;

// Returns kExitAlreadyRunning or kExitFailed before anything has been started, and kExitStopped
// after a full stop.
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
    // The instance is declared before the session window, so it is destroyed after it, and the
    // stop event is fetched only once the claim has succeeded.
    m_stopEvent = instance.StopEvent();
    console.Line("mendwell-agent: started (process " + std::to_string(GetCurrentProcessId()) +
                 ")");
    if (!m_status.Publish())
        console.Line("mendwell-agent: the parts' states cannot be published; --status will "
                     "only say that an agent runs");
    // The order matters: the current directory is set before other work can write DebugLog.txt,
    // and the defaults are written before the check, so that a first start is not warned about
    // values it is just about to get.
    UseDataFolder();
    WriteFirstStartDefaults();
    CheckSettings();
    const std::string location = EventLogLocationCheck::UnusableLine(EventLogLocationCheck::FromRegistry());
    if (!location.empty()) console.Line("event log: " + location);

    SessionWindow session(m_stopEvent);
    if (!session.Start()) console.Line("mendwell-agent: no session window; the end of the session is heard through the console only");
    // Set before g_host is stored, so a handler that finds the host also finds the session.
    m_session = &session;
    g_host.store(this);
    // A process started in a new process group has Ctrl+C disabled: take it back.
    SetConsoleCtrlHandler(nullptr, FALSE);
    // Registered after g_host is set; an event that came earlier would find no host and be
    // declined.
    SetConsoleCtrlHandler(&AgentHost::ConsoleHandler, TRUE);

    // Lives until Run returns, so COM is still initialised when StopScheduler releases the
    // executive.
    mendwell::ComInitialization com(COINIT_MULTITHREADED);
    // Before the agents start, so that their first hand-overs are reported too.
    ObserveHandOvers(true);
    // Each agent of the table by its driver, in the table's order.
    for (int i = 0; i < kAgentCount; ++i) {
        // Each index is stored before its start function runs, because that function reads its
        // table entry through the index.
        switch (kAgents[i].driver) {
            case AgentDriver::kExecutive: m_scheduler = i; StartScheduler(std::string()); break;
            case AgentDriver::kScanner: m_scanner = i; StartScanner(std::string()); break;
            case AgentDriver::kMonitor: m_monitorAgent = i; StartMonitor(); break;
        }
    }
    // An agent that ends during this wait is not missed: its thread handle or the free semaphore
    // unit stays signalled until Supervise looks.
    ReportVerdict();  // returns once printed, or when a stop came first
    Supervise();      // returns on the stop event

    // Read once, so that the printed reason and the treatment of the monitor's window agree. It
    // outranks the reason the console handler stored.
    const bool windowsEnding = session.SessionEnding();
    // Indexed by the value of StopReason, so the texts must keep the order of that enum.
    static const char* const kReasons[] = {"asked by another process (mendwell-agent --stop)",
                                           "Ctrl+C", "Ctrl+Break", "the console was closed",
                                           "the user's session ends"};
    int reason = windowsEnding ? static_cast<int>(StopReason::SessionEnd) : m_reason.load();
    console.Line(std::string("mendwell-agent: stopping (") + kReasons[reason] + ")");
    StopScheduler();
    if (windowsEnding && m_monitor)
        console.Line(std::string(kAgents[m_monitorAgent].part) + ": left open, Windows is ending");
    else if (!windowsEnding) CloseMonitor();
    // After the scheduler and the monitor are dealt with, so that their last hand-overs still
    // show, and before Run returns, because the observer holds a pointer to this host.
    ObserveHandOvers(false);
    // A wait of zero only asks whether the thread still runs. The scanner is not told to stop; its
    // scan ends by its setting or with the process.
    if (m_scannerThread && WaitForSingleObject(m_scannerThread.get(), 0) == WAIT_TIMEOUT) {
        console.Line(std::string(kAgents[m_scanner].part) + ": left to the end of the process");
        SetState(m_scanner, AgentStatus::State::kStopped, "left to the end of the agent's process");
    }
    // Event-log records that no disk took are held in memory: one last write before the
    // process ends, and a line for those that are lost with it (the debug file says it too).
    const unsigned lost = QuilletWriteHeldEventRecords();
    if (lost != 0) {
        console.Line("event log: " + std::to_string(lost) + (lost == 1 ? " record" : " records") +
                     " held in memory could not be written and are lost with the agent");
    }
    console.Line("mendwell-agent: ended");

    SetConsoleCtrlHandler(&AgentHost::ConsoleHandler, FALSE);
    g_host.store(nullptr);
    m_session = nullptr;
    // Set after the last line is printed: a console handler waiting on it then returns, and
    // Windows may end the process at once.
    SetEvent(m_done.get());
    session.Finished();
    return kExitStopped;
}

// Does no stopping itself. TRUE keeps Windows from calling the default handler, which would end
// the process right away; FALSE passes the event on.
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
                    // Marked before the stop event is set, so that the main thread knows on waking
                    // that Windows is ending.
                    if (host->m_session) host->m_session->MarkEnding();
                    break;
                default: return FALSE;
            }
            // Stored before the event is set; the other way round, Run could wake and print an
            // outdated reason.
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

// Does nothing when the library is not loaded or lacks the export; the agents then run without
// hand-over lines.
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
    static EventLogPendingFiles::WaitingReport s_waiting;
    // Read again for each report, so a log path changed while the agent runs is the one examined.
    const std::string log = EventLogLocationCheck::FromRegistry().path;
    unsigned heldReason = 0;
    unsigned lost = 0;
    const unsigned held = QuilletHeldEventRecords(log.c_str(), &heldReason, &lost);
    const std::string waiting = EventLogPendingFiles::WaitingLine(log.c_str(), held, heldReason, lost, s_waiting);
    if (!waiting.empty()) AgentConsole::Instance().Line("event log: " + waiting);
}

// Works by elimination: the scheduler's worker id is not known here, so a thread that is neither
// the scanner's nor the main one is put down to the scheduler.
const char* AgentHost::SourceOf(unsigned long threadId) const {
    // The scanner hands over on its thread, the monitor's verdict on the main thread, the
    // scheduler on its worker.
    if (m_scanner >= 0 && threadId == m_scannerThreadId.load()) return kAgents[m_scanner].source;
    if (m_monitorAgent >= 0 && threadId == m_mainThreadId) return kAgents[m_monitorAgent].source;
    if (m_scheduler >= 0) return kAgents[m_scheduler].source;
    return "an agent";
}

// Turns a table index into the part's place in the published states. Callers pass countStart as
// true just when they report kRunning after a successful start.
void AgentHost::SetState(int agent, AgentStatus::State state, const std::string& reason,
                         const std::string& waitingFor, bool countStart) {
    m_status.Set(AgentStatus::PartOf(agent), state, reason, waitingFor, countStart);
}

// An empty `why` means the first start, otherwise it is the work that caused the restart. A failed
// restart leaves m_schedulerWaiting true, so the next change of the key tries again.
void AgentHost::StartScheduler(const std::string& why) {
    AgentConsole& console = AgentConsole::Instance();
    const AgentEntry& entry = kAgents[m_scheduler];
    const std::string name = entry.part;
    const auto notStarted = [&](const std::string& reason) {
        console.Line(name + ": not started, " + reason);
        SetState(m_scheduler, AgentStatus::State::kNotStarted, reason);
    };
    const std::string progId = entry.progId;
    CLSID clsid;
    // Widens byte by byte, which is right only for ASCII, so a ProgID in the table must be plain
    // ASCII.
    HRESULT hr = CLSIDFromProgID(std::wstring(progId.begin(), progId.end()).c_str(), &clsid);
    if (FAILED(hr)) {
        notStarted(progId + " is not registered (" + Hex(hr) + ")");
        return;
    }
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_Executive,
                          m_executive.put_void());
    if (FAILED(hr) || !m_executive) {
        // Must be empty after a failure: Supervise and StopScheduler take a held executive for a
        // running one.
        m_executive.reset();
        notStarted("CoCreateInstance failed (" + Hex(hr) + ")");
        return;
    }
    if (!m_executive->Start(&m_lock)) {
        m_executive.reset();
        notStarted("its worker could not be started");
        return;
    }
    m_schedulerWaiting = false;
    // SchedulerEnded measures from here whether the run was too short for an immediate restart.
    m_schedulerStartTick = GetTickCount64();
    const std::string type = std::to_string(static_cast<int>(m_executive->ExecutiveType()));
    if (why.empty()) {
        console.Line(name + ": started (executive type " + type + ")");
        SetState(m_scheduler, AgentStatus::State::kRunning, "started with the agent",
                 std::string(), true);
    } else {
        console.Line(name + ": started again (" + why + ")");
        SetState(m_scheduler, AgentStatus::State::kRunning, "started again: " + why,
                 std::string(), true);
    }
}

void AgentHost::StopScheduler() {
    // Empty when the scheduler never started or has ended by itself; its last published state then
    // stays.
    if (!m_executive) return;
    AgentConsole& console = AgentConsole::Instance();
    const DWORD begin = GetTickCount();
    int stopped = m_executive->Stop();
    if (!stopped) stopped = m_executive->Stop();  // a hand-over in progress may take a while
    m_executive.reset();  // the last reference: the object goes once its worker has
    SetState(m_scheduler, AgentStatus::State::kStopped, "stopped with the agent");
    // Unsigned subtraction gives the right span even if the tick count wraps to zero in between.
    const DWORD took = GetTickCount() - begin;
    const std::string name = kAgents[m_scheduler].part;
    console.Line(stopped ? name + ": stopped and released (" + std::to_string(took) + " ms)"
                         : name + ": did not stop within 10 s; released");
}

void AgentHost::StartScanner(const std::string& why) {
    // The thread is created suspended so that its id is stored before it runs. Otherwise SourceOf
    // could credit the scanner's first hand-over to the scheduler.
    DWORD id = 0;
    m_scannerThread.reset(CreateThread(nullptr, 0, &AgentHost::ScannerThread, this,
                                       CREATE_SUSPENDED, &id));
    const std::string name = kAgents[m_scanner].part;
    // After a failed restart m_scannerWaiting is still true, so Supervise goes on watching the key
    // and a later change tries again.
    if (!m_scannerThread) {
        AgentConsole::Instance().Line(name + ": not started, its thread could not be made");
        SetState(m_scanner, AgentStatus::State::kNotStarted, "its thread could not be made");
        return;
    }
    m_scannerWaiting = false;
    m_scannerStartTick = GetTickCount64();
    m_scannerThreadId.store(id);
    ResumeThread(m_scannerThread.get());
    if (why.empty()) {
        AgentConsole::Instance().Line(name + ": started");
        SetState(m_scanner, AgentStatus::State::kRunning, "started with the agent",
                 std::string(), true);
    } else {
        AgentConsole::Instance().Line(name + ": started again (" + why + ")");
        SetState(m_scanner, AgentStatus::State::kRunning, "started again: " + why,
                 std::string(), true);
    }
}

// The constructor does the scanning, so the thread lasts exactly as long as the scan and its
// handle becomes signalled at the end, which is what Supervise waits for.
DWORD WINAPI AgentHost::ScannerThread(void*) {
    return mendwell::GuardThreadExit([]() -> DWORD {
        FrozenApp scanner;  // scans until "Scan Interval" is missing or negative
        return 0;           // the main thread sees the end and says why
    });
}

void AgentHost::StartMonitor() {
    const std::string name = kAgents[m_monitorAgent].part;
    m_monitor = new ShutdownChk;  // lives until the process ends, as the monitor needs
    if (!m_monitor->ScanShutdown()) {
        AgentConsole::Instance().Line(name + ": not started, its thread could not be made");
        SetState(m_monitorAgent, AgentStatus::State::kNotStarted, "its thread could not be made");
        return;
    }
    AgentConsole::Instance().Line(name + ": started");
    SetState(m_monitorAgent, AgentStatus::State::kRunning, "started with the agent",
             std::string(), true);
}

void AgentHost::ReportVerdict() {
    if (!m_monitor) return;
    SHUTDOWNVERDICT verdict = m_monitor->Verdict();
    while (verdict == SHUTDOWNVERDICT_PENDING) {
        // The wait is also the pause between two looks: up to 50 ms each, cut short by a stop, in
        // which case nothing is reported.
        if (WaitForSingleObject(m_stopEvent, 50) == WAIT_OBJECT_0) return;
        verdict = m_monitor->Verdict();
    }
    AgentConsole& console = AgentConsole::Instance();
    console.Line(VerdictText(verdict, m_monitor->EarlierFlags()));
    if (!IsImproper(verdict)) return;

    // Judged as the settings check judges it, so that a value that exists but cannot be used
    // is named as such (too long, wrong type), not as missing.
    std::string error;
    // The result is used at once, so kShutdownProblem has to name a setting that Find knows;
    // rename both together.
    const settings::Setting& setting = *settings::Find(kShutdownProblem, error);
    const settings::Stored stored = settings::Read(setting);
    const settings::Judgement judgement = settings::Judge(setting, stored);
    std::string problem;
    // A value with a mere warning is still handed over. StoredText comes last, so the text is
    // fetched only from a value judged fit.
    if ((judgement.state != settings::Judgement::kUsable &&
         judgement.state != settings::Judgement::kWarning) ||
        !settings::StoredText(stored, problem)) {
        console.Line("verdict: nothing handed over, HKCU\\" MENDWELL_PRODUCT_KEY +
                     std::string(kShutdownProblem) + " is " +
                     (judgement.state == settings::Judgement::kNotSet
                          ? std::string("not set")
                          : "not usable: " + judgement.message));
        return;
    }
    Remedian remedian;
    // Called on the main thread, which is how SourceOf recognises the hand-over as the monitor's.
    remedian.SolveProblem(problem.c_str(), PROBLEMPRIORITY_NORMAL, nullptr);
}

void AgentHost::CloseMonitor() {
    AgentConsole& console = AgentConsole::Instance();
    if (!m_monitor) return;
    // The monitor judges first and makes its window after: it may not be there yet.
    HWND window = FindOwnMonitorWindow();
    // Counts only the sleeps, so the real wait can be somewhat longer than the limit.
    for (DWORD waited = 0; !window && waited < kMonitorWindowWaitMs; waited += 20) {
        Sleep(20);
        window = FindOwnMonitorWindow();
    }
    const std::string name = kAgents[m_monitorAgent].part;
    if (!window) {
        console.Line(name + ": no window to close");
        return;
    }
    DWORD_PTR answer = 0;
    // Sent, not posted: when it returns, the close bits are in the monitor file.
    if (SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, &answer))
        console.Line(name + ": closed (the next run will find this one ended on purpose)");
    else
        console.Line(name + ": did not answer WM_CLOSE within 5 s");
}

void AgentHost::UseDataFolder() {
    AgentConsole& console = AgentConsole::Instance();
    char current[MAX_PATH] = {};
    // Taken before the change of directory, so that the failure line can say where DebugLog.txt
    // goes instead.
    GetCurrentDirectoryA(MAX_PATH, current);
    DWORD error = 0;
    const std::string folder = settings::UserDataFolder();
    if (!settings::CreateUserDataFolder(error) || !SetCurrentDirectoryA(folder.c_str())) {
        // Still zero when the folder was made but could not be entered, or when no cause was
        // given; the system's last error then stands in.
        if (error == 0) error = GetLastError();
        console.Line("mendwell-agent: the data folder " +
                     (folder.empty() ? std::string("(%LOCALAPPDATA% is not set)") : folder) +
                     " cannot be used (error " + std::to_string(error) +
                     "); DebugLog.txt goes to " + current);
        return;
    }
    console.Line("mendwell-agent: data folder " + folder + " (DebugLog.txt is written there)");
}

void AgentHost::WriteFirstStartDefaults() {
    if (settings::DefaultsWritten()) return;
    AgentConsole& console = AgentConsole::Instance();
    std::vector<std::string> written;
    std::string error;
    // May be false although some values were written. The names are then printed first and the
    // error after them, and the first start is not marked as done.
    const bool ok = settings::WriteDefaultsWhereAbsent(written, error);
    std::string names;
    // Puts the comma before every name but the first: "A", then "A, B".
    for (const std::string& name : written) names += (names.empty() ? "" : ", ") + name;
    if (!written.empty())
        console.Line("settings: first start for this user: wrote the defaults of " + names);
    else if (ok)
        console.Line("settings: first start for this user: every setting was set already");
    if (!ok) {
        console.Line("settings: the defaults could not all be written: " + error);
        return;  // tried again at the next start
    }
    if (!settings::MarkDefaultsWritten())
        console.Line("settings: the first start could not be recorded; the defaults are "
                     "written again where absent at the next start");
}

void AgentHost::CheckSettings() {
    AgentConsole& console = AgentConsole::Instance();
    for (const settings::Setting& setting : settings::All()) {
        const settings::Judgement judgement = settings::Judge(setting, settings::Read(setting));
        // Only a usable setting is passed over in silence; one that is not set falls into the
        // second branch and gives a warning. Nothing is changed here.
        if (judgement.state == settings::Judgement::kUnusable)
            console.Line("settings: " + settings::FullName(setting) + ": not usable: " +
                         judgement.message);
        else if (judgement.state != settings::Judgement::kUsable)
            console.Line("settings: " + settings::FullName(setting) + ": warning: " +
                         judgement.message);
    }
}

// The wait list is rebuilt on each pass from the agents' present state: a running agent is
// represented by its end, a waiting one by its key, and one that can do neither has no place in
// it.
void AgentHost::Supervise() {
    enum What { kStop, kSchedulerEnd, kSchedulerChange, kScannerEnd, kScannerChange };
    for (;;) {
        // The stop comes first because a wait reports the lowest signalled index, so it wins over
        // an agent's event that arrives together with it.
        HANDLE handles[3] = {m_stopEvent};
        What what[3] = {kStop};
        DWORD count = 1;
        if (m_executive) {
            // The worker holds the one unit of the host's lock until its work ends.
            handles[count] = static_cast<HANDLE>(m_semaphore);
            what[count++] = kSchedulerEnd;
        } else if (m_schedulerWaiting) {
            handles[count] = m_schedulerWatch.Event();
            what[count++] = kSchedulerChange;
        }
        if (m_scannerThread && !m_scannerWaiting) {
            handles[count] = m_scannerThread.get();
            what[count++] = kScannerEnd;
        } else if (m_scannerWaiting) {
            handles[count] = m_scannerWatch.Event();
            what[count++] = kScannerChange;
        }
        // With the scheduler running and the scanner waiting, the list is stop, semaphore, scanner
        // key; a result of WAIT_OBJECT_0 + 2 therefore selects kScannerChange.
        const DWORD wait = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (wait < WAIT_OBJECT_0 || wait >= WAIT_OBJECT_0 + count) {
            // Cannot wait on what is there: keep only the stop.
            WaitForSingleObject(m_stopEvent, INFINITE);
            return;
        }
        switch (what[wait - WAIT_OBJECT_0]) {
            case kStop: return;
            case kSchedulerEnd: SchedulerEnded(); break;
            case kSchedulerChange: SchedulerKeyChanged(); break;
            case kScannerEnd: ScannerEnded(); break;
            case kScannerChange: ScannerKeyChanged(); break;
        }
    }
}

void AgentHost::SchedulerEnded() {
    // The unit the wait took goes back at once, for the next Start.
    m_semaphore.Unlock(1, nullptr);
    m_executive->Stop();  // clears the ended worker; returns at once
    // Without an executive, Supervise no longer waits on the semaphore, whose unit is free again
    // and would wake it at once.
    m_executive.reset();
    AgentConsole& console = AgentConsole::Instance();
    const std::string reason = PartWork::SchedulerEndReason();
    const std::string name = kAgents[m_scheduler].part;
    // Watch before judging, so that a change right after the end is not missed.
    const std::string key = MENDWELL_PRODUCT_KEY + std::string(kAgents[m_scheduler].key);
    // On failure m_schedulerWaiting stays false, as the last start left it, so the scheduler drops
    // out of the wait list.
    if (!m_schedulerWatch.OpenOnce(key) || !m_schedulerWatch.Arm()) {
        console.Line(name + ": ended (" + reason + "); its key cannot be watched, so it "
                     "starts again only with the agent");
        SetState(m_scheduler, AgentStatus::State::kWaiting, "ended: " + reason,
                 "the agent's next start");
        return;
    }
    // Set before the restart below, which clears it only on success.
    m_schedulerWaiting = true;
    std::string work;
    // An end after 500 ms counts as quick and waits for the key even if work seems to be there;
    // after 2500 ms the scheduler is restarted at once. This prevents an endless loop of starts
    // and ends.
    const bool quick = GetTickCount64() - m_schedulerStartTick < kQuickEndMs;
    if (PartWork::Scheduler(work) && !quick) {
        console.Line(name + ": ended (" + reason + ")");
        StartScheduler(work);
        return;
    }
    console.Line(name + ": ended (" + reason + "); starts again when " + kSchedulerWork);
    SetState(m_scheduler, AgentStatus::State::kWaiting, "ended: " + reason, kSchedulerWork);
}

void AgentHost::SchedulerKeyChanged() {
    // Armed again before the work is judged, so a change made during the judgement brings another
    // wake-up.
    if (!m_schedulerWatch.Arm()) {
        m_schedulerWaiting = false;  // no more notifications: only the agent's next start
        return;
    }
    std::string work;
    // The length of the last run is not considered here: a changed key is reason enough to try.
    // Without work the scheduler just keeps waiting.
    if (PartWork::Scheduler(work)) StartScheduler(work);
}

void AgentHost::ScannerEnded() {
    m_scannerThread.reset();
    // Windows may reuse a thread id, so the old one must not go on marking hand-overs as the
    // scanner's.
    m_scannerThreadId.store(0);
    AgentConsole& console = AgentConsole::Instance();
    const std::string reason = PartWork::ScannerEndReason();
    const std::string name = kAgents[m_scanner].part;
    const std::string key = MENDWELL_PRODUCT_KEY + std::string(kAgents[m_scanner].key);
    // The watch is armed before PartWork is asked, as for the scheduler, so a value set in between
    // still wakes Supervise.
    if (!m_scannerWatch.OpenOnce(key) || !m_scannerWatch.Arm()) {
        console.Line(name + ": ended (" + reason + "); its key cannot be watched, so it "
                     "starts again only with the agent");
        SetState(m_scanner, AgentStatus::State::kWaiting, "ended: " + reason,
                 "the agent's next start");
        return;
    }
    m_scannerWaiting = true;
    std::string work;
    // Same guard as for the scheduler: a scan that ended within kQuickEndMs is not repeated until
    // its key changes.
    const bool quick = GetTickCount64() - m_scannerStartTick < kQuickEndMs;
    if (PartWork::Scanner(work) && !quick) {
        console.Line(name + ": ended (" + reason + ")");
        StartScanner(work);
        return;
    }
    console.Line(name + ": ended (" + reason + "); starts again when " + kScannerWork);
    SetState(m_scanner, AgentStatus::State::kWaiting, "ended: " + reason, kScannerWork);
}

void AgentHost::ScannerKeyChanged() {
    if (!m_scannerWatch.Arm()) {
        // With no thread and no watch, the scanner has no further place in the wait list, and only
        // a new start of the agent brings it back.
        m_scannerWaiting = false;
        return;
    }
    std::string work;
    // A successful start clears m_scannerWaiting, and the next pass of Supervise waits on the new
    // thread instead of the key.
    if (PartWork::Scanner(work)) StartScanner(work);
}

}  // namespace agent
