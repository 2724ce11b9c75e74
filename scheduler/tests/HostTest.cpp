// What a real host does, in a process of its own: register the class with regsvr32, find it by
// its ProgID, have the COM runtime load the registered Tempora.dll, and drive the scheduler
// executive through the Executive interface with a lock of its own.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <string>

#include "ComRegistrationState.h"
#include "Executive.h"
#include "SchedulerKeys.h"
#include "TemporaGuids.h"
#include "afx/CSemaphore.h"
#include "afx/CSingleLock.h"
#include "LockProbes.h"
#include "testsupport/IsolatedMachineState.h"

namespace {

using lockprobes::Available;

struct Apartment {
    const char* name;
    DWORD model;
};

void PrintTo(const Apartment& apartment, std::ostream* out) { *out << apartment.name; }

class HostTest : public ::testing::TestWithParam<Apartment> {};

TEST_P(HostTest, HostDrivesTheSchedulerThroughCom) {
    comtest::ComRegistrationState restore;
    ASSERT_EQ(0, comtest::RunRegsvr32("\"" + comtest::TemporaPath() + "\""));
    ASSERT_EQ(nullptr, GetModuleHandleA("Tempora.dll")) << "only COM loads the library here";
    schedtest::SetSetting(60);  // the engine idles until it is stopped

    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, GetParam().model)));
    CLSID clsid;
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"TEMPORA.Scheduler_ComObject.1", &clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_Scheduler_COMObject, clsid));

    IExecutive* executive = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_Executive,
                                     reinterpret_cast<void**>(&executive)));
    ASSERT_NE(nullptr, executive);
    char server[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameA(GetModuleHandleA("Tempora.dll"), server, MAX_PATH));
    EXPECT_EQ(0, lstrcmpiA(comtest::TemporaPath().c_str(), server)) << server;

    {
        CSemaphore semaphore(1, 1);
        CSingleLock lock(&semaphore);
        EXPECT_EQ(1, executive->Start(&lock));
        EXPECT_EQ(0, Available(semaphore)) << "the executive holds the host's unit";
        EXPECT_EQ(EXECUTIVETYPE_SCHEDULER, executive->ExecutiveType());
        EXPECT_EQ(1, executive->Stop());
        EXPECT_EQ(0u, executive->Release());
        EXPECT_EQ(1, Available(semaphore)) << "the unit is back on the host's semaphore";
        EXPECT_FALSE(lock.IsLocked());
    }
    CoUninitialize();
}

INSTANTIATE_TEST_SUITE_P(Apartments, HostTest,
                         ::testing::Values(Apartment{"SingleThreaded", COINIT_APARTMENTTHREADED},
                                           Apartment{"MultiThreaded", COINIT_MULTITHREADED}),
                         [](const ::testing::TestParamInfo<Apartment>& info) {
                             return std::string(info.param.name);
                         });

// A host in a folder of its own, away from every DLL of the project: the COM runtime must find
// Tempora.dll's imports (Afx, Quillet, Remedian and, on x86, the GCC runtime) beside the
// registered library.
TEST(HostElsewhereTest, HostInAnotherFolderLoadsTheLibraryWithItsImports) {
    comtest::ComRegistrationState restore;
    ASSERT_EQ(0, comtest::RunRegsvr32("\"" + comtest::TemporaPath() + "\""));

    const std::string folder = testsupport::IsolatedMachineState::TempDir();
    const std::string host = folder + "tempora_host.exe";
    ASSERT_TRUE(CopyFileA((comtest::BinDir() + "tempora_host.exe").c_str(), host.c_str(), FALSE));
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "Afx.dll").c_str()));

    const std::string command = "\"" + host + "\" \"" + comtest::TemporaPath() + "\"";
    const int exitCode = comtest::RunChildProcess(command, folder.c_str());
    EXPECT_EQ(0, exitCode) << "the step of tempora_host that failed";
}

}  // namespace
