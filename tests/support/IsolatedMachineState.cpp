/*
 * Gives each test a scratch registry key and an empty temporary directory as its current
 * directory. Begin sets up the hive, then the directory; End returns to the former directory,
 * deletes the tree and drops the hive. The state is held in globals, so one process can isolate
 * only one test at a time. If the hive or the directory cannot be made, Fail ends the process with
 * code 3.
 */
#include "testsupport/IsolatedMachineState.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "mendwell/ScratchUserHive.h"

namespace testsupport {
namespace {

const char kScratchRoot[] = "Software\\MendwellTests";

// The shared parent key stays: deleting it while a test in another process is creating its
// own scratch key below it can leave that process holding a key already deleted.
std::optional<mendwell::ScratchUserHive> g_hive;
const std::string g_noPath;
std::string g_tempDir;
std::string g_previousDir;

[[noreturn]] void Fail(const char* what, LONG code) {
    std::fprintf(stderr, "test isolation: %s failed (error %ld)\n", what, code);
    std::fflush(stderr);
    std::exit(3);
}

// `dir` must end in a backslash, because names are appended directly. Contents go first, since
// RemoveDirectoryA removes only empty directories. Failed deletions are ignored, and a missing
// directory does no harm.
void RemoveDirectoryTree(const std::string& dir) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            std::string path = dir + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveDirectoryTree(path + "\\");
            } else {
                // DeleteFileA refuses read-only files, so the attribute is cleared first.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

}  // namespace

void IsolatedMachineState::Begin(const char* testName) {
    static unsigned s_sequence = 0;
    char unique[64];
    // The process id separates test programs running at once, the counter the tests within one:
    // the second test of process 4120 gets "4120-2".
    std::snprintf(unique, sizeof unique, "%lu-%u", GetCurrentProcessId(), ++s_sequence);

    // The hive first undoes any redirection, so the scratch key really lands below the
    // user's own hive.
    g_hive.reset();
    g_hive.emplace(kScratchRoot, unique, mendwell::ScratchUserHive::EmptyParent::Keep);
    if (!g_hive->ok()) Fail(g_hive->failedStep(), g_hive->error());

    char temp[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, temp);
    // A result of MAX_PATH or more is the size needed, and the buffer then holds no path.
    if (n == 0 || n >= MAX_PATH) Fail("GetTempPathA", static_cast<LONG>(GetLastError()));
    g_tempDir = std::string(temp) + "mendwell-" + unique + "\\";
    // A leftover directory of the same name, possible when a process id is reused, would make
    // CreateDirectoryA fail.
    RemoveDirectoryTree(g_tempDir);
    if (!CreateDirectoryA(g_tempDir.c_str(), nullptr))
        Fail("creating the temporary directory", static_cast<LONG>(GetLastError()));
    char cwd[MAX_PATH];
    g_previousDir = GetCurrentDirectoryA(MAX_PATH, cwd) ? cwd : "";
    SetCurrentDirectoryA(g_tempDir.c_str());
    (void)testName;
}

void IsolatedMachineState::End() {
    // Comes first because Windows does not remove a directory that is a process's current one.
    if (!g_previousDir.empty()) SetCurrentDirectoryA(g_previousDir.c_str());
    // An empty name must not get through: the search pattern would be a bare "*" and match the
    // current directory's contents.
    if (!g_tempDir.empty()) RemoveDirectoryTree(g_tempDir);
    g_tempDir.clear();

    if (g_hive) {
        g_hive.reset();
    } else {
        mendwell::ScopedHkcuOverride::Restore();
    }
}

const std::string& IsolatedMachineState::TempDir() { return g_tempDir; }

HKEY IsolatedMachineState::ScratchKey() { return g_hive ? g_hive->key() : nullptr; }

const std::string& IsolatedMachineState::ScratchPath() {
    return g_hive ? g_hive->path() : g_noPath;
}

}  // namespace testsupport
