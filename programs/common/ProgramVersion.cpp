/*
 * Builds a program's version line from its name, the product version in its own executable's
 * resource and the architecture it was compiled for. The line is offered either as a CLI11 flag
 * or, through Answered, by a direct check of the raw arguments that needs no parser.
 */
#include "programs/ProgramVersion.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <CLI/CLI.hpp>

namespace programs {

namespace {

#if defined(_WIN64)
const char kArchitecture[] = "x64";
#else
const char kArchitecture[] = "x86";
#endif

// "1.0.0" from the fixed file information of this program's version resource; "unknown"
// when it has none.
std::string ResourceVersion() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut off.
    if (length == 0 || length >= MAX_PATH) return "unknown";
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) return "unknown";
    std::vector<char> block(size);
    // Will point into block, so it is valid only as long as block is.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!GetFileVersionInfoA(path, 0, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        !fixed || fixedSize < sizeof(VS_FIXEDFILEINFO)) {
        return "unknown";
    }
    std::string version = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                          std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                          std::to_string(HIWORD(fixed->dwProductVersionLS));
    if (LOWORD(fixed->dwProductVersionLS) != 0) {
        version += "." + std::to_string(LOWORD(fixed->dwProductVersionLS));
    }
    return version;
}

}  // namespace

std::string ProgramVersion::Text(const char* program) {
    return std::string(program) + " " + ResourceVersion() + " (" + kArchitecture + ")";
}

void ProgramVersion::AddTo(CLI::App& app, const char* program) {
    app.set_version_flag("--version", Text(program), "print the program's version and exit");
}

bool ProgramVersion::Answered(int argc, char** argv, const char* program) {
    // The request counts only as the sole argument; otherwise nothing is printed and the caller
    // carries on.
    if (argc != 2 || !argv[1] ||
        (std::strcmp(argv[1], "--version") != 0 && std::strcmp(argv[1], "/version") != 0)) {
        return false;
    }
    std::printf("%s\n", Text(program).c_str());
    return true;
}

}  // namespace programs
