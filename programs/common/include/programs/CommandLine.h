#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace programs {

// The conventions both programs share on their command line.
class CommandLine {
public:
    // The arguments after the program name, with the Windows help request "/?" (anywhere)
    // turned into "--help", so that "prog /?" and "prog add /?" ask for the help they name.
    static std::vector<std::string> Arguments(int argc, char** argv);

    // Parses `arguments` into `app`. Returns -1 when the program is to go on; otherwise the
    // exit code to end with: 0 after printing the help that was asked for (on standard
    // output), kExitUsage after printing "<program>: <reason>" and a pointer to --help on
    // standard error. CLI11 takes the arguments in reverse order; this is done here.
    static int Parse(CLI::App& app, std::vector<std::string> arguments, const char* program);

    // Prints "<program>: <message>" as one line on standard error.
    static void Error(const char* program, const std::string& message);

    // A program's main: runs `run` with the command line and gives its result as the exit
    // code. Anything `run` throws (or a result of -1) ends the program with kExitFailure after
    // "<program>: an unexpected failure ended the program" on standard error.
    static int Main(const char* program, int argc, char** argv, int (*run)(int, char**));
};

}  // namespace programs
