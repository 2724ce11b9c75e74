/*
 * Starts a program as a child process and gathers its exit code and both output streams for a test
 * to check. RunProgram builds the command line through CommandText and passes it to
 * RunCommandLine, which starts the child, waits and reads. The two output files have fixed names,
 * so runs that share a directory must follow each other and not overlap.
 */
#include "ProgramRun.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "testsupport/ChildProcess.h"
#include "testsupport/IsolatedMachineState.h"

namespace programtest {

namespace {

// One argument as CommandLineToArgv and the C runtime read it back.
std::string Quote(const std::string& argument) {
    // An empty argument needs quotes too, or it would vanish from the command line.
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
        // Backslashes are escapes just in front of a quote: one backslash and a quote become three
        // backslashes and the quote.
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // The closing quote comes next, so a trailing run is doubled to keep that quote from being
    // escaped.
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

std::string WithLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops the CR of a CR LF pair; a CR on its own stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace

std::string CommandText(const std::string& program, const std::vector<std::string>& arguments) {
    std::string command = Quote(testsupport::ProgramDir() + program);
    for (const std::string& argument : arguments) command += " " + Quote(argument);
    return command;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    return RunCommandLine(CommandText(program, arguments));
}

ProgramResult RunCommandLine(const std::string& commandLine, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    ProgramResult result;
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    testsupport::ChildProcess::Options options;
    options.directory = dir;
    options.variableName = "MENDWELL_HKCU_OVERRIDE";
    options.variableValue = testsupport::IsolatedMachineState::ScratchPath();
    testsupport::ChildProcess child(commandLine, dir + "child-stdout.txt",
                                    dir + "child-stderr.txt", options);
    if (!child.Started()) {
        ADD_FAILURE() << child.StartError();
        return result;
    }
    const DWORD exitCode = child.WaitForExit(60000);
    if (exitCode == STILL_ACTIVE) {
        ADD_FAILURE() << commandLine << " did not end";
        child.Kill(1);
        return result;
    }
    // Set after the child has ended; the early returns leave -1.
    result.exitCode = static_cast<int>(exitCode);
    result.rawOut = child.Output();
    result.out = WithLf(result.rawOut);
    result.err = WithLf(child.Errors());
    return result;
}

}  // namespace programtest
