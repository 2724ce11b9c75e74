#include "AgentProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testsupport/IsolatedMachineState.h"

namespace agenttest {

namespace {

mendwell::UniqueFile InheritableFile(const std::string& path, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    return mendwell::UniqueFile(CreateFileA(path.c_str(), access,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                            creation, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

std::string BinDir() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

AgentProcess::AgentProcess(const std::string& name, const std::string& arguments,
                           DWORD creationFlags, const std::string& program) {
    const std::string& temp = testsupport::IsolatedMachineState::TempDir();
    m_outPath = temp + name + ".out";
    m_errPath = temp + name + ".err";
    mendwell::UniqueFile in = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    mendwell::UniqueFile out = InheritableFile(m_outPath, GENERIC_WRITE, CREATE_ALWAYS);
    mendwell::UniqueFile err = InheritableFile(m_errPath, GENERIC_WRITE, CREATE_ALWAYS);
    if (!in || !out || !err) {
        ADD_FAILURE() << "cannot open the child's standard handles";
        return;
    }
    SetEnvironmentVariableA("MENDWELL_HKCU_OVERRIDE",
                            testsupport::IsolatedMachineState::ScratchPath().c_str());
    std::string command =
        "\"" + (program.empty() ? BinDir() + "mendwell-agent.exe" : program) + "\"";
    if (!arguments.empty()) command += " " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.get();
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, creationFlags, nullptr,
                        temp.c_str(), &startup, &process)) {
        ADD_FAILURE() << "cannot run " << command << " (error " << GetLastError() << ")";
        return;
    }
    CloseHandle(process.hThread);
    m_process.reset(process.hProcess);
    m_id = process.dwProcessId;
}

AgentProcess::~AgentProcess() {
    if (m_process && WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT) Kill(99);
}

bool AgentProcess::WaitForLine(const std::string& text, DWORD ms) const {
    const ULONGLONG deadline = GetTickCount64() + ms;
    for (;;) {
        if (Output().find(text) != std::string::npos) return true;
        if (!m_process || GetTickCount64() >= deadline) return false;
        if (WaitForSingleObject(m_process.get(), 20) == WAIT_OBJECT_0) {
            return Output().find(text) != std::string::npos;
        }
    }
}

std::string AgentProcess::Output() const { return ReadWholeFile(m_outPath); }
std::string AgentProcess::Errors() const { return ReadWholeFile(m_errPath); }

DWORD AgentProcess::WaitForExit(DWORD ms) const {
    if (!m_process) return STILL_ACTIVE;
    if (WaitForSingleObject(m_process.get(), ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(m_process.get(), &code);
    return code;
}

void AgentProcess::Kill(UINT exitCode) {
    if (!m_process) return;
    TerminateProcess(m_process.get(), exitCode);
    WaitForSingleObject(m_process.get(), 10000);
}

int RunAgentCommand(const std::string& name, const std::string& arguments, std::string* out) {
    AgentProcess run(name, arguments);
    const DWORD code = run.WaitForExit(60000);
    if (out) *out = run.Output() + run.Errors();
    EXPECT_NE(STILL_ACTIVE, code) << "mendwell-agent " << arguments << " did not end";
    return static_cast<int>(code);
}

std::string EventLogPath() { return testsupport::IsolatedMachineState::TempDir() + "EventLog.dat"; }

void UseOwnEventLog() {
    HKEY context = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\Context_EventLog", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &context, nullptr));
    const std::string log = EventLogPath();
    const LONG rc = RegSetValueExA(context, "EventLog_Location", 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(log.c_str()),
                                   static_cast<DWORD>(log.size() + 1));
    RegCloseKey(context);
    ASSERT_EQ(ERROR_SUCCESS, rc);
}

}  // namespace agenttest
