#pragma once

#include <string>

namespace CLI {
class App;
}

namespace programs {

// What `--version` prints for every program: its name, the version of its own version
// resource (the product's version, stamped into each program at build time) and the
// architecture it was built for, e.g. "mendwell-schedule 1.0.0 (x64)".
class ProgramVersion {
public:
    static std::string Text(const char* program);

    // For a program that parses with CLI11: adds "--version" to `app`; CommandLine::Parse
    // prints Text on standard output and ends the program with 0 when it is given.
    static void AddTo(CLI::App& app, const char* program);

    // For a program that reads its arguments itself: true, after printing Text on standard
    // output, when the arguments are exactly "--version" (or "/version").
    static bool Answered(int argc, char** argv, const char* program);
};

}  // namespace programs
