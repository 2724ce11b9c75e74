#pragma once

#include <string>
#include <vector>

#include "testsupport/Caller.h"

namespace programtest {

// What one run of a program gave.
struct ProgramResult {
    int exitCode = -1;
    std::string out;     // standard output, line ends as LF
    std::string err;     // standard error, line ends as LF
    std::string rawOut;  // standard output byte for byte
};

// Runs `program` (a file name in the test program's own folder) with `arguments`, each quoted
// as the C runtime splits a command line, in the test case's temporary directory. The child
// gets the test case's HKEY_CURRENT_USER through MENDWELL_HKCU_OVERRIDE; its standard input is
// NUL and its output and error go to files of the temporary directory, so no pipe of the test
// can be held open by anything the child leaves behind. Fails the test (and gives exit code
// -1) when the program cannot be started or does not end within 60 seconds.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         testsupport::Caller caller = {});

// As RunProgram, for a whole command line (a system program such as "reg.exe import x.reg").
ProgramResult RunCommandLine(const std::string& commandLine, testsupport::Caller caller = {});

// The same command line as one text, for messages.
std::string CommandText(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace programtest
