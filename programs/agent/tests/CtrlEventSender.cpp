// A console of its own for the Ctrl+C test: the test starts this helper with a new console,
// and the helper starts mendwell-agent.exe in it, in a new process group, with its output in
// the file given; once the agent's verdict line is there it sends the group the console event
// and waits for the agent to end. Its exit code is the agent's, or 200 + the step that failed.
//
//   agent_ctrl_sender <agent.exe> <output file> c|break
#include <windows.h>

#include <cstring>
#include <fstream>
#include <string>

#include "testsupport/ChildProcess.h"

int main(int argc, char** argv) {
    if (argc != 4) return 201;
    const std::string out = argv[2];
    const DWORD event = std::strcmp(argv[3], "break") ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
    // A console made by this process itself: the one Wine hands a process started with a new
    // console refuses control events.
    FreeConsole();
    if (!AllocConsole()) return 208;
    testsupport::ChildProcess::Options options;
    options.creationFlags = CREATE_NEW_PROCESS_GROUP;
    options.input = GetStdHandle(STD_INPUT_HANDLE);
    // Output and errors in the one file; a still running agent is killed when `agent` goes.
    testsupport::ChildProcess agent(std::string("\"") + argv[1] + "\"", out, std::string(),
                                    options);
    if (!agent.Started()) return agent.FilesFailed() ? 202 : 203;
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (agent.Output().find("verdict: ") == std::string::npos) {
        if (GetTickCount64() > deadline || agent.WaitForExit(20) != STILL_ACTIVE) return 204;
    }
    Sleep(200);  // the monitor's window comes just after its verdict
    SetConsoleCtrlHandler(nullptr, TRUE);  // this helper ignores Ctrl+C itself
    if (!GenerateConsoleCtrlEvent(event, agent.Id()) && !GenerateConsoleCtrlEvent(event, 0)) {
        const DWORD error = GetLastError();
        std::ofstream(out + ".error") << "GenerateConsoleCtrlEvent: error " << error
                                      << ", console window " << GetConsoleWindow() << "\n";
        return 205;
    }
    const DWORD code = agent.WaitForExit(15000);
    if (code == STILL_ACTIVE) return 206;
    return static_cast<int>(code);
}
