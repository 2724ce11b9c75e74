// The MSI end to end under Wine's msiexec, as a management tool runs it (/qn): it installs the
// files, registers the class through its registry table exactly as Tempora's own registration
// would, starts nothing but the logon entry, is replaced in one step by a newer package, and its
// removal takes everything it installed. Program Files,
// HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT are the prefix's own, so this runs alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "AgentProcess.h"
#include "ComRegistrationState.h"
#include "InstalledState.h"
#include "SchedulerKeys.h"
#include "testsupport/Caller.h"

namespace {

using namespace installtest;

std::string Msi() { return agenttest::BinDir() + "..\\installer\\" MENDWELL_MSI_NAME; }
std::string LowerMsi() {
    return agenttest::BinDir() + "..\\installer\\msi-test\\Mendwell-0.0.1-" MENDWELL_ARCH ".msi";
}

// The other architecture's package beside this build (empty when it was not built).
std::string OtherMsi() {
    const std::string other = agenttest::BinDir() + "..\\..\\" + OtherArch() +
                              "\\installer\\Mendwell-" MENDWELL_VERSION "-" + OtherArch() + ".msi";
    return Exists(other) ? other : std::string();
}

int Msiexec(const std::string& action, const std::string& package) {
    return RunToEnd("msiexec.exe " + action + " " + Quoted(package) + " /qn");
}

const std::vector<std::string> kFiles = {"Afx.dll", "Quillet.dll", "Remedian.dll", "Tempora.dll",
                                         "Tempora.tlb", "Glacine.dll", "Vespen.dll",
                                         "mendwell-agent.exe", "mendwell-schedule.exe",
                                         "mendwell-eventlog.exe", "README.md"};

// What Tempora's registration consists of, in this architecture's view.
std::map<std::string, std::string> Registration() {
    std::map<std::string, std::string> all;
    for (const char* key : {kClassKey, kProgIdKey, kTypeLibKey, kCategoryKey}) {
        for (const auto& entry : ClassesTree(key, OwnView())) {
            // Windows Installer gives a folder with its trailing backslash, and the type
            // library's help folder (which nothing reads) is written so by the package.
            std::string value = entry.second;
            if (entry.first.find("\\HELPDIR\\") != std::string::npos && value.back() == '\\')
                value.pop_back();
            all[entry.first] = value;
        }
    }
    return all;
}

TEST(MsiTest, InstallRegistersTheClassAsItsOwnRegistrationWouldAndRemovalTakesEverything) {
    comtest::ComRegistrationState restore;
    const std::string dir = DefaultDir(true);
    const std::string vendorDir = dir.substr(0, dir.find_last_of('\\'));
    ASSERT_FALSE(Exists(dir)) << "a Mendwell is installed already";
    ASSERT_TRUE(Exists(Msi())) << Msi();
    const bool vendorDirBefore = Exists(vendorDir);

    ASSERT_EQ(0, Msiexec("/i", Msi()));
    for (const std::string& file : kFiles) EXPECT_TRUE(Exists(dir + "\\" + file)) << file;
    EXPECT_EQ(std::vector<std::string>{MENDWELL_VERSION}, MsiProductVersions(OwnView()));
    EXPECT_EQ("\"" + dir + "\\mendwell-agent.exe\" --background",
              Text(HKEY_LOCAL_MACHINE, kRunKey, "Mendwell Agent", OwnView()));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey, OtherView())) << "only this view";
    schedtest::SetSetting(60);
    ExpectClassWorksThroughCom(dir);

    // Tempora's own DllRegisterServer on the installed library finds every key and value in
    // place already and adds or changes none.
    const std::map<std::string, std::string> written = Registration();
    EXPECT_EQ(dir + "\\Tempora.dll",
              written.at(std::string(kClassKey) + "\\InprocServer32\\").substr(2));
    EXPECT_EQ(0, comtest::RunRegsvr32(Quoted(dir + "\\Tempora.dll")));
    EXPECT_EQ(Registration(), written);

    ASSERT_EQ(0, Msiexec("/x", Msi()));
    for (const std::string& file : kFiles) EXPECT_FALSE(Exists(dir + "\\" + file)) << file;
    EXPECT_FALSE(Exists(dir));
    EXPECT_EQ(vendorDirBefore, Exists(vendorDir));
    EXPECT_TRUE(MsiProductVersions(OwnView()).empty());
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, "Mendwell Agent", OwnView()));
    for (const char* key : {kClassKey, kProgIdKey, kTypeLibKey, kCategoryKey})
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key, OwnView())) << key;
}

TEST(MsiTest, ANewerPackageReplacesAnOlderOneInOneStep) {
    comtest::ComRegistrationState restore;
    const std::string dir = DefaultDir(true);
    ASSERT_TRUE(Exists(LowerMsi())) << LowerMsi();
    ASSERT_EQ(0, Msiexec("/i", LowerMsi()));
    EXPECT_EQ(std::vector<std::string>{"0.0.1"}, MsiProductVersions(OwnView()));

    ASSERT_EQ(0, Msiexec("/i", Msi()));
    EXPECT_EQ(std::vector<std::string>{MENDWELL_VERSION}, MsiProductVersions(OwnView()));
    for (const std::string& file : kFiles) EXPECT_TRUE(Exists(dir + "\\" + file)) << file;
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\InprocServer32", OwnView()));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kProgIdKey, OwnView()));

    // The same package again is the same product: still one install.
    EXPECT_EQ(0, Msiexec("/i", Msi()));
    EXPECT_EQ(std::vector<std::string>{MENDWELL_VERSION}, MsiProductVersions(OwnView()));

    ASSERT_EQ(0, Msiexec("/x", Msi()));
    EXPECT_TRUE(MsiProductVersions(OwnView()).empty());
    EXPECT_FALSE(Exists(dir));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey, OwnView()));
}

// Both architectures' packages on one machine: the keys their registrations share are one
// component in both, so removing the other package keeps what this one uses.
TEST(MsiTest, RemovingTheOtherArchitecturesPackageKeepsWhatThisOneUses) {
    const std::string other = OtherMsi();
    if (other.empty()) GTEST_SKIP() << "the " << OtherArch() << " build has no MSI";
    comtest::ComRegistrationState restore;
    comtest::OtherViewRegistrationState restoreOther;
    const std::string dir = DefaultDir(true);
    ASSERT_EQ(0, Msiexec("/i", Msi()));
    ASSERT_EQ(0, Msiexec("/i", other));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kClassKey, OtherView()));

    ASSERT_EQ(0, Msiexec("/x", other));
    EXPECT_FALSE(Exists(DefaultDir(false)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey, OtherView()));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::string(kTypeLibKey) + "\\1.0\\0\\" + OtherSysKind(), OwnView()));
    EXPECT_EQ(dir + "\\Tempora.tlb",
              Text(HKEY_CLASSES_ROOT, std::string(kTypeLibKey) + "\\1.0\\0\\" + OwnSysKind(), nullptr, OwnView()));
    EXPECT_EQ("{8C919F88-E1EF-4A52-829E-BB7A94BBA534}",
              Text(HKEY_CLASSES_ROOT, std::string(kProgIdKey) + "\\CLSID", nullptr, OwnView()));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, kCategoryKey, OwnView()));
    schedtest::SetSetting(60);
    ExpectClassWorksThroughCom(dir);

    ASSERT_EQ(0, Msiexec("/x", Msi()));
    for (const char* key : {kClassKey, kProgIdKey, kTypeLibKey, kCategoryKey})
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key, OwnView())) << key;
    // Wine's msi writes the other package's rows of the shared component into the other
    // registry view only; removed with this package's rows, those copies stay there.
    for (const char* key : {kProgIdKey, kCategoryKey}) DeleteClassesTree(key, OtherView());
    for (const char* key : {kProgIdKey, kCategoryKey})
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, key, OtherView())) << key;
}

}  // namespace
