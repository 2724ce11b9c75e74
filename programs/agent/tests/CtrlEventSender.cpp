// A console of its own for the Ctrl+C test: the test starts this helper with a new console,
// and the helper starts mendwell-agent.exe in it, in a new process group, with its output in
// the file given; once the agent's verdict line is there it sends the group the console event
// and waits for the agent to end. Its exit code is the agent's, or 200 + the step that failed.
//
//   agent_ctrl_sender <agent.exe> <output file> c|break
#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "mendwell/UniqueHandle.h"

namespace {

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 201;
    const std::string out = argv[2];
    const DWORD event = std::strcmp(argv[3], "break") ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
    // A console made by this process itself: the one Wine hands a process started with a new
    // console refuses control events.
    FreeConsole();
    if (!AllocConsole()) return 208;
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    mendwell::UniqueFile file(CreateFileA(out.c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 202;
    std::string command = std::string("\"") + argv[1] + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = file.get();
    startup.hStdError = file.get();
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                        nullptr, nullptr, &startup, &process))
        return 203;
    mendwell::UniqueHandle agent(process.hProcess);
    CloseHandle(process.hThread);
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (ReadWholeFile(out).find("verdict: ") == std::string::npos) {
        if (GetTickCount64() > deadline || WaitForSingleObject(agent.get(), 20) == WAIT_OBJECT_0) {
            TerminateProcess(agent.get(), 1);
            return 204;
        }
    }
    Sleep(200);  // the monitor's window comes just after its verdict
    SetConsoleCtrlHandler(nullptr, TRUE);  // this helper ignores Ctrl+C itself
    if (!GenerateConsoleCtrlEvent(event, process.dwProcessId) &&
        !GenerateConsoleCtrlEvent(event, 0)) {
        const DWORD error = GetLastError();
        std::ofstream(out + ".error") << "GenerateConsoleCtrlEvent: error " << error
                                      << ", console window " << GetConsoleWindow() << "\n";
        TerminateProcess(agent.get(), 1);
        return 205;
    }
    if (WaitForSingleObject(agent.get(), 15000) != WAIT_OBJECT_0) {
        TerminateProcess(agent.get(), 1);
        return 206;
    }
    DWORD code = 207;
    GetExitCodeProcess(agent.get(), &code);
    return static_cast<int>(code);
}
