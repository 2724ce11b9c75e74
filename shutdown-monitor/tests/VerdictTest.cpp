// The verdict on the word that earlier runs left, the reset after it, and the places the word
// is kept in.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MonitorTestSupport.h"

namespace {

using namespace monitortest;

// One hour in FILETIME units (100 ns).
const ULONGLONG kHour = 36000000000ULL;

FILETIME FileTime(ULONGLONG value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

// 2026-01-01 00:00 UTC, a boot time for the seams.
const ULONGLONG kBoot = 134116992000000000ULL;

enum class Times {
    kReal,              // the real boot time and the file's real last write time
    kWrittenBeforeBoot,  // seams: the file was last written an hour before this boot
    kWrittenAfterBoot,   // seams: an hour after it
    kNoLastWrite,        // seams: the file time cannot be had
    kNoBoot,             // seams: the boot time cannot be had
    kRealFileFrom2001,   // the real boot time; the file's real time set to 2001
};

struct VerdictRow {
    const char* name;
    bool fileExists;
    std::vector<unsigned char> bytes;  // the file as earlier runs left it
    Times times;
    SHUTDOWNVERDICT verdict;
    unsigned long earlierFlags;
};

void PrintTo(const VerdictRow& row, std::ostream* out) { *out << row.name; }

class VerdictTest : public ::testing::TestWithParam<VerdictRow> {
protected:
    VerdictTest() : places(MakeTestPlaces()), directory(places.windowsDirectory.c_str()),
                    localAppData(places.localAppData.c_str()) {}
    TestPlaces places;
    ScopedWindowsDirectory directory;
    ScopedLocalAppData localAppData;
};

TEST_P(VerdictTest, JudgesTheEarlierWordOnceThenResetsIt) {
    const VerdictRow& row = GetParam();
    if (row.fileExists) WriteBytes(places.monitorFile, row.bytes);
    if (row.times == Times::kRealFileFrom2001) {
        HANDLE file = CreateFileA(places.monitorFile.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        const FILETIME y2001 = FileTime(126227808000000000ULL);  // 2001-01-01 00:00 UTC
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &y2001));
        CloseHandle(file);
    }
    const FILETIME boot = FileTime(kBoot);
    const FILETIME before = FileTime(kBoot - kHour);
    const FILETIME after = FileTime(kBoot + kHour);
    std::unique_ptr<ScopedMonitorTimes> times;
    switch (row.times) {
        case Times::kWrittenBeforeBoot: times.reset(new ScopedMonitorTimes(&boot, &before)); break;
        case Times::kWrittenAfterBoot: times.reset(new ScopedMonitorTimes(&boot, &after)); break;
        case Times::kNoLastWrite: times.reset(new ScopedMonitorTimes(&boot, nullptr)); break;
        case Times::kNoBoot: times.reset(new ScopedMonitorTimes(nullptr, &after)); break;
        default: break;
    }

    ShutdownChk& object = NewMonitoredObject();
    ASSERT_EQ(1, object.ScanShutdown());
    const SHUTDOWNVERDICT verdict = object.WaitForVerdict(kPatienceMs);
    EXPECT_EQ(row.verdict, verdict) << VerdictName(verdict);
    EXPECT_EQ(row.earlierFlags, object.EarlierFlags());

    // Reset, then this run's start: the earlier bits are gone and the file is 4 bytes.
    ASSERT_NE(nullptr, WaitForMonitorWindow(object));
    EXPECT_EQ((std::vector<unsigned char>{0x00, 0x10, 0x00, 0x00}), ReadBytes(places.monitorFile));
    EXPECT_EQ(row.verdict, object.Verdict()) << "the finding stays";

    // A copy takes the finding; the object's own finding is not judged again.
    ShutdownChk copy(object);
    EXPECT_EQ(row.verdict, copy.Verdict());
    EXPECT_EQ(row.earlierFlags, copy.EarlierFlags());
}

INSTANTIATE_TEST_SUITE_P(
    EarlierWords, VerdictTest,
    ::testing::Values(
        VerdictRow{"NoFile", false, {}, Times::kReal, SHUTDOWNVERDICT_NONE, 0},
        VerdictRow{"EmptyFile", true, {}, Times::kReal, SHUTDOWNVERDICT_NONE, 0},
        // Three bytes count as the word 0, as the updates count them.
        VerdictRow{"ShortFile", true, {0x02, 0x10, 0x00}, Times::kReal, SHUTDOWNVERDICT_NONE, 0},
        VerdictRow{"ZeroWord", true, {0x00, 0x00, 0x00, 0x00}, Times::kReal, SHUTDOWNVERDICT_NONE, 0},
        // 0x1002: started, then Windows ended.
        VerdictRow{"WindowsEnded", true, {0x02, 0x10, 0x00, 0x00}, Times::kReal,
                   SHUTDOWNVERDICT_PROPER, 0x1002},
        // 0x1106: closed too, but Windows ended: proper.
        VerdictRow{"WindowsEndedAndClosed", true, {0x06, 0x11, 0x00, 0x00}, Times::kReal,
                   SHUTDOWNVERDICT_PROPER, 0x1106},
        // 0x1104: both close updates.
        VerdictRow{"Closed", true, {0x04, 0x11, 0x00, 0x00}, Times::kReal,
                   SHUTDOWNVERDICT_CLOSED, 0x1104},
        // 0x1004: the second close update was dropped.
        VerdictRow{"CloseAskedOnly", true, {0x04, 0x10, 0x00, 0x00}, Times::kReal,
                   SHUTDOWNVERDICT_CLOSED, 0x1004},
        // 0x1100: the first close update was dropped.
        VerdictRow{"ClosedOnly", true, {0x00, 0x11, 0x00, 0x00}, Times::kReal,
                   SHUTDOWNVERDICT_CLOSED, 0x1100},
        // 0x1000: started, nothing else.
        VerdictRow{"StartedWrittenBeforeBoot", true, {0x00, 0x10, 0x00, 0x00},
                   Times::kWrittenBeforeBoot, SHUTDOWNVERDICT_MACHINE_DOWN, 0x1000},
        VerdictRow{"StartedWrittenAfterBoot", true, {0x00, 0x10, 0x00, 0x00},
                   Times::kWrittenAfterBoot, SHUTDOWNVERDICT_PROCESS_ENDED, 0x1000},
        VerdictRow{"StartedNoFileTime", true, {0x00, 0x10, 0x00, 0x00}, Times::kNoLastWrite,
                   SHUTDOWNVERDICT_IMPROPER, 0x1000},
        VerdictRow{"StartedNoBootTime", true, {0x00, 0x10, 0x00, 0x00}, Times::kNoBoot,
                   SHUTDOWNVERDICT_IMPROPER, 0x1000},
        // The real clocks: a file written now was written during this boot ...
        VerdictRow{"StartedRealTimesNow", true, {0x00, 0x10, 0x00, 0x00}, Times::kReal,
                   SHUTDOWNVERDICT_PROCESS_ENDED, 0x1000},
        // ... and one last written in 2001 before it.
        VerdictRow{"StartedRealTimes2001", true, {0x00, 0x10, 0x00, 0x00},
                   Times::kRealFileFrom2001, SHUTDOWNVERDICT_MACHINE_DOWN, 0x1000},
        // 0x0001: no update of the monitor writes this.
        VerdictRow{"NotOurBits", true, {0x01, 0x00, 0x00, 0x00}, Times::kReal,
                   SHUTDOWNVERDICT_UNKNOWN, 0x0001}),
    [](const ::testing::TestParamInfo<VerdictRow>& info) { return std::string(info.param.name); });

// The name cannot be had: nothing is judged or written, and the thread still makes its window
// and pumps.
struct NamelessRow {
    const char* name;
    bool directoryFails;
};

void PrintTo(const NamelessRow& row, std::ostream* out) { *out << row.name; }

class NamelessMonitorTest : public ::testing::TestWithParam<NamelessRow> {};

TEST_P(NamelessMonitorTest, VerdictUnknownNothingWrittenThreadPumps) {
    const TestPlaces places = MakeTestPlaces();
    ScopedLocalAppData localAppData(places.localAppData.c_str());
    const std::string tooLong = places.windowsDirectory + "\\" + std::string(240, 'd');
    ScopedWindowsDirectory directory(GetParam().directoryFails ? nullptr : tooLong.c_str());

    ShutdownChk& object = NewMonitoredObject();
    ASSERT_EQ(1, object.ScanShutdown());
    EXPECT_EQ(SHUTDOWNVERDICT_UNKNOWN, object.WaitForVerdict(kPatienceMs));
    HWND window = WaitForMonitorWindow(object);
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(ShutdownChkTestAccess::MonitorFile(object).IsEmpty());
    SendMessageA(window, WM_ENDSESSION, 1, 0);
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(ThreadPumps(ShutdownChkTestAccess::MonitorThread(object)));
    EXPECT_FALSE(FileExists(places.monitorFile));
    EXPECT_FALSE(FileExists(places.perUserFile)) << "no name, no per-user file either";
}

INSTANTIATE_TEST_SUITE_P(Names, NamelessMonitorTest,
                         ::testing::Values(NamelessRow{"DirectoryUnobtainable", true},
                                           NamelessRow{"NameTooLong", false}),
                         [](const ::testing::TestParamInfo<NamelessRow>& info) {
                             return std::string(info.param.name);
                         });

// The file below the Windows directory cannot be created (here: its folder is missing, as a
// standard user cannot create it below the real Windows directory).
class PerUserPlaceTest : public ::testing::Test {
protected:
    PerUserPlaceTest() : places(MakeTestPlaces(false)), directory(places.windowsDirectory.c_str()),
                         localAppData(places.localAppData.c_str()) {}
    TestPlaces places;
    ScopedWindowsDirectory directory;
    ScopedLocalAppData localAppData;
};

TEST_F(PerUserPlaceTest, ReadsAndWritesThePerUserFileInstead) {
    ASSERT_TRUE(CreateDirectoryA((places.localAppData + "\\Tarvel").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((places.localAppData + "\\Tarvel\\Mendwell").c_str(), nullptr));
    WriteBytes(places.perUserFile, WordBytes(0x1104));

    ShutdownChk& object = NewMonitoredObject();
    ASSERT_EQ(1, object.ScanShutdown());
    EXPECT_EQ(SHUTDOWNVERDICT_CLOSED, object.WaitForVerdict(kPatienceMs)) << "read from the per-user file";
    HWND window = WaitForMonitorWindow(object);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(places.monitorFile, std::string(ShutdownChkTestAccess::MonitorFile(object)));
    EXPECT_EQ(0x1000ul, ReadWord(places.perUserFile));
    SendMessageA(window, WM_ENDSESSION, 1, 0);
    EXPECT_EQ(0x1002ul, ReadWord(places.perUserFile));
    EXPECT_FALSE(FileExists(places.monitorFile));
}

TEST_F(PerUserPlaceTest, MakesThePerUserFoldersAndAHiddenFile) {
    ShutdownChk& object = NewMonitoredObject();
    ASSERT_EQ(1, object.ScanShutdown());
    EXPECT_EQ(SHUTDOWNVERDICT_NONE, object.WaitForVerdict(kPatienceMs));
    ASSERT_NE(nullptr, WaitForMonitorWindow(object));
    EXPECT_EQ((std::vector<unsigned char>{0x00, 0x10, 0x00, 0x00}), ReadBytes(places.perUserFile));
    EXPECT_TRUE(Attributes(places.perUserFile) & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(PerUserPlaceTest, TheWindowsDirectoryFileKeepsPriorityWhenItCanBeUsed) {
    ASSERT_TRUE(CreateDirectoryA((places.windowsDirectory + "\\System").c_str(), nullptr));
    WriteBytes(places.monitorFile, WordBytes(0x1002));
    ASSERT_TRUE(CreateDirectoryA((places.localAppData + "\\Tarvel").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((places.localAppData + "\\Tarvel\\Mendwell").c_str(), nullptr));
    WriteBytes(places.perUserFile, WordBytes(0x1104));

    ShutdownChk& object = NewMonitoredObject();
    ASSERT_EQ(1, object.ScanShutdown());
    EXPECT_EQ(SHUTDOWNVERDICT_PROPER, object.WaitForVerdict(kPatienceMs));
    ASSERT_NE(nullptr, WaitForMonitorWindow(object));
    EXPECT_EQ(0x1000ul, ReadWord(places.monitorFile));
    EXPECT_EQ(0x1104ul, ReadWord(places.perUserFile)) << "the per-user file is left alone";
}

TEST_F(PerUserPlaceTest, WithoutEitherPlaceNothingIsJudgedOrWritten) {
    ScopedLocalAppData noLocalAppData(nullptr);
    ShutdownChk& object = NewMonitoredObject();
    ASSERT_EQ(1, object.ScanShutdown());
    EXPECT_EQ(SHUTDOWNVERDICT_UNKNOWN, object.WaitForVerdict(kPatienceMs));
    HWND window = WaitForMonitorWindow(object);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(0, ShutdownChkTestAccess::WriteMonitorData(object, 0x1002));
    EXPECT_FALSE(FileExists(places.monitorFile));
    EXPECT_FALSE(FileExists(places.localAppData + "\\Tarvel"));
}

}  // namespace
