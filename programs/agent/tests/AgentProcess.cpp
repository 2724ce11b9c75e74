/*
 * Runs the agent program as a child process inside the test case's own state and lets a test wait
 * for text in its output. InTheCasesState prepares the environment and working directory,
 * AgentCommand builds the command line, and the constructor passes both to m_child.
 * RunAgentCommand wraps this for commands that end by themselves, while UseOwnEventLog points the
 * event log's registry value at a file in the case's temporary folder.
 */
#include "AgentProcess.h"

#include <gtest/gtest.h>

#include "testsupport/IsolatedMachineState.h"

namespace agenttest {

namespace {

// The case's HKEY_CURRENT_USER and %LOCALAPPDATA% stay named in this process's environment
// after the start, so that what the test starts later by other means (an uninstaller's own
// "--stop") sees them too.
testsupport::ChildProcess::Options InTheCasesState(DWORD creationFlags) {
    // This function is evaluated as an argument of m_child's constructor, so the variables are set
    // before the child is started.
    SetEnvironmentVariableA("MENDWELL_HKCU_OVERRIDE",
                            testsupport::IsolatedMachineState::ScratchPath().c_str());
    // The result is not checked: from the second start in a case on, the folder already exists and
    // the call just fails.
    CreateDirectoryA(LocalAppDataPath().c_str(), nullptr);
    SetEnvironmentVariableA("LOCALAPPDATA", LocalAppDataPath().c_str());
    testsupport::ChildProcess::Options options;
    options.creationFlags = creationFlags;
    options.directory = testsupport::IsolatedMachineState::TempDir();
    return options;
}

std::string AgentCommand(const std::string& arguments, const std::string& program) {
    // The quotes keep a path with spaces in one piece. With no program given and "--stop" as
    // arguments, the result is the quoted path of mendwell-agent.exe followed by --stop.
    std::string command =
        "\"" + (program.empty() ? BinDir() + "mendwell-agent.exe" : program) + "\"";
    if (!arguments.empty()) command += " " + arguments;
    return command;
}

}  // namespace

std::string BinDir() { return testsupport::ProgramDir(); }

// The name becomes the .out and .err file names, so processes of one case need different names to
// keep their output apart.
AgentProcess::AgentProcess(const std::string& name, const std::string& arguments,
                           DWORD creationFlags, const std::string& program,
                           testsupport::Caller caller)
    : m_child(AgentCommand(arguments, program),
              testsupport::IsolatedMachineState::TempDir() + name + ".out",
              testsupport::IsolatedMachineState::TempDir() + name + ".err",
              InTheCasesState(creationFlags)) {
    const testsupport::CallerTrace trace(caller);
    // ADD_FAILURE records the failure but does not leave the test, so callers still check
    // Started() before relying on the process.
    if (!m_child.Started()) ADD_FAILURE() << m_child.StartError();
}

bool AgentProcess::WaitForLine(const std::string& text, DWORD ms) const {
    const ULONGLONG deadline = GetTickCount64() + ms;
    for (;;) {
        // Searches the whole output so far, so text printed before the call matches too. With ms
        // at 0 this search is still made once.
        if (Output().find(text) != std::string::npos) return true;
        if (!Started() || GetTickCount64() >= deadline) return false;
        // Also serves as the 20 ms pause between searches, cut short when the process ends.
        if (WaitForSingleObject(Handle(), 20) == WAIT_OBJECT_0) {
            // One last look, since the text may have been written between the search above and the
            // process's end.
            return Output().find(text) != std::string::npos;
        }
    }
}

int RunAgentCommand(const std::string& name, const std::string& arguments, std::string* out,
                    testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    AgentProcess run(name, arguments);
    const DWORD code = run.WaitForExit(60000);
    // Filled before the check below, with standard output first and errors after it, so one search
    // covers both.
    if (out) *out = run.Output() + run.Errors();
    // A run still active after 60 s fails the test, but its code is returned all the same.
    EXPECT_NE(STILL_ACTIVE, code) << "mendwell-agent " << arguments << " did not end";
    return static_cast<int>(code);
}

std::string LocalAppDataPath() {
    return testsupport::IsolatedMachineState::TempDir() + "LocalAppData";
}

std::string DataFolderPath() { return LocalAppDataPath() + "\\Tarvel\\Mendwell\\"; }

std::string EventLogPath() { return testsupport::IsolatedMachineState::TempDir() + "EventLog.dat"; }

void UseOwnEventLog(testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    HKEY context = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\Context_EventLog", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &context, nullptr));
    const std::string log = EventLogPath();
    const LONG rc = RegSetValueExA(context, "EventLog_Location", 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(log.c_str()),
                                   static_cast<DWORD>(log.size() + 1));
    // Closed before the check, because a failing ASSERT returns from this function at once.
    RegCloseKey(context);
    ASSERT_EQ(ERROR_SUCCESS, rc);
}

}  // namespace agenttest
