// The installer end to end in the test's Wine prefix: a silent install, the files and keys it
// makes, the installed agent running against a one-second event, a silent uninstall that stops
// the agent, and nothing of the installation left afterwards but the user's data. Program
// Files, HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT are the prefix's own, so this runs alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <string>
#include <vector>

#include "AgentProcess.h"
#include "ComRegistrationState.h"
#include "SchedulerKeys.h"
#include "mendwell/UniqueHandle.h"
#include "testsupport/Caller.h"
#include "testsupport/IsolatedMachineState.h"

namespace {

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mendwell";
const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kClassKey[] = "CLSID\\{8C919F88-E1EF-4A52-829E-BB7A94BBA534}";
const char kProgIdKey[] = "TEMPORA.Scheduler_ComObject.1";
const char kTypeLibKey[] = "TypeLib\\{F7D7CD58-6F3C-4CBA-AF96-F2DDE60BB1EC}";
const char kInterfaceKey[] = "Interface\\{D45CEEFA-7127-4785-A390-AF9B63B56EE5}";
const char kCategoryKey[] = "Component Categories\\{C5EFA58B-3091-4A02-B589-4199B29BFE00}";

std::string Environment(const char* name) {
    char value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
    return length && length < MAX_PATH ? value : "";
}

bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A REG_SZ value; empty when missing (with the key or not).
std::string Text(HKEY root, const std::string& path, const char* name) {
    char value[1024] = {};
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? value : "";
}

bool ValueExists(HKEY root, const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    const LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int RunToEnd(const std::string& commandLine, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    std::string command = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "cannot run " << commandLine << " (error " << GetLastError() << ")";
        return -1;
    }
    CloseHandle(process.hThread);
    mendwell::UniqueHandle handle(process.hProcess);
    if (WaitForSingleObject(handle.get(), 120000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << commandLine << " did not end";
        TerminateProcess(handle.get(), 1);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(handle.get(), &code);
    return static_cast<int>(code);
}

template <typename Condition>
bool WaitFor(Condition condition, DWORD ms) {
    const ULONGLONG deadline = GetTickCount64() + ms;
    while (!condition()) {
        if (GetTickCount64() > deadline) return false;
        Sleep(100);
    }
    return true;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(InstallerTest, SilentInstallRunAndUninstallLeaveOnlyTheUsersData) {
    comtest::ComRegistrationState restore;  // the build's own registration, as it was
    agenttest::RealMonitorFile monitor;
    const std::string programFiles = Environment("ProgramFiles");
    ASSERT_FALSE(programFiles.empty());
    const std::string vendorDir = programFiles + "\\Tarvel";
    const std::string dir = vendorDir + "\\Mendwell";
    ASSERT_FALSE(Exists(dir)) << "a Mendwell is installed already";
    ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    const bool vendorDirBefore = Exists(vendorDir);

    const std::string setup = agenttest::BinDir() + "..\\installer\\" MENDWELL_SETUP_NAME;
    ASSERT_TRUE(Exists(setup)) << setup;
    ASSERT_EQ(0, RunToEnd("\"" + setup + "\" /S"));

    // The files.
    std::vector<std::string> files = {"Afx.dll", "Quillet.dll", "Remedian.dll", "Tempora.dll",
                                      "Tempora.tlb", "Glacine.dll", "Vespen.dll",
                                      "mendwell-agent.exe", "mendwell-schedule.exe",
                                      "mendwell-eventlog.exe", "uninstall.exe"};
#if !defined(_WIN64)
    for (const char* runtime : {"libgcc_s_dw2-1.dll", "libstdc++-6.dll", "libwinpthread-1.dll"})
        files.push_back(runtime);
#endif
    for (const std::string& file : files) EXPECT_TRUE(Exists(dir + "\\" + file)) << file;

    // The keys, in this program's own registry view (that of the build's bitness).
    EXPECT_EQ("Tarvel", Text(HKEY_LOCAL_MACHINE, kUninstallKey, "Publisher"));
    EXPECT_EQ(0u, Text(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName").find("Mendwell 1."));
    EXPECT_FALSE(Text(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayVersion").empty());
    EXPECT_EQ("\"" + dir + "\\uninstall.exe\"",
              Text(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString"));
    EXPECT_EQ("\"" + dir + "\\uninstall.exe\" /S",
              Text(HKEY_LOCAL_MACHINE, kUninstallKey, "QuietUninstallString"));
    EXPECT_EQ("\"" + dir + "\\mendwell-agent.exe\" --background",
              Text(HKEY_LOCAL_MACHINE, kRunKey, "Mendwell Agent"));
    EXPECT_EQ(0, lstrcmpiA((dir + "\\Tempora.dll").c_str(),
                           Text(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\InprocServer32",
                                nullptr)
                               .c_str()));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kProgIdKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));

    // The installed agent against a one-second event.
    const std::uint32_t now = static_cast<std::uint32_t>(std::time(nullptr));
    schedtest::WriteStoredEvent("1", {"Every second", now + 1, 0, "Tick", 1, 1});
    schedtest::SetSetting(60);
    agenttest::UseOwnEventLog();
    {
        // As the Run key starts it.
        agenttest::AgentProcess agent("installed", "--background", 0, dir + "\\mendwell-agent.exe");
        ASSERT_TRUE(agent.WaitForLine("scheduler: started (executive type 2)", 60000))
            << agent.Output() << agent.Errors();
        EXPECT_TRUE(WaitFor([&] { return Count(agent.Output(), "hand-over from the scheduler: \"Tick\"") >= 3; },
                            15000))
            << agent.Output();
        const unsigned long word = monitor.WordOnceMonitorIsUp(agent.Id(), 15000);
        ASSERT_NE(0xFFFFFFFFul, word) << "the installed agent's monitor is up";
        ASSERT_EQ(0x1000ul, word & 0x1000ul) << "its start bit is in the monitor file";

        // The uninstaller stops the running agent first.
        ASSERT_EQ(0, RunToEnd("\"" + dir + "\\uninstall.exe\" /S"));
        EXPECT_EQ(0u, agent.WaitForExit(60000)) << agent.Output();
        EXPECT_NE(std::string::npos, agent.Output().find("mendwell-agent: stopping (asked by another process"))
            << agent.Output();
    }
    // The uninstaller runs on from a copy of itself: wait until its work is done.
    // Its last steps remove the folder, the vendor's folder it made, and the entry.
    EXPECT_TRUE(WaitFor([&] {
        return !Exists(dir) && Exists(vendorDir) == vendorDirBefore &&
               !KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey);
    }, 60000));
    for (const std::string& file : files) EXPECT_FALSE(Exists(dir + "\\" + file)) << file;
    EXPECT_FALSE(Exists(dir));
    EXPECT_EQ(vendorDirBefore, Exists(vendorDir));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, "Mendwell Agent"));
    for (const char* key : {kClassKey, kProgIdKey, kTypeLibKey, kInterfaceKey, kCategoryKey})
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key)) << key;

    // The user's data stays: the schedule, written back by the engine.
    EXPECT_TRUE(schedtest::KeyExists("1"));
    EXPECT_GT(schedtest::StoredDate("1", "Last Schedule Date"), 0u);
}

}  // namespace
