#pragma once

#include <windows.h>

#include "mendwell/UniqueHandle.h"

namespace agent {

// The one agent per user session, and how other processes reach it. Both objects live in the
// session's own namespace ("Local\"):
//   - the mutex "Local\Tarvel.Mendwell.Agent", owned by the running agent's main thread for
//     its whole life (released when it ends, abandoned when it is killed);
//   - the manual-reset event "Local\Tarvel.Mendwell.Agent.Stop", made by the running agent;
//     setting it asks the agent to stop.
// A process that only holds a handle to the mutex (--status, --stop) does not make an agent
// run: whether one runs is whether the mutex is owned, never whether it exists.
class AgentInstance {
public:
    static constexpr const char* kMutexName = "Local\\Tarvel.Mendwell.Agent";
    static constexpr const char* kStopEventName = "Local\\Tarvel.Mendwell.Agent.Stop";

    enum class Claim { Claimed, AlreadyRunning, Failed };

    AgentInstance() = default;
    AgentInstance(const AgentInstance&) = delete;
    AgentInstance& operator=(const AgentInstance&) = delete;
    // Gives the mutex back (if claimed) and closes both handles.
    ~AgentInstance();

    // Claims the session's agent mutex for this process and makes (and clears) the stop
    // event. AlreadyRunning when another process owns the mutex; Failed when either object
    // cannot be made. Nothing is held after a result other than Claimed. Main thread only: the
    // mutex belongs to the claiming thread.
    Claim Acquire();

    // The stop event: signalled when another process (or this one) asks the agent to stop.
    // Null before a successful Acquire.
    HANDLE StopEvent() const { return m_stopEvent.get(); }

    // Whether an agent owns the session's mutex now.
    static bool IsRunning();

    enum class StopResult { Stopped, NotRunning, TimedOut, Failed };
    // Asks the running agent to stop (its stop event) and waits at most `timeoutMs` for it to
    // end (its mutex released or abandoned).
    static StopResult RequestStop(DWORD timeoutMs);

private:
    mendwell::UniqueHandle m_mutex;
    mendwell::UniqueHandle m_stopEvent;
    bool m_owned = false;
};

}  // namespace agent
