#pragma once

#include <windows.h>

#include <string>

#include "mendwell/UniqueHandle.h"

namespace testsupport {

// The folder of this process's program file, with a trailing backslash.
std::string ProgramDir();

// The whole content of the file at `path`, byte for byte; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// One child process whose standard output and error go to files (made anew), never to pipes:
// nothing the child leaves behind can hold a pipe of the test open. Its standard input is NUL
// unless Options::input names a handle. A child still running when the object goes is killed.
// Reports failures only through Started() and StartError(); uses no test framework, so that
// helper programs link it too. One object belongs to one thread.
class ChildProcess {
public:
    struct Options {
        DWORD creationFlags = 0;  // for CreateProcess, for example CREATE_NEW_PROCESS_GROUP
        std::string directory;    // the child's current directory; empty: this process's
        HANDLE input = nullptr;   // an inheritable standard input; null: NUL
        // An environment variable set for the child alone: set just before the start and
        // removed right after it. No variable when the name is empty.
        std::string variableName;
        std::string variableValue;
    };

    // Starts `commandLine` with its output in `outPath` and its errors in `errPath`; with an
    // empty `errPath` the errors go to the output file, interleaved as the child writes them.
    ChildProcess(const std::string& commandLine, const std::string& outPath,
                 const std::string& errPath, const Options& options);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool Started() const { return static_cast<bool>(m_process); }
    // Why the start failed (what could not be done, with the error code); empty once started.
    const std::string& StartError() const { return m_startError; }
    // True when the start failed already at the output files, before any process was tried.
    bool FilesFailed() const { return m_filesFailed; }
    DWORD Id() const { return m_id; }
    HANDLE Handle() const { return m_process.get(); }

    std::string Output() const { return ReadWholeFile(m_outPath); }
    // The error file; empty when the errors go with the output.
    std::string Errors() const {
        return m_errPath.empty() ? std::string() : ReadWholeFile(m_errPath);
    }
    // The exit code, or STILL_ACTIVE when the child has not ended within `ms` (or never
    // started).
    DWORD WaitForExit(DWORD ms) const;
    // Terminates a running child with `exitCode` and waits at most 10 s for its end.
    void Kill(UINT exitCode);

private:
    std::string m_outPath;
    std::string m_errPath;
    std::string m_startError;
    bool m_filesFailed = false;
    mendwell::UniqueHandle m_process;
    DWORD m_id = 0;
};

}  // namespace testsupport
