#include "ProgramRun.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "mendwell/UniqueHandle.h"
#include "testsupport/IsolatedMachineState.h"

namespace programtest {

namespace {

std::string BinDir() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

// One argument as CommandLineToArgv and the C runtime read it back.
std::string Quote(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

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

std::string WithLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace

std::string CommandText(const std::string& program, const std::vector<std::string>& arguments) {
    std::string command = Quote(BinDir() + program);
    for (const std::string& argument : arguments) command += " " + Quote(argument);
    return command;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    return RunCommandLine(CommandText(program, arguments));
}

ProgramResult RunCommandLine(const std::string& commandLine) {
    ProgramResult result;
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    const std::string outPath = dir + "child-stdout.txt";
    const std::string errPath = dir + "child-stderr.txt";
    {
        mendwell::UniqueFile in = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
        mendwell::UniqueFile out = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
        mendwell::UniqueFile err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
        if (!in || !out || !err) {
            ADD_FAILURE() << "cannot make the child's standard handles (error " << GetLastError()
                          << ")";
            return result;
        }
        SetEnvironmentVariableA("MENDWELL_HKCU_OVERRIDE",
                                testsupport::IsolatedMachineState::ScratchPath().c_str());
        std::string command = commandLine;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in.get();
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
        PROCESS_INFORMATION process = {};
        const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0,
                                            nullptr, dir.c_str(), &startup, &process);
        const DWORD startError = GetLastError();
        SetEnvironmentVariableA("MENDWELL_HKCU_OVERRIDE", nullptr);
        if (!started) {
            ADD_FAILURE() << "cannot run " << command << " (error " << startError << ")";
            return result;
        }
        mendwell::UniqueHandle processHandle(process.hProcess);
        mendwell::UniqueHandle threadHandle(process.hThread);
        if (WaitForSingleObject(processHandle.get(), 60000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << command << " did not end";
            TerminateProcess(processHandle.get(), 1);
            WaitForSingleObject(processHandle.get(), 5000);
            return result;
        }
        DWORD exitCode = 0;
        GetExitCodeProcess(processHandle.get(), &exitCode);
        result.exitCode = static_cast<int>(exitCode);
    }
    result.rawOut = ReadWholeFile(outPath);
    result.out = WithLf(result.rawOut);
    result.err = WithLf(ReadWholeFile(errPath));
    return result;
}

}  // namespace programtest
