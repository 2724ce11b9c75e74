#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "testsupport/Caller.h"

// What the installer tests read of an install: files, the machine's registry in either view,
// the machine's PATH, the Start-menu folder and the Add/Remove Programs entry; and running a
// setup or uninstall program to its end.
namespace installtest {

extern const char kUninstallKey[];  // below HKEY_LOCAL_MACHINE
extern const char kRunKey[];        // below HKEY_LOCAL_MACHINE
extern const char kClassKey[];      // below HKEY_CLASSES_ROOT, as the ones below
extern const char kProgIdKey[];
extern const char kTypeLibKey[];
extern const char kCategoryKey[];

// The registry view of this test's architecture and of the other one (KEY_WOW64_64KEY or
// KEY_WOW64_32KEY), and the type library's entry names of each ("win64", "win32").
REGSAM OwnView();
REGSAM OtherView();
const char* OwnSysKind();
const char* OtherSysKind();
const char* OtherArch();

// Where the setup of this architecture (`own`) or of the other one installs by default.
std::string DefaultDir(bool own);
// The Start-menu folder that install makes (for all users).
std::string StartMenuFolder(bool own);

bool Exists(const std::string& path);
// The whole file as text; empty when it cannot be read.
std::string ReadFile(const std::string& path);
std::string Quoted(const std::string& path);

// Runs `commandLine` with its standard handles on NUL, waits for its end (a minute at most)
// and gives its exit code; -1 with a test failure when it cannot be run or does not end.
int RunToEnd(const std::string& commandLine, testsupport::Caller caller = {});

bool KeyExists(HKEY root, const std::string& path, REGSAM view);
bool ValueExists(HKEY root, const std::string& path, const char* name, REGSAM view);
// A REG_SZ or REG_EXPAND_SZ value as stored (not expanded); empty when missing.
std::string Text(HKEY root, const std::string& path, const char* name, REGSAM view);

// The machine's PATH as stored, and whether `dir` is one of its entries (case-insensitive).
std::string MachinePath();
bool OnMachinePath(const std::string& dir);

// The Add/Remove Programs entry of one view (empty fields when missing).
struct InstallEntry {
    std::string displayName, publisher, installLocation, uninstallString, quietUninstallString,
        helpLink, urlInfoAbout;
    DWORD estimatedSize = 0;
};
InstallEntry ReadInstallEntry(REGSAM view);

// Every value below HKEY_CLASSES_ROOT\path in `view`, with the keys below it: "subkey\name"
// (the default value named "") to "type:data".
std::map<std::string, std::string> ClassesTree(const std::string& path, REGSAM view);

// Deletes HKEY_CLASSES_ROOT\path in `view` with everything below it (nothing when missing).
void DeleteClassesTree(const std::string& path, REGSAM view);

// The Add/Remove Programs entries of Windows Installer products named "Mendwell ..." in
// `view`: the version of each.
std::vector<std::string> MsiProductVersions(REGSAM view);

// The installed agent of `dir` creates the scheduler executive through COM by its ProgID, as
// any host does, and is stopped again. (In a process of its own: a COM server once loaded stays
// loaded, and would hold the install's files.)
void ExpectClassWorksThroughCom(const std::string& dir, testsupport::Caller caller = {});

// Polls `condition` every 100 ms for at most `ms`.
template <typename Condition>
bool WaitFor(Condition condition, DWORD ms) {
    const ULONGLONG deadline = GetTickCount64() + ms;
    while (!condition()) {
        if (GetTickCount64() > deadline) return false;
        Sleep(100);
    }
    return true;
}

size_t Count(const std::string& text, const std::string& part);

}  // namespace installtest
