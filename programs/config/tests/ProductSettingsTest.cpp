// The settings' one judgement, their defaults and what "set" accepts, in the test case's own
// HKEY_CURRENT_USER and folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "settings/ProductSettings.h"
#include "testsupport/Caller.h"
#include "testsupport/IsolatedMachineState.h"

namespace {

using settings::Judgement;

std::string TempDir() { return testsupport::IsolatedMachineState::TempDir(); }

const settings::Setting& Named(const std::string& name, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    std::string error;
    const settings::Setting* setting = settings::Find(name, error);
    EXPECT_NE(nullptr, setting) << error;
    // Falls back to the first setting so that a reference can be returned: a wrong name is
    // recorded as a failure and does not crash the run.
    return setting ? *setting : settings::All().front();
}

// Goes through Write, which judges nothing, so a test can store wrong types and sizes. A failed
// ASSERT leaves this function, not the test that called it.
void Store(const settings::Setting& setting, DWORD type, const std::string& bytes,
           testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    ASSERT_EQ(ERROR_SUCCESS, settings::Write(setting, type, bytes.data(),
                                             static_cast<DWORD>(bytes.size())));
}

// The four bytes as they lie in memory, low byte first: Dword(60) is 3C 00 00 00. The length is
// given because the bytes contain zeros.
std::string Dword(std::int32_t number) {
    return std::string(reinterpret_cast<const char*>(&number), 4);
}

// The zero is added as a counted string; written as a literal "\0" it would be taken for the end
// and lost.
std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

// %LOCALAPPDATA% is `folder` while the object lives.
class ScopedLocalAppData {
public:
    // The folder has to exist first: CreateUserDataFolder makes the two levels below
    // %LOCALAPPDATA% but not %LOCALAPPDATA% itself.
    explicit ScopedLocalAppData(const std::string& folder) {
        char previous[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableA("LOCALAPPDATA", previous, MAX_PATH);
        m_had = length > 0 && length < MAX_PATH;
        m_previous = previous;
        CreateDirectoryA(folder.c_str(), nullptr);
        SetEnvironmentVariableA("LOCALAPPDATA", folder.c_str());
    }
    ~ScopedLocalAppData() {
        // A null value removes the variable, so one that was not set before is gone again
        // afterwards.
        SetEnvironmentVariableA("LOCALAPPDATA", m_had ? m_previous.c_str() : nullptr);
    }
    // A copy would restore the variable when it dies, while the first object still relies on its
    // own folder.
    ScopedLocalAppData(const ScopedLocalAppData&) = delete;
    ScopedLocalAppData& operator=(const ScopedLocalAppData&) = delete;

private:
    bool m_had = false;
    std::string m_previous;
};

// One stored value and the verdict expected for it. The bytes are stored as given, so a row
// decides on its terminating zero itself, through Sz.
struct JudgeRow {
    const char* setting;
    DWORD type;
    std::string bytes;  // "\x01" alone: leave the value absent
    Judgement::State state;
    std::string message;  // exact; "<dir>" stands for the case's folder without its backslash
};

// GoogleTest uses this to print a row. It gives the size in place of the bytes, which hold zeros
// and texts of over a thousand characters.
void PrintTo(const JudgeRow& row, std::ostream* out) {
    *out << row.setting << " type " << row.type << " (" << row.bytes.size() << " bytes)";
}

std::string Expand(std::string text) {
    // The last character of the folder is its backslash; without it a row can write
    // "<dir>\\EventLog.dat" and also name the folder itself.
    const std::string dir = TempDir().substr(0, TempDir().size() - 1);
    // Goes on until no mark is left. It ends because "<" and ">" cannot occur in a Windows path,
    // so the inserted folder brings no new mark.
    for (size_t at; (at = text.find("<dir>")) != std::string::npos;) text.replace(at, 5, dir);
    return text;
}

class JudgeTest : public ::testing::TestWithParam<JudgeRow> {};

// Takes the whole way from Write through the registry and Read to Judge, so the size and type are
// those the registry returned.
TEST_P(JudgeTest, NamesWhatIsWrongWithAStoredValue) {
    const JudgeRow& row = GetParam();
    const settings::Setting& setting = Named(row.setting);
    // The bytes and the message are both expanded, because the messages about a location quote the
    // path they judged.
    if (row.bytes != "\x01") Store(setting, row.type, Expand(row.bytes));
    const Judgement judgement = settings::Judge(setting, settings::Read(setting));
    EXPECT_EQ(row.state, judgement.state) << judgement.message;
    EXPECT_EQ(Expand(row.message), judgement.message);
}

// The longest statement the frozen-application setting takes; the table adds one "p" to go just
// over it.
const std::string k259(259, 'p');

// The two REG_SZ rows for the scan interval differ by size. "60" with its zero is 3 bytes and of
// no use, while "600" is 4 bytes, 36 30 30 00, which read as a number give hexadecimal 303036, or
// 3158070. The 2-byte value is built with its length, since its second byte is a zero. The
// overlong location has 3 + 258 = 261 characters, one above its limit, and 262 bytes with the
// zero.
INSTANTIATE_TEST_SUITE_P(
    Table, JudgeTest,
    ::testing::Values(
        // Missing: what the product does without it (a remark, not a fault).
        JudgeRow{"Setting", REG_DWORD, "\x01", Judgement::kNotSet,
                 "not set: the engine ends when it next idles"},
        JudgeRow{"Alarms\\FrozenApp\\Problem", REG_SZ, "\x01", Judgement::kNotSet,
                 "not set: nothing is handed over when an application stops answering"},
        // Seconds: type, size, sign; 0 is allowed, with a warning.
        JudgeRow{"Setting", REG_DWORD, Dword(60), Judgement::kUsable, ""},
        JudgeRow{"Scan Interval", REG_SZ, Sz("60"), Judgement::kUnusable,
                 "wrong type REG_SZ, expected REG_DWORD"},
        // Any value of 4 bytes is read as the number, whatever its type: named, not refused.
        JudgeRow{"Setting", REG_BINARY, Dword(60), Judgement::kWarning,
                 "stored as REG_BINARY, not REG_DWORD: its 4 bytes are read as 60 seconds"},
        JudgeRow{"Scan Interval", REG_SZ, Sz("600"), Judgement::kWarning,
                 "stored as REG_SZ, not REG_DWORD: its 4 bytes are read as 3158070 seconds"},
        JudgeRow{"Setting", REG_BINARY, Dword(-5), Judgement::kUnusable,
                 "negative (-5): the engine ends when it next idles"},
        JudgeRow{"Setting", REG_QWORD, std::string(8, '\0'), Judgement::kUnusable,
                 "wrong type REG_QWORD, expected REG_DWORD"},
        JudgeRow{"Setting", REG_DWORD, std::string("\x3c\x00", 2), Judgement::kUnusable,
                 "wrong size: 2 bytes, expected 4"},
        JudgeRow{"Scan Interval", REG_DWORD, Dword(-1), Judgement::kUnusable,
                 "negative (-1): the scanner makes one scan and ends"},
        JudgeRow{"Setting", REG_DWORD, Dword(-2147483647 - 1), Judgement::kUnusable,
                 "negative (-2147483648): the engine ends when it next idles"},
        JudgeRow{"Scan Interval", REG_DWORD, Dword(0), Judgement::kWarning,
                 "0: scans follow each other without a pause and keep a processor busy"},
        JudgeRow{"Scan Interval", REG_DWORD, Dword(2147483647), Judgement::kUsable, ""},
        // Statements: 259 characters fit the scanner's 260 bytes, 1023 the shutdown alarm's.
        JudgeRow{"Alarms\\FrozenApp\\Problem", REG_SZ, Sz(k259), Judgement::kUsable, ""},
        JudgeRow{"Alarms\\FrozenApp\\Problem", REG_SZ, Sz(k259 + "p"), Judgement::kUnusable,
                 "too long: 261 bytes, at most 259 characters"},
        JudgeRow{"Alarms\\FrozenApp\\Problem", REG_SZ, Sz(std::string(1023, 'p')),
                 Judgement::kUnusable, "too long: 1,024 bytes, at most 259 characters"},
        JudgeRow{"Alarms\\Shutdown\\Problem", REG_SZ, Sz(std::string(1023, 'p')),
                 Judgement::kUsable, ""},
        JudgeRow{"Alarms\\Shutdown\\Problem", REG_SZ, Sz(std::string(1024, 'p')),
                 Judgement::kUnusable, "too long: 1,025 bytes, at most 1023 characters"},
        JudgeRow{"Alarms\\Shutdown\\Problem", REG_EXPAND_SZ, Sz("x"), Judgement::kUnusable,
                 "wrong type REG_EXPAND_SZ, expected REG_SZ"},
        JudgeRow{"Alarms\\Shutdown\\Problem", REG_SZ, Sz(""), Judgement::kUnusable,
                 "empty: an empty statement is not a problem Remedian can work on"},
        // The event-log location.
        JudgeRow{"EventLog_Location", REG_SZ, Sz("<dir>\\EventLog.dat"), Judgement::kUsable, ""},
        JudgeRow{"EventLog_Location", REG_SZ, Sz("<dir>"), Judgement::kUnusable,
                 "a folder: <dir> is a folder, not a file"},
        JudgeRow{"EventLog_Location", REG_SZ, Sz("<dir>\\"), Judgement::kUnusable,
                 "a folder: <dir>\\ names a folder, not a file"},
        JudgeRow{"EventLog_Location", REG_SZ, Sz("<dir>\\nul.dat"), Judgement::kUnusable,
                 "a device: nul.dat is a device name, not a file"},
        JudgeRow{"EventLog_Location", REG_SZ, Sz("\\\\.\\COM1"), Judgement::kUnusable,
                 "a device path: \\\\.\\COM1 is not a file"},
        JudgeRow{"EventLog_Location", REG_SZ, Sz("<dir>\\missing\\EventLog.dat"),
                 Judgement::kUnusable, "its folder <dir>\\missing does not exist"},
        JudgeRow{"EventLog_Location", REG_SZ, Sz("EventLog.dat"), Judgement::kUnusable,
                 "not a full path: each program would look for EventLog.dat in its own "
                 "current folder"},
        JudgeRow{"EventLog_Location", REG_SZ, Sz("C:\\" + std::string(258, 'a')),
                 Judgement::kUnusable, "too long: 262 bytes, at most 260 characters"},
        JudgeRow{"EventLog_Location", REG_EXPAND_SZ, Sz("%TEMP%\\EventLog.dat"),
                 Judgement::kUnusable, "wrong type REG_EXPAND_SZ, expected REG_SZ"}));

TEST(ProductSettings, DefaultsAreWrittenWhereAbsentAndNeverOverExistingValues) {
    // Moves the user's data folder into the test's own, so the default log location is known and
    // nothing is created in the real one.
    ScopedLocalAppData localAppData(TempDir() + "Local");
    // Existing values, one of them of a type the product cannot use: all stay as they are.
    Store(Named("Setting"), REG_DWORD, Dword(5));
    // Unusable but present, which is what counts for leaving it alone.
    Store(Named("Scan Interval"), REG_SZ, Sz("60"));
    Store(Named("Alarms\\FrozenApp\\Problem"), REG_SZ, Sz("Mine"));

    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(settings::WriteDefaultsWhereAbsent(written, error)) << error;
    // The names come in the order of All(), and the three settings stored above are not among
    // them.
    EXPECT_EQ((std::vector<std::string>{"Alarms\\Shutdown\\Problem",
                                        "Context_EventLog\\EventLog_Location"}),
              written);
    const settings::Stored idle = settings::Read(Named("Setting"));
    EXPECT_EQ(Dword(5), std::string(idle.bytes.begin(), idle.bytes.end()));
    const settings::Stored interval = settings::Read(Named("Scan Interval"));
    // Type and bytes are both checked, since a repair to REG_DWORD would also be a change.
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), interval.type);
    EXPECT_EQ(Sz("60"), std::string(interval.bytes.begin(), interval.bytes.end()));
    std::string text;
    ASSERT_TRUE(settings::StoredText(settings::Read(Named("Alarms\\FrozenApp\\Problem")), text));
    EXPECT_EQ("Mine", text);

    // The log's default lies in the user's data folder, which is made for it.
    ASSERT_TRUE(settings::StoredText(settings::Read(Named("EventLog_Location")), text));
    EXPECT_EQ(TempDir() + "Local\\Tarvel\\Mendwell\\EventLog.dat", text);
    // The constructor above made "Local" alone; the two levels below it must come from writing the
    // default.
    const DWORD folder = GetFileAttributesA((TempDir() + "Local\\Tarvel\\Mendwell").c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, folder);
    EXPECT_TRUE(folder & FILE_ATTRIBUTE_DIRECTORY);
    const Judgement location = settings::Judge(Named("EventLog_Location"),
                                               settings::Read(Named("EventLog_Location")));
    EXPECT_EQ(Judgement::kUsable, location.state) << location.message;
    // Default works out the path anew from %LOCALAPPDATA%, so this holds while the scoped variable
    // is still in place.
    EXPECT_TRUE(location.isDefault);

    // Everything is set now: a second round writes nothing.
    written.clear();
    ASSERT_TRUE(settings::WriteDefaultsWhereAbsent(written, error)) << error;
    EXPECT_TRUE(written.empty());
}

TEST(ProductSettings, EveryDefaultIsUsableAndJudgedTheDefault) {
    ScopedLocalAppData localAppData(TempDir() + "Local");
    DWORD error = 0;
    // Without the folder the default log location would be judged unusable, as its folder would
    // not exist.
    ASSERT_TRUE(settings::CreateUserDataFolder(error)) << error;
    for (const settings::Setting& setting : settings::All()) {
        SCOPED_TRACE(settings::FullName(setting));
        // Judges the default directly, without the registry. This catches a default text that is
        // empty or longer than its own setting allows.
        const Judgement judgement = settings::Judge(setting, settings::Default(setting));
        EXPECT_EQ(Judgement::kUsable, judgement.state) << judgement.message;
        EXPECT_TRUE(judgement.isDefault);
    }
    // The marker is independent of the values: neither asking for the defaults nor judging them
    // has set it.
    EXPECT_FALSE(settings::DefaultsWritten());
    ASSERT_TRUE(settings::MarkDefaultsWritten());
    EXPECT_TRUE(settings::DefaultsWritten());
}

struct ParseRow {
    const char* setting;
    std::string text;
    bool accepted;
    std::string stored;  // accepted: the bytes written; refused: the reason
};

void PrintTo(const ParseRow& row, std::ostream* out) {
    *out << row.setting << " = ";
    // Texts of 259 and 260 characters would fill the report, so above 40 the length stands for
    // them.
    if (row.text.size() > 40) *out << row.text.size() << " characters";
    else *out << row.text;
}

class ParseTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseTest, AcceptsOnlyWhatTheProductCanUse) {
    const ParseRow& row = GetParam();
    settings::Stored value;
    std::string error;
    // The same marks work here as in the judgement table: the folder is put into the typed text
    // and into the expected bytes or reason.
    const bool accepted = settings::Parse(Named(row.setting), Expand(row.text), value, error);
    // Ends the test on a mismatch, because the branches below read either the value or the error,
    // whichever the expected result promises.
    ASSERT_EQ(row.accepted, accepted) << error;
    if (accepted) {
        EXPECT_EQ(Expand(row.stored), std::string(value.bytes.begin(), value.bytes.end()));
    } else {
        // The whole reason is compared, so a change of wording in Parse or in the period parser
        // shows up here.
        EXPECT_EQ(Expand(row.stored), error);
    }
}

// The rows stand on both sides of each limit. 1h30m is 3600 + 1800 = 5400 seconds; 2147483647 is
// the largest number that still reads back as positive, and one more is refused. 259 characters
// are stored as 260 bytes, and 260 characters are refused. 0 is accepted although Judge warns
// about it, since the programs can use it.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseTest,
    ::testing::Values(
        ParseRow{"Setting", "60", true, Dword(60)},
        ParseRow{"Setting", "1h30m", true, Dword(5400)},
        ParseRow{"Scan Interval", "0", true, Dword(0)},
        ParseRow{"Scan Interval", "2147483647", true, Dword(2147483647)},
        ParseRow{"Scan Interval", "2147483648", false,
                 "\"2147483648\" is 2,147,483,648 seconds, at most 2,147,483,647 can be stored"},
        ParseRow{"Setting", "-1", false,
                 "\"-1\" is not a period (seconds, or forms like 90s, 15m, 2h, 1d)"},
        ParseRow{"Alarms\\FrozenApp\\Problem", std::string(259, 'x'), true,
                 Sz(std::string(259, 'x'))},
        ParseRow{"Alarms\\FrozenApp\\Problem", std::string(260, 'x'), false,
                 "too long: 260 characters, at most 259 characters"},
        ParseRow{"Alarms\\Shutdown\\Problem", "", false, "an empty text"},
        ParseRow{"EventLog_Location", "<dir>\\events.dat", true, Sz("<dir>\\events.dat")},
        ParseRow{"EventLog_Location", "<dir>", false, "a folder: <dir> is a folder, not a file"}));

TEST(ProductSettings, FindTakesFullNamesAndUniqueValueNamesInAnyCase) {
    std::string error;
    // "Scan Interval" occurs once in the table, so the value's name alone is enough.
    const settings::Setting* interval = settings::Find("scan interval", error);
    ASSERT_NE(nullptr, interval) << error;
    EXPECT_EQ("Alarms\\FrozenApp\\Scan Interval", settings::FullName(*interval));
    // This value's name is shared by two settings, so the section has to decide.
    const settings::Setting* shutdown = settings::Find("ALARMS\\SHUTDOWN\\PROBLEM", error);
    ASSERT_NE(nullptr, shutdown) << error;
    EXPECT_EQ("Alarms\\Shutdown\\Problem", settings::FullName(*shutdown));

    EXPECT_EQ(nullptr, settings::Find("Problem", error));
    // Both candidates are listed by full name, in the order of All(), ready to be typed back.
    EXPECT_EQ("\"Problem\" names more than one setting; give its key too: "
              "\"Alarms\\FrozenApp\\Problem\" \"Alarms\\Shutdown\\Problem\"",
              error);
    EXPECT_EQ(nullptr, settings::Find("Period", error));
    // Only the start is compared; the rest lists the settings and would change with the table.
    EXPECT_EQ(0u, error.find("\"Period\" is not a setting")) << error;
}

}  // namespace
