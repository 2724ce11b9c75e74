#include "AgentConsole.h"

#include <windows.h>

#include <cstdio>

namespace agent {

AgentConsole& AgentConsole::Instance() {
    static AgentConsole s_console;
    return s_console;
}

void AgentConsole::Line(const std::string& text) noexcept {
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    try {
        std::lock_guard<std::mutex> hold(m_lock);
        std::fprintf(stdout, "%02u:%02u:%02u %s\n", now.wHour, now.wMinute, now.wSecond,
                     text.c_str());
        std::fflush(stdout);
    } catch (...) {
        // A lock that cannot be taken: the line is lost, the agent goes on.
    }
}

void AgentConsole::Error(const std::string& text) noexcept {
    try {
        std::lock_guard<std::mutex> hold(m_lock);
        std::fprintf(stderr, "mendwell-agent: %s\n", text.c_str());
        std::fflush(stderr);
    } catch (...) {
    }
}

}  // namespace agent
