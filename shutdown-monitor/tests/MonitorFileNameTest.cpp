// The monitor file's name: the Windows directory, "System\" and "MonitorFile.txt", within the
// 260 characters of its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MonitorFileAccess.h"
#include "MonitorTestSupport.h"

namespace {

using monitortest::ScopedWindowsDirectory;

const std::string kTail = "System\\MonitorFile.txt";  // 22 characters

struct NameRow {
    const char* name;
    std::string directory;  // what the Windows directory call gives
    bool fails;             // the call fails instead
    int result;
    std::string expected;   // the buffer afterwards
};

// GoogleTest finds this overload through the namespace of NameRow and prints the row's name in a
// failure message instead of its raw bytes.
void PrintTo(const NameRow& row, std::ostream* out) { *out << row.name; }

// A directory of `length` characters ending in a backslash: "C:\aaaa...\".
std::string DirectoryOfLength(size_t length) {
    // "C:\" and the closing backslash take 4 of the characters: a length of 237 gives 233 letters.
    // A length below 4 would wrap around in size_t, so callers must ask for at least 4.
    std::string directory = "C:\\" + std::string(length - 4, 'a') + "\\";
    return directory;
}

class MonitorFileNameTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(MonitorFileNameTest, BuildsTheNameOrNothing) {
    const NameRow& row = GetParam();
    ScopedWindowsDirectory directory(row.fails ? nullptr : row.directory.c_str());
    ShutdownChk object;
    char buffer[MAX_PATH];
    // The fill leaves no terminator in the buffer, so the text comparison below holds only if the
    // method ends the string itself, also when it fails and the expected text is empty.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(row.result, ShutdownChkTestAccess::BuildMonitorFileName(object, buffer));
    EXPECT_EQ(row.expected, std::string(buffer));
    EXPECT_TRUE(ShutdownChkTestAccess::MonitorFile(object).IsEmpty()) << "building sets no name";
}

// The last argument names each case after its row, so row names must be unique and made of
// letters, digits or underscores. OneTooLong comes to 238 + 22 = 260 characters, which leaves no
// room for the terminator; SeparatorMakesItTooLong reaches the same 260 as 237 + 1 + 22.
INSTANTIATE_TEST_SUITE_P(
    Directories, MonitorFileNameTest,
    ::testing::Values(
        NameRow{"WindowsDirectory", "C:\\WINDOWS", false, 1, "C:\\WINDOWS\\" + kTail},
        NameRow{"WineDirectory", "C:\\windows", false, 1, "C:\\windows\\" + kTail},
        NameRow{"TrailingBackslashKept", "D:\\", false, 1, "D:\\" + kTail},
        // 237 + 22 = 259 characters: the longest name that fits with its terminator.
        NameRow{"LongestThatFits", DirectoryOfLength(237), false, 1, DirectoryOfLength(237) + kTail},
        NameRow{"OneTooLong", DirectoryOfLength(238), false, 0, ""},
        // Without a trailing backslash the separator counts too: 236 + 1 + 22 = 259.
        NameRow{"LongestWithSeparator", std::string(DirectoryOfLength(237), 0, 236), false, 1,
                std::string(DirectoryOfLength(237), 0, 236) + "\\" + kTail},
        NameRow{"SeparatorMakesItTooLong", std::string(DirectoryOfLength(238), 0, 237), false, 0, ""},
        // A directory longer than the buffer: the call gives the size it would need.
        NameRow{"DirectoryLongerThanBuffer", "C:\\" + std::string(300, 'b'), false, 0, ""},
        NameRow{"DirectoryUnobtainable", "", true, 0, ""}),
    [](const ::testing::TestParamInfo<NameRow>& info) { return std::string(info.param.name); });

TEST(MonitorFileNameNullTest, NullBufferGivesZero) {
    ShutdownChk object;
    EXPECT_EQ(0, ShutdownChkTestAccess::BuildMonitorFileName(object, nullptr));
}

TEST(MonitorFileAccessorTest, SetsAtMost259CharactersAndKeepsTheNameForNull) {
    ShutdownChk object;
    char name[] = "C:\\x\\System\\MonitorFile.txt";
    EXPECT_STREQ(name, ShutdownChkTestAccess::MonitorFile(object, name));
    EXPECT_STREQ(name, ShutdownChkTestAccess::MonitorFile(object, nullptr)) << "null changes nothing";
    EXPECT_STREQ(name, ShutdownChkTestAccess::MonitorFile(object));

    std::string longName(400, 'n');
    // Of 400 characters 259 are kept, as many as MAX_PATH holds beside the terminator.
    EXPECT_EQ(259, ShutdownChkTestAccess::MonitorFile(object, &longName[0]).GetLength());

    // Copy construction and assignment are separate functions, so each is tried on its own.
    ShutdownChk copy(object);
    EXPECT_EQ(259, ShutdownChkTestAccess::MonitorFile(copy).GetLength()) << "copies take the name";
    ShutdownChk assigned;
    assigned = object;
    EXPECT_EQ(259, ShutdownChkTestAccess::MonitorFile(assigned).GetLength());
}

// The two pointers are the one to the virtual table and the one inside CString. Another data
// member would make the object larger and fail here, so what a monitor finds out has to be kept
// outside the object.
TEST(ShutdownChkLayoutTest, AVirtualTableAndOneNameOnly) {
    // The operations added for the verdict keep the layout that hosts were built against.
    EXPECT_EQ(2 * sizeof(void*), sizeof(ShutdownChk));
    ShutdownChk object;
    EXPECT_EQ(SHUTDOWNVERDICT_PENDING, object.Verdict());
    EXPECT_EQ(0ul, object.EarlierFlags());
    EXPECT_EQ(SHUTDOWNVERDICT_PENDING, object.WaitForVerdict(0)) << "no monitor, no verdict";
}

}  // namespace

namespace {

// The per-user place: "\Tarvel\Mendwell\MonitorFile.txt" (32 characters) below %LOCALAPPDATA%.
struct PerUserRow {
    const char* name;
    const char* localAppData;  // nullptr: not set
    std::string expected;
};

void PrintTo(const PerUserRow& row, std::ostream* out) { *out << row.name; }

class PerUserNameTest : public ::testing::TestWithParam<PerUserRow> {};

TEST_P(PerUserNameTest, NamesThePerUserFileOrNothing) {
    // The override has to be a named local: a temporary would put the variable back before
    // PerUserName() runs in the next statement.
    monitortest::ScopedLocalAppData localAppData(GetParam().localAppData);
    EXPECT_EQ(GetParam().expected, std::string(MonitorFileAccess::PerUserName()));
}

const std::string kPerUserTail = "\\Tarvel\\Mendwell\\MonitorFile.txt";
const std::string kBase227 = "C:\\" + std::string(224, 'u');  // 227 + 32 = 259 characters
// 228 + 32 = 260 characters, one more than fits. This line has to stay below kBase227, since the
// globals of a file are initialised from top to bottom.
const std::string kBase228 = kBase227 + "u";

// A row keeps only the pointer from c_str(), so the strings behind it must live as long as the
// rows do, as these globals do. TrailingBackslash expects the same name as Plain: the backslash is
// not doubled.
INSTANTIATE_TEST_SUITE_P(
    LocalAppData, PerUserNameTest,
    ::testing::Values(PerUserRow{"NotSet", nullptr, ""},
                      PerUserRow{"Plain", "C:\\Users\\u\\AppData\\Local",
                                 "C:\\Users\\u\\AppData\\Local" + kPerUserTail},
                      PerUserRow{"TrailingBackslash", "C:\\Users\\u\\AppData\\Local\\",
                                 "C:\\Users\\u\\AppData\\Local" + kPerUserTail},
                      PerUserRow{"LongestThatFits", kBase227.c_str(), kBase227 + kPerUserTail},
                      PerUserRow{"OneTooLong", kBase228.c_str(), ""}),
    [](const ::testing::TestParamInfo<PerUserRow>& info) { return std::string(info.param.name); });

}  // namespace
