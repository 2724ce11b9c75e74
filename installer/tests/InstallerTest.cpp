// The installer end to end in the test's Wine prefix: a silent install, the files and keys it
// makes, the installed agent running against a one-second event, a silent uninstall that stops
// the agent and has done all its work when it returns, an upgrade that moves the install, a
// failed uninstall that says so, and both architectures installed side by side. Program Files,
// HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT are the prefix's own, so this runs alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <string>
#include <vector>

#include "AgentProcess.h"
#include "ComRegistrationState.h"
#include "InstalledState.h"
#include "SchedulerKeys.h"
#include "mendwell/UniqueHandle.h"
#include "testsupport/Caller.h"
#include "testsupport/IsolatedMachineState.h"

namespace {

using namespace installtest;

// The setup program of an architecture: this build's, or the other architecture's build beside
// it (empty when that one was not built).
std::string SetupProgram(bool own) {
    if (own) return agenttest::BinDir() + "..\\installer\\" MENDWELL_SETUP_NAME;
    const std::string other = agenttest::BinDir() + "..\\..\\" + OtherArch() + "\\installer\\" +
                              "Mendwell-" MENDWELL_VERSION "-" + OtherArch() + "-setup.exe";
    return Exists(other) ? other : std::string();
}

// The files every install holds.
std::vector<std::string> InstalledFiles(bool x86) {
    std::vector<std::string> files = {"Afx.dll", "Quillet.dll", "Remedian.dll", "Tempora.dll",
                                      "Tempora.tlb", "Glacine.dll", "Vespen.dll",
                                      "mendwell-agent.exe", "mendwell-schedule.exe",
                                      "mendwell-eventlog.exe", "README.md", "uninstall.exe",
                                      "mendwell-uninstaller.exe"};
    if (x86) {
        for (const char* runtime : {"libgcc_s_dw2-1.dll", "libstdc++-6.dll", "libwinpthread-1.dll"})
            files.push_back(runtime);
    }
    return files;
}

// Runs the uninstall.exe of `dir` silently, with a log, and expects the exit code `expected`;
// a different one brings the log into the failure message.
void ExpectUninstall(const std::string& dir, int expected, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    const std::string log = testsupport::IsolatedMachineState::TempDir() + "uninstall.log";
    const int code = RunToEnd(Quoted(dir + "\\uninstall.exe") + " /S /LOG=" + log);
    EXPECT_EQ(expected, code) << ReadFile(log);
}

TEST(InstallerTest, SilentInstallRunAndUninstallLeaveOnlyTheUsersData) {
    comtest::ComRegistrationState restore;  // the build's own registration, as it was
    agenttest::RealMonitorFile monitor;
    const std::string dir = DefaultDir(true);
    const std::string vendorDir = dir.substr(0, dir.find_last_of('\\'));
    ASSERT_FALSE(Exists(dir)) << "a Mendwell is installed already";
    ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey, OwnView()));
    const bool vendorDirBefore = Exists(vendorDir);

    const std::string setup = SetupProgram(true);
    ASSERT_TRUE(Exists(setup)) << setup;
    const std::string log = testsupport::IsolatedMachineState::TempDir() + "install.log";
    ASSERT_EQ(0, RunToEnd("\"" + setup + "\" /S /LOG=" + log));

    // The files.
    const std::vector<std::string> files = InstalledFiles(sizeof(void*) == 4);
    for (const std::string& file : files) EXPECT_TRUE(Exists(dir + "\\" + file)) << file;
    EXPECT_NE(std::string::npos, ReadFile(log).find("is installed")) << ReadFile(log);

    // The keys, in this program's own registry view (that of the build's bitness).
    const InstallEntry entry = ReadInstallEntry(OwnView());
    EXPECT_EQ("Tarvel", entry.publisher);
    EXPECT_EQ(0u, entry.displayName.find("Mendwell 1."));
    EXPECT_EQ(dir, entry.installLocation);
    EXPECT_EQ("\"" + dir + "\\uninstall.exe\"", entry.uninstallString);
    EXPECT_EQ("\"" + dir + "\\uninstall.exe\" /S", entry.quietUninstallString);
    EXPECT_EQ(dir + "\\README.md", entry.helpLink);
    EXPECT_EQ(dir + "\\README.md", entry.urlInfoAbout);
    // In KB: the install is some megabytes.
    EXPECT_GT(entry.estimatedSize, 500u);
    EXPECT_LT(entry.estimatedSize, 500000u);
    EXPECT_EQ("\"" + dir + "\\mendwell-agent.exe\" --background",
              Text(HKEY_LOCAL_MACHINE, kRunKey, "Mendwell Agent", OwnView()));
    EXPECT_EQ(0, lstrcmpiA((dir + "\\Tempora.dll").c_str(),
                           Text(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\InprocServer32",
                                nullptr, OwnView())
                               .c_str()));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kProgIdKey, OwnView()));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey, OwnView()));
    EXPECT_TRUE(OnMachinePath(dir)) << MachinePath();
    EXPECT_TRUE(Exists(StartMenuFolder(true) + "\\Mendwell agent status.lnk"));
    EXPECT_TRUE(Exists(StartMenuFolder(true) + "\\Mendwell event log.lnk"));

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

        // The uninstaller stops the running agent first, and when it returns everything is
        // done: the agent has ended (its program is deleted), the files and keys are gone.
        ExpectUninstall(dir, 0);
        EXPECT_EQ(0u, agent.WaitForExit(1000)) << agent.Output();
        EXPECT_NE(std::string::npos, agent.Output().find("mendwell-agent: stopping (asked by another process"))
            << agent.Output();
        for (const std::string& file : files) EXPECT_FALSE(Exists(dir + "\\" + file)) << file;
        EXPECT_FALSE(Exists(dir));
        EXPECT_EQ(vendorDirBefore, Exists(vendorDir));
    }
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey, OwnView()));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, "Mendwell Agent", OwnView()));
    for (const char* key : {kClassKey, kProgIdKey, kTypeLibKey, kCategoryKey})
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key, OwnView())) << key;
    EXPECT_FALSE(OnMachinePath(dir)) << MachinePath();
    EXPECT_FALSE(Exists(StartMenuFolder(true)));

    // The user's data stays: the schedule, written back by the engine.
    EXPECT_TRUE(schedtest::KeyExists("1"));
    EXPECT_GT(schedtest::StoredDate("1", "Last Schedule Date"), 0u);
}

// A file of the install that cannot be deleted (held open without delete sharing, as a
// program using it would): the uninstall says it failed, keeps what a second try needs, and
// the second try, with the file free, removes everything.
TEST(InstallerTest, AnUninstallThatCannotRemoveAFileSaysSoAndCanBeRunAgain) {
    comtest::ComRegistrationState restore;
    const std::string dir = DefaultDir(true);
    ASSERT_EQ(0, RunToEnd("\"" + SetupProgram(true) + "\" /S"));
    {
        mendwell::UniqueFile held(CreateFileA((dir + "\\Tempora.tlb").c_str(), GENERIC_READ,
                                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held.valid());
        ExpectUninstall(dir, 2);
        EXPECT_TRUE(Exists(dir + "\\Tempora.tlb"));
        EXPECT_FALSE(Exists(dir + "\\Tempora.dll"));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey, OwnView()));
    }
    ExpectUninstall(dir, 0);
    EXPECT_FALSE(Exists(dir));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey, OwnView()));
}

// An install over a running one, into another folder given with /D= (last, unquoted, with a
// space): the agent is stopped and started again, the old folder is gone, the new folder is
// remembered by the next install, and folders the installer did not make stay.
TEST(InstallerTest, UpgradeIntoAnotherFolderStopsTheAgentMovesTheInstallAndStartsItAgain) {
    comtest::ComRegistrationState restore;
    const std::string oldDir = DefaultDir(true);
    const std::string parent = "C:\\Mendwell Test Parent";  // made by the user, stays
    const std::string newDir = parent + "\\Mendwell";
    ASSERT_TRUE(CreateDirectoryA(parent.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_EQ(0, RunToEnd("\"" + SetupProgram(true) + "\" /S"));
    schedtest::SetSetting(60);
    agenttest::UseOwnEventLog();
    {
        agenttest::AgentProcess agent("old", "--background", 0, oldDir + "\\mendwell-agent.exe");
        ASSERT_TRUE(agent.WaitForLine("monitor: started", 60000)) << agent.Output() << agent.Errors();

        ASSERT_EQ(0, RunToEnd("\"" + SetupProgram(true) + "\" /S /D=" + newDir));
        EXPECT_EQ(0u, agent.WaitForExit(1000)) << "the old agent was stopped first";
    }
    EXPECT_FALSE(Exists(oldDir));
    for (const std::string& file : InstalledFiles(sizeof(void*) == 4))
        EXPECT_TRUE(Exists(newDir + "\\" + file)) << file;
    EXPECT_EQ(newDir, ReadInstallEntry(OwnView()).installLocation);
    EXPECT_EQ("\"" + newDir + "\\mendwell-agent.exe\" --background",
              Text(HKEY_LOCAL_MACHINE, kRunKey, "Mendwell Agent", OwnView()));
    EXPECT_TRUE(OnMachinePath(newDir)) << MachinePath();
    EXPECT_FALSE(OnMachinePath(oldDir)) << MachinePath();
    // The agent that ran is running again, from the new folder.
    const std::string newAgent = "\"" + newDir + "\\mendwell-agent.exe\"";
    EXPECT_TRUE(WaitFor([&] { return comtest::RunChildProcess(newAgent + " --status", nullptr) == 0; },
                        10000));

    // A second install without /D= stays in the remembered folder.
    ASSERT_EQ(0, RunToEnd("\"" + SetupProgram(true) + "\" /S"));
    EXPECT_FALSE(Exists(oldDir));
    EXPECT_EQ(newDir, ReadInstallEntry(OwnView()).installLocation);
    EXPECT_TRUE(WaitFor([&] { return comtest::RunChildProcess(newAgent + " --status", nullptr) == 0; },
                        10000));

    ExpectUninstall(newDir, 0);
    EXPECT_NE(0, comtest::RunChildProcess(Quoted(agenttest::BinDir() + "mendwell-agent.exe") + " --status", nullptr))
        << "the uninstall stopped the agent";
    EXPECT_FALSE(Exists(newDir));
    EXPECT_TRUE(Exists(parent)) << "a folder the installer did not make stays";
    RemoveDirectoryA(parent.c_str());
    EXPECT_FALSE(OnMachinePath(newDir)) << MachinePath();
}

// Both architectures on one machine. Removing the other one first keeps what this one still
// uses (the ProgID, the type library's entry, the category): the class works through COM
// afterwards. Only one agent starts at logon, the x64 one while it is installed.
TEST(InstallerTest, BothArchitecturesKeepWhatTheOtherUsesAndStartOneAgent) {
    const std::string other = SetupProgram(false);
    if (other.empty()) GTEST_SKIP() << "the " << OtherArch() << " build has no installer";
    comtest::ComRegistrationState restore;
    comtest::OtherViewRegistrationState restoreOther;
    const bool x64 = sizeof(void*) == 8;
    ASSERT_EQ(0, RunToEnd("\"" + SetupProgram(true) + "\" /S"));
    ASSERT_EQ(0, RunToEnd("\"" + other + "\" /S"));
    const std::string ownDir = DefaultDir(true);
    const std::string otherDir = DefaultDir(false);
    for (const std::string& file : InstalledFiles(!x64)) EXPECT_TRUE(Exists(ownDir + "\\" + file)) << file;
    for (const std::string& file : InstalledFiles(x64)) EXPECT_TRUE(Exists(otherDir + "\\" + file)) << file;

    const std::string x64Dir = x64 ? ownDir : otherDir;
    const std::string x86Dir = x64 ? otherDir : ownDir;
    EXPECT_EQ("\"" + x64Dir + "\\mendwell-agent.exe\" --background",
              Text(HKEY_LOCAL_MACHINE, kRunKey, "Mendwell Agent", KEY_WOW64_64KEY));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, "Mendwell Agent", KEY_WOW64_32KEY))
        << "one agent at logon";

    ExpectUninstall(otherDir, 0);
    EXPECT_FALSE(Exists(otherDir));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey, OtherView()));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey, OtherView()));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kProgIdKey, OwnView()));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kCategoryKey, OwnView()));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, std::string(kTypeLibKey) + "\\1.0\\0\\" + OwnSysKind(), OwnView()));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::string(kTypeLibKey) + "\\1.0\\0\\" + OtherSysKind(), OwnView()));
    EXPECT_EQ(ownDir, Text(HKEY_CLASSES_ROOT, std::string(kTypeLibKey) + "\\1.0\\HELPDIR", nullptr, OwnView()));
    EXPECT_EQ(ownDir + "\\Tempora.tlb",
              Text(HKEY_CLASSES_ROOT, std::string(kTypeLibKey) + "\\1.0\\0\\" + OwnSysKind(), nullptr, OwnView()));
    schedtest::SetSetting(60);
    ExpectClassWorksThroughCom(ownDir);
    // The remaining install's agent is the one logon starts.
    EXPECT_EQ("\"" + ownDir + "\\mendwell-agent.exe\" --background",
              Text(HKEY_LOCAL_MACHINE, kRunKey, "Mendwell Agent", OwnView()));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, "Mendwell Agent", OtherView()));

    ExpectUninstall(ownDir, 0);
    EXPECT_FALSE(Exists(ownDir));
    for (const char* key : {kClassKey, kProgIdKey, kTypeLibKey, kCategoryKey}) {
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key, OwnView())) << key;
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key, OtherView())) << key;
    }
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, "Mendwell Agent", KEY_WOW64_64KEY));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, "Mendwell Agent", KEY_WOW64_32KEY));
}

}  // namespace
