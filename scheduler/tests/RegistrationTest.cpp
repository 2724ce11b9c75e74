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
#include "testsupport/IsolatedMachineState.h"

namespace {

using comtest::ClassesKeyExists;
using comtest::ReadClassesText;
using comtest::RunRegsvr32;
using comtest::Text;

const char kProgId[] = "TEMPORA.Scheduler_ComObject.1";
const char kDescription[] = "Scheduler Executive 1.0 Object";

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Every key and value that registration writes for a server at `serverPath`, each checked.
void ExpectClassRegistered(const std::string& serverPath) {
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

}  // namespace
