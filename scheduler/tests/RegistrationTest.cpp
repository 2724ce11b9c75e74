// Registration the way Windows users do it: Wine's regsvr32 on bin\Tempora.dll, then a look at
// HKEY_CLASSES_ROOT in the test's own view (the 32-bit view on x86). Every test leaves the
// registration as it found it.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <comcat.h>

#include <string>

#include "ComRegistrationState.h"
#include "TemporaGuids.h"
#include "testsupport/Caller.h"
#include "testsupport/IsolatedMachineState.h"

namespace {

using comtest::ClassesKeyExists;
using comtest::OtherView;
using comtest::ReadClassesText;
using comtest::RunOtherRegsvr32;
using comtest::RunRegsvr32;
using comtest::Text;

const char kProgId[] = "TEMPORA.Scheduler_ComObject.1";
const char kDescription[] = "Scheduler Executive 1.0 Object";

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Every key and value that registration writes for a server at `serverPath`, each checked.
void ExpectClassRegistered(const std::string& serverPath, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    const std::string clsid = Text(CLSID_Scheduler_COMObject);
    const std::string classKey = "CLSID\\" + clsid;
    struct Row {
        std::string key;
        const char* value;  // null: the default value
        std::string data;
        bool path;          // compared without regard to case
    };
    const Row rows[] = {
        {kProgId, nullptr, kDescription, false},
        {std::string(kProgId) + "\\CLSID", nullptr, clsid, false},
        {classKey, nullptr, kDescription, false},
        {classKey + "\\ProgID", nullptr, kProgId, false},
        {classKey + "\\VersionIndependentProgID", nullptr, kProgId, false},
        {classKey + "\\InprocServer32", nullptr, serverPath, true},
        {classKey + "\\InprocServer32", "ThreadingModel", "both", false},
        {"Component Categories\\" + Text(CATID_Executive), "409", "Executive", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key + " : " + (row.value ? row.value : "(default)"));
        std::string data;
        ASSERT_TRUE(ReadClassesText(row.key, row.value, &data)) << "missing, or not a REG_SZ";
        if (row.path) {
            EXPECT_EQ(0, lstrcmpiA(row.data.c_str(), data.c_str())) << data;
        } else {
            EXPECT_EQ(row.data, data);
        }
    }
    EXPECT_EQ(38u, clsid.size());
    EXPECT_TRUE(ClassesKeyExists(classKey + "\\Implemented Categories\\" + Text(CATID_Executive)));
}

TEST(RegistrationTest, Regsvr32WritesEveryKeyTheTypeLibraryAndTheCategory) {
    comtest::ComRegistrationState restore;
    ASSERT_EQ(0, RunRegsvr32("/u " + Quoted(comtest::TemporaPath())));
    ASSERT_EQ(0, RunRegsvr32(Quoted(comtest::TemporaPath())));
    ExpectClassRegistered(comtest::TemporaPath());

    // The type library, registered from the file beside the DLL, help directory its folder.
    const std::string version = "TypeLib\\" + Text(comtest::TypeLibraryId()) + "\\1.0";
    std::string data;
    EXPECT_TRUE(ReadClassesText(version + (sizeof(void*) == 8 ? "\\0\\win64" : "\\0\\win32"),
                                nullptr, &data));
    EXPECT_EQ(0, lstrcmpiA(comtest::TypeLibraryPath().c_str(), data.c_str())) << data;
    std::string helpDir = comtest::BinDir();
    helpDir.pop_back();  // no trailing separator
    EXPECT_TRUE(ReadClassesText(version + "\\HELPDIR", nullptr, &data));
    EXPECT_EQ(0, lstrcmpiA(helpDir.c_str(), data.c_str())) << data;

    // The category manager itself lists the class as an executive.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ICatInformation* information = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICatInformation, reinterpret_cast<void**>(&information)));
    CATID wanted = CATID_Executive;
    IEnumCLSID* classes = nullptr;
    ASSERT_EQ(S_OK, information->EnumClassesOfCategories(1, &wanted, static_cast<ULONG>(-1),
                                                         nullptr, &classes));
    bool listed = false;
    CLSID found;
    ULONG fetched = 0;
    while (classes->Next(1, &found, &fetched) == S_OK && fetched == 1) {
        if (IsEqualCLSID(found, CLSID_Scheduler_COMObject)) listed = true;
    }
    EXPECT_TRUE(listed);
    classes->Release();
    information->Release();
    CoUninitialize();
}

TEST(RegistrationTest, UnregisteringTwiceSucceedsAndLeavesNeitherProgIdNorClass) {
    comtest::ComRegistrationState restore;
    ASSERT_EQ(0, RunRegsvr32(Quoted(comtest::TemporaPath())));
    ASSERT_TRUE(ClassesKeyExists(kProgId));

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(0, RunRegsvr32("/u " + Quoted(comtest::TemporaPath())));
        EXPECT_FALSE(ClassesKeyExists(kProgId));
        EXPECT_FALSE(ClassesKeyExists("CLSID\\" + Text(CLSID_Scheduler_COMObject)));
    }
}

TEST(RegistrationTest, RegisteringWithoutTheTypeLibraryReturnsSFalseAndWritesEveryKey) {
    comtest::ComRegistrationState restore;
    ASSERT_EQ(0, RunRegsvr32("/u " + Quoted(comtest::TemporaPath())));

    // A copy of the DLL alone in a folder: no Tempora.tlb beside it. Its own imports come from
    // the test program's folder.
    const std::string copy = testsupport::IsolatedMachineState::TempDir() + "Tempora.dll";
    ASSERT_TRUE(CopyFileA(comtest::TemporaPath().c_str(), copy.c_str(), FALSE));
    HMODULE module = LoadLibraryA(copy.c_str());
    ASSERT_NE(nullptr, module) << GetLastError();
    using Entry = HRESULT(STDAPICALLTYPE*)();
    Entry registerServer = reinterpret_cast<Entry>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    Entry unregisterServer = reinterpret_cast<Entry>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
    ASSERT_NE(nullptr, registerServer);
    ASSERT_NE(nullptr, unregisterServer);

    EXPECT_EQ(S_FALSE, registerServer());
    ExpectClassRegistered(copy);
    EXPECT_EQ(S_OK, unregisterServer());
    EXPECT_FALSE(ClassesKeyExists(kProgId));
    FreeLibrary(module);
}

// A class key that refuses what registration writes below it: a volatile key, as made by
// someone else for this session only, below which the registry makes no persistent key.
// regsvr32 must report the failure, and the ProgID key that registration had written before
// it must be gone again, so that no host finds a class that has no server.
TEST(RegistrationTest, Regsvr32ReportsARefusedClassKeyAndNothingIsLeftHalfRegistered) {
    comtest::ComRegistrationState restore;
    ASSERT_EQ(0, RunRegsvr32("/u " + Quoted(comtest::TemporaPath())));
    const std::string classKey = "CLSID\\" + Text(CLSID_Scheduler_COMObject);
    HKEY refusing = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, classKey.c_str(), 0, nullptr,
                                             REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                             &refusing, nullptr));
    RegCloseKey(refusing);

    const int exitCode = RunRegsvr32(Quoted(comtest::TemporaPath()));
    EXPECT_NE(0, exitCode) << "regsvr32 reported success";
    EXPECT_FALSE(ClassesKeyExists(kProgId)) << "the ProgID was left for a class without server";
    EXPECT_FALSE(ClassesKeyExists(classKey + "\\InprocServer32"));
    CLSID found = GUID_NULL;
    EXPECT_NE(S_OK, CLSIDFromProgID(L"TEMPORA.Scheduler_ComObject.1", &found));

    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CLASSES_ROOT, classKey.c_str()));
}

// 32- and 64-bit hosts on one machine: the library of each architecture registered in its own
// view, both through the one ProgID key that the views share. Unregistering this test's
// architecture must leave the ProgID to the other one; unregistering the other, the last,
// takes it away. (The test of the other architecture runs the same in the mirror order.)
TEST(RegistrationTest, BothArchitecturesShareTheProgIdUntilTheLastIsUnregistered) {
    const std::string other = comtest::OtherTemporaPath();
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(other.c_str()))
        << other << " is missing: build both architectures first";
    comtest::ComRegistrationState restore;
    comtest::OtherViewRegistrationState restoreOther;
    const std::string server = "CLSID\\" + Text(CLSID_Scheduler_COMObject) + "\\InprocServer32";

    ASSERT_EQ(0, RunRegsvr32(Quoted(comtest::TemporaPath())));
    ASSERT_EQ(0, RunOtherRegsvr32(Quoted(other)));
    std::string data;
    ASSERT_TRUE(ReadClassesText(server, nullptr, &data, OtherView())) << "the other view";
    EXPECT_EQ(0, lstrcmpiA(other.c_str(), data.c_str())) << data;
    ASSERT_TRUE(ReadClassesText(server, nullptr, &data));
    EXPECT_EQ(0, lstrcmpiA(comtest::TemporaPath().c_str(), data.c_str())) << data;

    ASSERT_EQ(0, RunRegsvr32("/u " + Quoted(comtest::TemporaPath())));
    EXPECT_FALSE(ClassesKeyExists(server)) << "this view's class is gone";
    EXPECT_TRUE(ClassesKeyExists(server, OtherView())) << "the other view's class stays";
    ASSERT_TRUE(ReadClassesText(std::string(kProgId) + "\\CLSID", nullptr, &data))
        << "the ProgID that the other architecture's hosts use was removed";
    EXPECT_EQ(Text(CLSID_Scheduler_COMObject), data);
    CLSID found = GUID_NULL;
    EXPECT_EQ(S_OK, CLSIDFromProgID(L"TEMPORA.Scheduler_ComObject.1", &found));
    EXPECT_TRUE(IsEqualCLSID(CLSID_Scheduler_COMObject, found));

    ASSERT_EQ(0, RunOtherRegsvr32("/u " + Quoted(other)));
    EXPECT_FALSE(ClassesKeyExists(server, OtherView()));
    EXPECT_FALSE(ClassesKeyExists(kProgId)) << "the last unregistration leaves no ProgID";
}

}  // namespace
