#pragma once

#include <mutex>
#include <string>

namespace agent {

// The agent's one line per event on standard output: "hh:mm:ss text", local time, flushed at
// once so that a console or a pipe shows each line as it happens. Lines from several threads
// (the main thread, the scanner's, the scheduler's worker through the hand-over observer, the
// console handler's) never interleave. Never throws.
class AgentConsole {
public:
    static AgentConsole& Instance();

    void Line(const std::string& text) noexcept;
    // A line on standard error, without a time (usage and start-up errors).
    void Error(const std::string& text) noexcept;

private:
    AgentConsole() = default;
    std::mutex m_lock;
};

}  // namespace agent
