/*
 * Reads back what an installer has left on the machine, so that tests can compare it with what
 * they expect, and runs the programs that change it. Registry reads go through one helper that
 * opens a key in the view the caller names and yields an empty handle on failure, so a missing key
 * or value comes out as false, an empty string or an empty collection instead of an error. No
 * results are kept between calls, so each call sees the machine as it is at that moment. Only the
 * deletion of a classes tree and the programs that are run change anything.
 */
#include "InstalledState.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <fstream>
#include <sstream>

#include "AgentProcess.h"
#include "ComRegistrationState.h"
#include "registry/RegistryAccess.h"

namespace installtest {

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mendwell";
const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kClassKey[] = "CLSID\\{8C919F88-E1EF-4A52-829E-BB7A94BBA534}";
const char kProgIdKey[] = "TEMPORA.Scheduler_ComObject.1";
const char kTypeLibKey[] = "TypeLib\\{F7D7CD58-6F3C-4CBA-AF96-F2DDE60BB1EC}";
const char kCategoryKey[] = "Component Categories\\{C5EFA58B-3091-4A02-B589-4199B29BFE00}";

namespace {

// The bitness of the test program itself, from its pointer size; "own" and "other" below are
// relative to it.
const bool kX64 = sizeof(void*) == 8;
const char kEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::string Environment(const char* name) {
    char value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
    // The call returns 0 for a missing variable and the needed size, MAX_PATH or more, for one
    // that does not fit; both become an empty string.
    return length && length < MAX_PATH ? value : "";
}

std::string Lower(std::string text) {
    CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

}  // namespace

REGSAM OwnView() { return kX64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }
REGSAM OtherView() { return kX64 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }
const char* OwnSysKind() { return kX64 ? "win64" : "win32"; }
const char* OtherSysKind() { return kX64 ? "win32" : "win64"; }
const char* OtherArch() { return kX64 ? "x86" : "x64"; }

std::string DefaultDir(bool own) {
    // True when the wanted architecture is x64. In a 32-bit test kX64 is false, so own = false
    // gives false == false, which is true: the other architecture is x64 and ProgramW6432 is used.
    const bool x64 = own == kX64;
    return Environment(x64 ? "ProgramW6432" : "ProgramFiles(x86)") + "\\Tarvel\\Mendwell";
}

std::string StartMenuFolder(bool own) {
    char programs[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs);
    return std::string(programs) + "\\Mendwell (" + ((own == kX64) ? "x64" : "x86") + ")";
}

// True for folders as well as files, since any attributes will do.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

int RunToEnd(const std::string& commandLine, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    return comtest::RunChildProcess(commandLine, nullptr);
}

namespace {

// The key opened for reading in `view`; empty when it cannot be opened.
mendwell::registry::UniqueKey Open(HKEY root, const std::string& path, REGSAM view) {
    mendwell::registry::UniqueKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS)
        key.reset();
    return key;
}

}  // namespace

bool KeyExists(HKEY root, const std::string& path, REGSAM view) {
    return Open(root, path, view).valid();
}

bool ValueExists(HKEY root, const std::string& path, const char* name, REGSAM view) {
    const mendwell::registry::UniqueKey key = Open(root, path, view);
    // With no buffers passed, the query tells only whether the value is there, whatever its type
    // or size. A null `name` means the key's default value.
    return key && RegQueryValueExA(key.get(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string Text(HKEY root, const std::string& path, const char* name, REGSAM view) {
    char value[4096] = {};
    // Holds back the last zeroed byte, so data stored without a terminator still ends. A value
    // longer than 4095 bytes fails the query and reads as empty.
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    const mendwell::registry::UniqueKey key = Open(root, path, view);
    if (!key) return "";
    const LONG rc =
        RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    return rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) ? value : "";
}

// View 0 is enough here, because the SYSTEM branch is shared by both registry views.
std::string MachinePath() { return Text(HKEY_LOCAL_MACHINE, kEnvironmentKey, "Path", 0); }

bool OnMachinePath(const std::string& dir) {
    // The semicolons around both sides make only whole entries match, the first and last included:
    // "C:\A" is found in "C:\B;C:\A" but not in "C:\A\bin". The comparison is textual, so an entry
    // with a trailing backslash or an unexpanded variable does not match the plain folder.
    return Lower(";" + MachinePath() + ";").find(Lower(";" + dir + ";")) != std::string::npos;
}

InstallEntry ReadInstallEntry(REGSAM view) {
    InstallEntry entry;
    entry.displayName = Text(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName", view);
    entry.publisher = Text(HKEY_LOCAL_MACHINE, kUninstallKey, "Publisher", view);
    entry.installLocation = Text(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation", view);
    entry.uninstallString = Text(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString", view);
    entry.quietUninstallString = Text(HKEY_LOCAL_MACHINE, kUninstallKey, "QuietUninstallString", view);
    entry.helpLink = Text(HKEY_LOCAL_MACHINE, kUninstallKey, "HelpLink", view);
    entry.urlInfoAbout = Text(HKEY_LOCAL_MACHINE, kUninstallKey, "URLInfoAbout", view);
    if (const mendwell::registry::UniqueKey key = Open(HKEY_LOCAL_MACHINE, kUninstallKey, view)) {
        DWORD size = sizeof entry.estimatedSize;
        // A missing value leaves the field at its initial 0.
        RegQueryValueExA(key.get(), "EstimatedSize", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&entry.estimatedSize), &size);
    }
    return entry;
}

namespace {

// Adds the values of `key` first, then descends into its subkeys, extending `prefix` at each
// level. A default REG_SZ value "x" directly below prefix "P" becomes "P\" -> "1:x", the 1 being
// the number of REG_SZ.
void ReadTree(HKEY key, const std::string& prefix, std::map<std::string, std::string>& tree) {
    for (DWORD i = 0;; ++i) {
        char name[256] = {};
        // Both sizes are set anew in each round, because the call overwrites them with the lengths
        // it found.
        DWORD nameSize = sizeof name;
        BYTE data[2048] = {};
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
            break;
        // Strings end at their first zero, so a stored terminator makes no difference when two
        // trees are compared; other types keep their exact bytes, zeros included.
        std::string text = type == REG_SZ || type == REG_EXPAND_SZ
                               ? std::string(reinterpret_cast<char*>(data))
                               : std::string(reinterpret_cast<char*>(data), dataSize);
        tree[prefix + "\\" + name] = std::to_string(type) + ":" + text;
    }
    for (DWORD i = 0;; ++i) {
        char name[256] = {};
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // Records the subkey even when it holds no values. If it has a default value, the
        // recursion below writes to this same map key and replaces "key" with that value, so this
        // entry must come first.
        tree[prefix + "\\" + name + "\\"] = "key";
        if (const mendwell::registry::UniqueKey child = Open(key, name, 0))
            ReadTree(child.get(), prefix + "\\" + name, tree);
    }
}

}  // namespace

std::map<std::string, std::string> ClassesTree(const std::string& path, REGSAM view) {
    std::map<std::string, std::string> tree;
    if (const mendwell::registry::UniqueKey key = Open(HKEY_CLASSES_ROOT, path, view))
        ReadTree(key.get(), path, tree);
    return tree;
}

void DeleteClassesTree(const std::string& path, REGSAM view) {
    {
        mendwell::registry::UniqueKey key;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS | view, key.put()) !=
            ERROR_SUCCESS)
            return;
        // With a null subkey this removes the values and subkeys but not the opened key, which is
        // left for the call below.
        RegDeleteTreeA(key.get(), nullptr);
    }
    RegDeleteKeyExA(HKEY_CLASSES_ROOT, path.c_str(), view, 0);
}

std::vector<std::string> MsiProductVersions(REGSAM view) {
    std::vector<std::string> versions;
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    const mendwell::registry::UniqueKey key = Open(HKEY_LOCAL_MACHINE, uninstall, view);
    if (!key) return versions;
    for (DWORD i = 0;; ++i) {
        char name[256] = {};
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key.get(), i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const std::string entry = uninstall + "\\" + name;
        // Windows Installer names its entries by product code in braces, so the setup program's
        // own entry, "Mendwell", is passed over. Searching backwards from position 0 can match
        // only at the start of the name.
        if (name[0] == '{' &&
            Text(HKEY_LOCAL_MACHINE, entry, "DisplayName", view).rfind("Mendwell ", 0) == 0) {
            versions.push_back(Text(HKEY_LOCAL_MACHINE, entry, "DisplayVersion", view));
        }
    }
    return versions;
}

void ExpectClassWorksThroughCom(const std::string& dir, testsupport::Caller caller) {
    const testsupport::CallerTrace trace(caller);
    agenttest::AgentProcess agent("com-check", "--background", 0, dir + "\\mendwell-agent.exe");
    // An expectation rather than an assertion, so the agent is still asked to stop when the line
    // does not appear in time.
    EXPECT_TRUE(agent.WaitForLine("scheduler: started (executive type 2)", 60000))
        << agent.Output() << agent.Errors();
    // A second process of the same program asks the first to stop; the first must then end by
    // itself with exit code 0.
    EXPECT_EQ(0, RunToEnd(Quoted(dir + "\\mendwell-agent.exe") + " --stop"));
    EXPECT_EQ(0u, agent.WaitForExit(10000));
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace installtest
