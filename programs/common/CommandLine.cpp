/*
 * Shared front end of the command-line programs: it prepares the arguments, hands them to CLI11
 * and turns the outcome into an exit code. Parse returns -1 when the program should go on, and
 * otherwise the code to end with. Main also uses -1, but as its sign of failure, so a run function
 * must not pass Parse's -1 on as its own result.
 */
#include "programs/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "mendwell/Boundary.h"
#include "programs/ExitCode.h"

namespace programs {

std::vector<std::string> CommandLine::Arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    // Starts at 1 to leave out the program's name.
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i] ? argv[i] : "";
        arguments.push_back(argument == "/?" ? "--help" : argument);
    }
    return arguments;
}

int CommandLine::Parse(CLI::App& app, std::vector<std::string> arguments, const char* program) {
    // The programs take no positional argument before their command, so a first word that
    // names no command is a mistyped command (CLI11 alone would say a command is missing).
    const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
    // An empty first word or one that begins with '-' is left to CLI11, as is everything when the
    // program defines no commands.
    if (!arguments.empty() && !commands.empty() && !arguments[0].empty() &&
        arguments[0][0] != '-' &&
        std::none_of(commands.begin(), commands.end(),
                     [&](const CLI::App* command) { return command->check_name(arguments[0]); })) {
        Error(program, "unknown command \"" + arguments[0] + "\"");
        std::fprintf(stderr, "Run '%s --help' for the commands and options.\n", program);
        return kExitUsage;
    }
    // CLI11 takes a vector of arguments from its back, so the first argument has to be last.
    std::reverse(arguments.begin(), arguments.end());
    try {
        app.parse(arguments);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help, std::cout, std::cerr);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help, std::cout, std::cerr);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version, std::cout, std::cerr);
    } catch (const CLI::ParseError& refused) {
        Error(program, refused.what());
        std::fprintf(stderr, "Run '%s --help' for the commands and options.\n", program);
        return kExitUsage;
    }
    return -1;
}

void CommandLine::Error(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

int CommandLine::Main(const char* program, int argc, char** argv, int (*run)(int, char**)) {
    const int rc = mendwell::GuardResult<int>([&] { return run(argc, argv); }, -1);
    if (rc != -1) return rc;
    Error(program, "an unexpected failure ended the program");
    return kExitFailure;
}

}  // namespace programs
