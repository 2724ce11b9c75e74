#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "AgentStatus.h"
#include "Executive.h"
#include "KeyWatch.h"
#include "afx/CSemaphore.h"
#include "afx/CSingleLock.h"
#include "mendwell/ComPtr.h"
#include "mendwell/UniqueHandle.h"

class ShutdownChk;
struct RemedianHandOver;

namespace agent {

class SessionWindow;

// The agent host: runs the product's agents in the user's session until it is asked to stop.
// They are the entries of its table kAgents (AgentTable.h, which the build writes from the
// product's table of parts), started in the table's order, each by the code of its driver
// (AgentEntry.h), one agent per driver:
//
//   - the scheduler executive (driver kExecutive), reached through COM only (the entry's
//     ProgID, "TEMPORA.Scheduler_ComObject.1", CoCreateInstance, Start with a CSingleLock of
//     the host's own on a one-unit semaphore), stopped and released at the end so that the
//     engine's registry write-back completes;
//   - the frozen-application scanner (kScanner), constructed on a thread of its own, which
//     runs as long as "Scan Interval" says; at the end its thread is left to the process's
//     end, since it holds nothing that must be written;
//   - when the engine or the scanner ends by itself (its interval missing or unusable), the
//     agent says so and watches the entry's key (change notification): the part starts again
//     as soon as it has work (its interval usable; for the scheduler also an event in the
//     schedule). The engine's end is seen when it gives back the unit of the host's lock;
//   - the shutdown monitor (kMonitor, ShutdownChk::ScanShutdown). Its verdict on the earlier
//     run is printed once judged; an improper one hands "Problem" below
//     HKCU\Software\Tarvel\Mendwell\Alarms\Shutdown to Remedian (priority 1, no notifier), if
//     that value exists. At the end the monitor's window is sent WM_CLOSE, unless Windows is
//     ending, so that the next run's verdict says "ended on purpose".
//
// A stop comes from Ctrl+C, Ctrl+Break or the console's closing (the console handler), from
// the end of the user's session (SessionWindow), or from another process (the stop event,
// mendwell-agent --stop). Each event worth seeing is one line on standard output
// (AgentConsole), hand-overs included when the Remedian in use reports them
// (RemedianSetObserver): the stand-in does.
//
// Before the agents start: the current directory becomes the user's data folder
// (%LOCALAPPDATA%\Tarvel\Mendwell), where DebugLog.txt is written; at a user's first start the
// documented defaults are written where values are absent; and every setting that cannot be
// used is named on a line of its own. Each part's state is published for --status
// (AgentStatus).
//
// One object per process, made and run on the main thread.
class AgentHost {
public:
    // Exit codes of Run.
    static constexpr int kExitStopped = 0;
    static constexpr int kExitAlreadyRunning = 3;
    static constexpr int kExitFailed = 4;

    AgentHost();
    AgentHost(const AgentHost&) = delete;
    AgentHost& operator=(const AgentHost&) = delete;
    ~AgentHost();

    // Runs until a stop; returns an exit code above.
    int Run();

private:
    enum class StopReason : int { Request = 0, CtrlC, CtrlBreak, ConsoleClosed, SessionEnd };

    static BOOL WINAPI ConsoleHandler(DWORD event);
    static DWORD WINAPI ScannerThread(void* self);
    static void ReportHandOver(const RemedianHandOver* handOver, void* context);

    void ObserveHandOvers(bool on);
    // Before the agents: the data folder as the current directory, the first start's
    // defaults, the settings check.
    void UseDataFolder();
    void WriteFirstStartDefaults();
    void CheckSettings();
    // `why` is empty at the agent's start, else what made the part start again.
    void StartScheduler(const std::string& why);
    void StopScheduler();
    void StartScanner(const std::string& why);
    void StartMonitor();
    // Until the stop event: restarts the engine and the scanner when they end and work comes.
    void Supervise();
    void SchedulerEnded();
    void ScannerEnded();
    // A change below a waiting part's key: starts it when it has work now.
    void SchedulerKeyChanged();
    void ScannerKeyChanged();
    // Prints the verdict once the monitor has judged, and hands an improper one over.
    void ReportVerdict();
    void CloseMonitor();
    const char* SourceOf(unsigned long threadId) const;
    // The state of the table's agent `agent` for --status.
    void SetState(int agent, AgentStatus::State state, const std::string& reason,
                  const std::string& waitingFor = std::string(), bool countStart = false);

    // The table's index of the agent each driver runs; -1 while the table has none.
    int m_scheduler = -1;
    int m_scanner = -1;
    int m_monitorAgent = -1;

    HANDLE m_stopEvent = nullptr;  // the instance's; not owned
    AgentStatus m_status;
    std::atomic<int> m_reason{static_cast<int>(StopReason::Request)};
    mendwell::UniqueHandle m_done;  // set once the stop is complete (for the console handler)
    SessionWindow* m_session = nullptr;  // not owned; lives for the whole of Run

    DWORD m_mainThreadId;
    std::atomic<DWORD> m_scannerThreadId{0};
    mendwell::UniqueHandle m_scannerThread;  // left running at the end, closed with the host
    bool m_scannerWaiting = false;           // ended; m_scannerWatch armed
    ULONGLONG m_scannerStartTick = 0;
    KeyWatch m_scannerWatch;
    ShutdownChk* m_monitor = nullptr;       // never deleted: its thread uses it to the end

    CSemaphore m_semaphore;
    CSingleLock m_lock;                      // the host's lock given to Start
    mendwell::ComPtr<IExecutive> m_executive;  // after the lock: released first
    bool m_schedulerWaiting = false;             // ended; m_schedulerWatch armed
    ULONGLONG m_schedulerStartTick = 0;
    KeyWatch m_schedulerWatch;
};

}  // namespace agent
