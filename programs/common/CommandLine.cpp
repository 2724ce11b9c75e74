#include "programs/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "programs/ExitCode.h"

namespace programs {

std::vector<std::string> CommandLine::Arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i] ? argv[i] : "";
        arguments.push_back(argument == "/?" ? "--help" : argument);
    }
    return arguments;
}

int CommandLine::Parse(CLI::App& app, std::vector<std::string> arguments, const char* program) {
    std::reverse(arguments.begin(), arguments.end());
    try {
        app.parse(arguments);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help, std::cout, std::cerr);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help, std::cout, std::cerr);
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

}  // namespace programs
