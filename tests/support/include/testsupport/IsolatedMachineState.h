#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

// Gives the running test case a private HKEY_CURRENT_USER and a private temporary directory.
//
// Begin() creates a fresh scratch key (below the real HKEY_CURRENT_USER), redirects the
// process's HKEY_CURRENT_USER onto it (mendwell::ScratchUserHive), creates an empty temporary
// directory and makes it the current directory. End() undoes all of that and deletes both, so
// that tests may run in parallel (ctest -j) and leave nothing behind. The test main installs
// one of these around every test case; tests only read TempDir().
class IsolatedMachineState {
public:
    static void Begin(const char* testName);
    static void End();

    // The test case's own directory, with a trailing backslash. Empty outside a test case.
    static const std::string& TempDir();
    // The real key that currently stands in for HKEY_CURRENT_USER; null outside a test case.
    static HKEY ScratchKey();
    // The scratch key's path below the real HKEY_CURRENT_USER, for child processes that are
    // to use the same stand-in; empty outside a test case.
    static const std::string& ScratchPath();
};

}  // namespace testsupport
