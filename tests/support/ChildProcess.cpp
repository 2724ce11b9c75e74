/*
 * Starts a child process with its standard handles bound to files and keeps its process handle for
 * waiting and killing. The constructor does all the starting: it opens the files, sets the
 * optional variable, calls CreateProcessA and stores either the process or an error text. After a
 * failed start m_process stays empty, and WaitForExit, Kill and the destructor check for that
 * first.
 */
#include "testsupport/ChildProcess.h"

#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

// The TRUE in the security attributes lets a child inherit the handle. The sharing flags let the
// test open the file for reading while the child still writes to it.
mendwell::UniqueFile InheritableFile(const std::string& path, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    return mendwell::UniqueFile(CreateFileA(path.c_str(), access,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                            creation, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

std::string ProgramDir() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the result is
    // empty.
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

ChildProcess::ChildProcess(const std::string& commandLine, const std::string& outPath,
                           const std::string& errPath, const Options& options)
    : m_outPath(outPath), m_errPath(errPath) {
    mendwell::UniqueFile nul;
    if (!options.input) nul = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    mendwell::UniqueFile out = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    mendwell::UniqueFile err;
    if (!errPath.empty()) err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    if ((!options.input && !nul) || !out || (!errPath.empty() && !err)) {
        m_filesFailed = true;
        m_startError = "cannot make the child's standard handles (error " +
                       std::to_string(GetLastError()) + ")";
        return;
    }
    // The child gets a copy of this process's environment (CreateProcessA is passed a null block),
    // so the variable must be in place here before the start.
    if (!options.variableName.empty()) {
        SetEnvironmentVariableA(options.variableName.c_str(), options.variableValue.c_str());
    }
    // CreateProcessA takes a writable buffer, so the const argument is copied.
    std::string command = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = options.input ? options.input : nul.get();
    startup.hStdOutput = out.get();
    // Sharing one handle means sharing one file position, so errors and output follow each other
    // instead of overwriting.
    startup.hStdError = errPath.empty() ? out.get() : err.get();
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessA(
        nullptr, &command[0], nullptr, nullptr, TRUE, options.creationFlags, nullptr,
        options.directory.empty() ? nullptr : options.directory.c_str(), &startup, &process);
    // Saved before SetEnvironmentVariableA can replace the error code.
    const DWORD startError = GetLastError();
    if (!options.variableName.empty()) {
        SetEnvironmentVariableA(options.variableName.c_str(), nullptr);
    }
    if (!started) {
        m_startError =
            "cannot run " + commandLine + " (error " + std::to_string(startError) + ")";
        return;
    }
    mendwell::UniqueHandle thread(process.hThread);
    m_process.reset(process.hProcess);
    m_id = process.dwProcessId;
}

ChildProcess::~ChildProcess() {
    // A zero timeout only polls: WAIT_TIMEOUT means the child is still running.
    if (m_process && WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT) Kill(99);
}

DWORD ChildProcess::WaitForExit(DWORD ms) const {
    if (!m_process) return STILL_ACTIVE;
    if (WaitForSingleObject(m_process.get(), ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(m_process.get(), &code);
    return code;
}

void ChildProcess::Kill(UINT exitCode) {
    if (!m_process) return;
    TerminateProcess(m_process.get(), exitCode);
    // TerminateProcess only begins the termination; the wait gives the child time to be gone.
    WaitForSingleObject(m_process.get(), 10000);
}

}  // namespace testsupport
