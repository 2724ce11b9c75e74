#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "AgentTable.h"
#include "mendwell/UniqueHandle.h"

namespace agent {

// What the running agent says about its parts, for mendwell-agent --status in another process
// of the same session. The agent publishes a small block of shared memory, the file mapping
// "Local\Tarvel.Mendwell.Agent.Status", and changes it under the mutex
// "Local\Tarvel.Mendwell.Agent.StatusLock"; a reader copies it under the same mutex. The block
// goes with the agent's process (a killed agent's too, once no reader holds it), and a
// reader trusts it only while the agent's instance mutex is owned (AgentInstance::IsRunning).
class AgentStatus {
public:
    static constexpr const char* kMappingName = "Local\\Tarvel.Mendwell.Agent.Status";
    static constexpr const char* kLockName = "Local\\Tarvel.Mendwell.Agent.StatusLock";

    // A part is an agent, named by its index in the host's table of agents (kAgents).
    enum class Part : int {};
    static constexpr int kParts = kAgentCount;
    static constexpr Part PartOf(int agent) { return static_cast<Part>(agent); }
    static const char* PartName(Part part);  // its entry's name: "scheduler", "scanner", ...

    enum class State : std::int32_t {
        kNotStarted = 0,  // could not be started; reason says why; it is not tried again
        kRunning,         // runs; reason says what started it
        kWaiting,         // has ended (reason says why) and starts again when waitingFor comes
        kStopped,         // stopped with the agent
    };
    static const char* StateName(State state);  // "not started", "running", "waiting", "stopped"

    struct PartStatus {
        State state = State::kNotStarted;
        std::int32_t starts = 0;   // how often it was started in this agent's life
        __time64_t since = 0;      // when it entered its state
        std::string reason;
        std::string waitingFor;    // kWaiting: what starts it again
    };
    struct Snapshot {
        DWORD process = 0;
        __time64_t started = 0;
        PartStatus parts[kParts];
    };

    AgentStatus() = default;
    AgentStatus(const AgentStatus&) = delete;
    AgentStatus& operator=(const AgentStatus&) = delete;
    ~AgentStatus();

    // Makes the block for this process (every part "not started"). false when the mapping or
    // its lock cannot be made; Set then does nothing, and --status says the parts are unknown.
    // The agent's main thread, once, after the instance is claimed.
    bool Publish();

    // Puts `part` into `state`; `countStart` adds one to its starts. Any thread.
    void Set(Part part, State state, const std::string& reason,
             const std::string& waitingFor = std::string(), bool countStart = false) noexcept;

    // Copies the running agent's block. false when there is none (no agent, or one that
    // could not publish it).
    static bool Read(Snapshot& snapshot);

private:
    struct Block;
    struct ViewTraits {
        static Block* Invalid() noexcept { return nullptr; }
        static void Close(Block* view) noexcept { ::UnmapViewOfFile(view); }
    };

    mendwell::UniqueHandle m_lock;
    mendwell::UniqueHandle m_mapping;
    mendwell::UniqueOwner<Block*, ViewTraits> m_view;  // after the mapping: unmapped first
};

}  // namespace agent
