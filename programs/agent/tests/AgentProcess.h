#pragma once

#include <windows.h>

#include <string>

#include "RealMonitorFile.h"
#include "testsupport/Caller.h"
#include "testsupport/ChildProcess.h"

namespace agenttest {

using monitortest::RealMonitorFile;

// bin\ with a trailing backslash: where the test and mendwell-agent.exe are.
std::string BinDir();

// One mendwell-agent.exe run as a child process, against the test case's own HKEY_CURRENT_USER
// (MENDWELL_HKCU_OVERRIDE) and %LOCALAPPDATA% (LocalAppDataPath), started in the test case's
// temporary directory, with its standard input
// on NUL and its output and error in files of that directory (so no pipe of the test can be
// held open by anything it leaves behind). `creationFlags` go to CreateProcess (for example
// CREATE_NEW_PROCESS_GROUP). A process still running when the object goes is killed. A start
// that fails fails the test case.
class AgentProcess {
public:
    // `program`: the full path of the agent to run; empty for bin\mendwell-agent.exe.
    AgentProcess(const std::string& name, const std::string& arguments, DWORD creationFlags = 0,
                 const std::string& program = std::string(), testsupport::Caller caller = {});
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    bool Started() const { return m_child.Started(); }
    DWORD Id() const { return m_child.Id(); }
    HANDLE Handle() const { return m_child.Handle(); }

    // Waits at most `ms` for a line of standard output that contains `text`; false (with the
    // output so far in the failure message of the caller) when none came or the process ended
    // without it.
    bool WaitForLine(const std::string& text, DWORD ms) const;
    std::string Output() const { return m_child.Output(); }
    std::string Errors() const { return m_child.Errors(); }
    // The exit code, or STILL_ACTIVE when it has not ended within `ms`.
    DWORD WaitForExit(DWORD ms) const { return m_child.WaitForExit(ms); }
    void Kill(UINT exitCode) { m_child.Kill(exitCode); }

private:
    testsupport::ChildProcess m_child;
};

// Runs mendwell-agent.exe with `arguments` to its end (60 s at most) and gives its exit code,
// its output in *out (may be null).
int RunAgentCommand(const std::string& name, const std::string& arguments, std::string* out,
                    testsupport::Caller caller = {});

// Points the event-log location of the case's own HKEY_CURRENT_USER at EventLogPath(), so
// that the Remedian stand-in keeps the hand-overs' records there.
void UseOwnEventLog(testsupport::Caller caller = {});
// The case's own %LOCALAPPDATA% (made at the first start), without a trailing backslash, and the
// agent's data folder below it, with one.
std::string LocalAppDataPath();
std::string DataFolderPath();
// "EventLog.dat" in the case's temporary directory.
std::string EventLogPath();

}  // namespace agenttest
