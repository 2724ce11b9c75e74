// mendwell-eventlog.exe driven as a process over files that the event log itself wrote: every
// format is parsed back and compared with the records, malformed files are refused with the
// archive's cause and the byte offset, and the file is never changed, renamed or moved.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EventLog.h"
#include "ProgramRun.h"
#include "Registry.h"
#include "RegistrySnapshot.h"
#include "afx/CTime.h"
#include "testsupport/Caller.h"
#include "testsupport/IsolatedMachineState.h"

namespace {

using programtest::ProgramResult;
using programtest::RunProgram;

const char kProgram[] = "mendwell-eventlog.exe";

std::string Trace(const std::vector<std::string>& arguments, const ProgramResult& result) {
    return programtest::CommandText(kProgram, arguments) + "\n  exit " +
           std::to_string(result.exitCode) + "\n  out: " + result.out.substr(0, 2000) +
           "\n  err: " + result.err;
}

// What record i (from 0) of a test file holds. Odd records carry a time stamp of 1997, even
// ones of 2026, both in the log's own format.
struct RecordText {
    std::string timeDate, description, moreInfo;
    int eventType;
    int question, action, problem;
};

RecordText Expected(int i) {
    RecordText r;
    r.timeDate = i % 2 ? "07:02:25 PM at Tuesday, October 14, 1997"
                       : "10:15:00 AM at Monday, December 21, 2026";
    r.description = "Record " + std::to_string(i) + ", with \"quotes\", commas\r\nand a break";
    r.moreInfo = "caf\xE9";  // a non-ASCII byte of the ANSI code page
    r.eventType = i % 7 - 3;
    r.question = i;
    r.action = -i;
    r.problem = 1000 + i;
    return r;
}

std::string Utc(int i) {
    return i % 2 ? CTime(1997, 10, 14, 19, 2, 25).FormatGmt("%Y-%m-%dT%H:%M:%SZ").GetString()
                 : CTime(2026, 12, 21, 10, 15, 0).FormatGmt("%Y-%m-%dT%H:%M:%SZ").GetString();
}

std::string AnsiToUtf8(const std::string& ansi) {
    wchar_t wide[256] = {};
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                                      wide, 256);
    char utf8[1024] = {};
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, sizeof utf8, nullptr, nullptr);
    return std::string(utf8, static_cast<size_t>(m));
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SetLocation(const std::string& path, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    Registry key("Context_EventLog", HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\");
    ASSERT_EQ(1, key.SetValue("EventLog_Location", REG_SZ,
                              reinterpret_cast<const unsigned char*>(path.c_str()),
                              static_cast<unsigned long>(path.size() + 1)));
}

// The event log itself writes a file of `count` records at `path`.
std::string MakeLogFile(const std::string& name, int count, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    const std::string path = testsupport::IsolatedMachineState::TempDir() + name;
    SetLocation(path);
    {
        EventLog log;
        for (int i = 0; i < count; ++i) {
            const RecordText r = Expected(i);
            auto* record = new EventObject;
            CString timeDate(r.timeDate.c_str());
            record->SetTimeDate(timeDate);
            record->SetEventObjectDescription(CString(r.description.c_str()));
            record->SetMoreInfo(CString(r.moreInfo.c_str()));
            record->SetEventType(static_cast<EVENTTYPE>(r.eventType));
            ID_Info question, action, problem;
            question.SetID(r.question, "Q");
            action.SetID(r.action, "A");
            problem.SetID(r.problem, "P");
            record->SetAtomIDInfo(problem, action, question);
            log.Add(*record);
        }
    }
    EXPECT_EQ(count == 0, ReadBytes(path).empty());
    return path;
}

// A file's bytes, and that nothing was set aside beside it.
void ExpectUntouched(const std::string& path, const std::string& bytes,
                     testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    EXPECT_EQ(bytes, ReadBytes(path)) << path;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((path + ".unreadable").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((path + ".new").c_str()));
}

void ExpectRecordJson(const nlohmann::json& row, int i) {
    SCOPED_TRACE("record " + std::to_string(i));
    const RecordText r = Expected(i);
    EXPECT_EQ(i + 1, row["record"].get<int>());
    EXPECT_EQ(r.timeDate, row["timeDate"].get<std::string>());
    EXPECT_EQ(Utc(i), row["time"].get<std::string>());
    EXPECT_EQ(r.description, row["description"].get<std::string>());
    EXPECT_EQ(AnsiToUtf8(r.moreInfo), row["moreInfo"].get<std::string>());
    EXPECT_EQ(r.eventType, row["eventType"].get<int>());
    EXPECT_EQ("Q" + std::to_string(r.question), row["question"]["id"].get<std::string>());
    EXPECT_EQ("Q", row["question"]["category"].get<std::string>());
    EXPECT_EQ(r.question, row["question"]["number"].get<int>());
    EXPECT_EQ("A" + std::to_string(r.action), row["action"]["id"].get<std::string>());
    EXPECT_EQ(r.action, row["action"]["number"].get<int>());
    EXPECT_EQ("P" + std::to_string(r.problem), row["problem"]["id"].get<std::string>());
    EXPECT_EQ(r.problem, row["problem"]["number"].get<int>());
}

// RFC 4180: records end in CRLF; a quoted field may hold commas, quotes (doubled) and line
// breaks.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row.push_back(field);
            field.clear();
            rows.push_back(row);
            row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    EXPECT_TRUE(field.empty() && row.empty()) << "the last record has no CRLF";
    return rows;
}

class EventLogShow : public ::testing::TestWithParam<int> {};

TEST_P(EventLogShow, EachFormatParsesBackToTheRecordsTheLogWrote) {
    const int count = GetParam();
    const std::string path = MakeLogFile("events.dat", count);
    const std::string bytes = ReadBytes(path);

    ProgramResult result = RunProgram(kProgram, {"show", path, "--format", "json"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << result.out.substr(0, 2000);
    EXPECT_EQ(count, document["recordCount"].get<int>());
    EXPECT_EQ(path, document["file"].get<std::string>());
    ASSERT_EQ(static_cast<size_t>(count), document["records"].size());
    for (int i = 0; i < count; ++i) ExpectRecordJson(document["records"][static_cast<size_t>(i)], i);

    result = RunProgram(kProgram, {"show", path, "--format", "csv"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    const auto rows = ParseCsv(result.rawOut);
    ASSERT_EQ(static_cast<size_t>(count) + 1, rows.size());
    ASSERT_EQ(15u, rows[0].size());
    EXPECT_EQ("record", rows[0][0]);
    EXPECT_EQ("description", rows[0][4]);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("csv record " + std::to_string(i));
        const RecordText r = Expected(i);
        const auto& row = rows[static_cast<size_t>(i) + 1];
        ASSERT_EQ(15u, row.size());
        EXPECT_EQ(std::to_string(i + 1), row[0]);
        EXPECT_EQ(r.timeDate, row[1]);
        EXPECT_EQ(Utc(i), row[2]);
        EXPECT_EQ(std::to_string(r.eventType), row[3]);
        EXPECT_EQ(r.description, row[4]);  // quotes, comma and CRLF as the file holds them
        EXPECT_EQ(r.moreInfo, row[5]);     // the ANSI byte as the file holds it
        EXPECT_EQ("Q" + std::to_string(r.question), row[6]);
        EXPECT_EQ(std::to_string(r.action), row[11]);
        EXPECT_EQ(std::to_string(r.problem), row[14]);
    }

    result = RunProgram(kProgram, {"show", path});
    ASSERT_EQ(0, result.exitCode) << result.err;
    size_t blocks = 0;
    for (size_t at = result.out.find("Record "); at != std::string::npos;
         at = result.out.find("\nRecord ", at + 1)) {
        ++blocks;
    }
    if (count == 0) {
        EXPECT_EQ("No records.\n", result.out);
    } else {
        EXPECT_EQ(static_cast<size_t>(count), blocks);
        EXPECT_NE(std::string::npos,
                  result.out.find("  Description:  Record 0, with \"quotes\", commas\n"))
            << result.out.substr(0, 600);
        EXPECT_NE(std::string::npos, result.out.find("  Problem:      P1000 (category \"P\", "
                                                     "number 1000)"));
    }
    ExpectUntouched(path, bytes);
}

INSTANTIATE_TEST_SUITE_P(Records, EventLogShow, ::testing::Values(0, 1, 1000));

TEST(EventLogProgram, ShowWithoutAFileReadsTheLogsOwnLocationAndWritesNothing) {
    const std::string path = MakeLogFile("own.dat", 3);
    const std::string bytes = ReadBytes(path);
    const std::string registry = programtest::RegistrySnapshot();
    ProgramResult result = RunProgram(kProgram, {"show", "--format", "json"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    nlohmann::json document = nlohmann::json::parse(result.out);
    EXPECT_EQ(path, document["file"].get<std::string>());
    EXPECT_EQ(3u, document["records"].size());
    ExpectUntouched(path, bytes);
    EXPECT_EQ(registry, programtest::RegistrySnapshot());
}

TEST(EventLogProgram, TailAndSinceSelectRecords) {
    const std::string path = MakeLogFile("select.dat", 10);
    struct Row {
        std::vector<std::string> arguments;
        std::vector<int> records;  // record numbers in the file, from 1
    } rows[] = {
        {{"show", path, "--format", "json", "--tail", "3"}, {8, 9, 10}},
        {{"show", path, "--format", "json", "--tail", "0"}, {}},
        {{"show", path, "--format", "json", "--tail", "50"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {{"show", path, "--format", "json", "--since", "2000-01-01T00:00Z"}, {1, 3, 5, 7, 9}},
        {{"show", path, "--format", "json", "--since", "2000-01-01", "--tail", "2"}, {7, 9}},
        {{"show", path, "--format", "json", "--since", "2030-01-01T00:00:00Z"}, {}},
        {{"show", path, "--format", "json", "--since", "1990-01-01T00:00:00+05:00"},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Row& row : rows) {
        ProgramResult result = RunProgram(kProgram, row.arguments);
        SCOPED_TRACE(Trace(row.arguments, result));
        ASSERT_EQ(0, result.exitCode);
        nlohmann::json document = nlohmann::json::parse(result.out);
        EXPECT_EQ(10, document["recordCount"].get<int>());
        std::vector<int> shown;
        for (const auto& record : document["records"]) shown.push_back(record["record"].get<int>());
        // Record numbers count from 1 while Expected counts from 0: record n is Expected(n-1).
        std::vector<int> expected = row.records;
        EXPECT_EQ(expected, shown);
    }
}

TEST(EventLogProgram, ValidateGivesTheCauseAndTheByteOffset) {
    const std::string good = MakeLogFile("good.dat", 3);
    const std::string goodBytes = ReadBytes(good);
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    const size_t length = goodBytes.size();

    std::string schema6 = goodBytes;
    schema6[4] = 6;  // the first class description: FF FF, then the schema 07 00
    std::string otherClass = goodBytes;
    otherClass[18] = 'X';  // "EventObjecX"
    struct Row {
        const char* name;
        std::string bytes;
        int exitCode;
        std::string expected;  // on standard output (0) or standard error (1)
    } rows[] = {
        {"good.dat", goodBytes, 0, "well formed, 3 records in " + std::to_string(length)},
        {"empty.dat", std::string(), 0, "well formed, 0 records in 0 bytes"},
        // The last record's event type (4 bytes) lacks its last 2: reading stops at the end.
        {"cut.dat", goodBytes.substr(0, length - 2), 1,
         "endOfFile (" },
        {"trailing.dat", goodBytes + std::string("\x01\x02\x03", 3), 1,
         "genericException (3 bytes follow the last of the 3 records) at byte offset " +
             std::to_string(length) + ", after 3 whole records"},
        // count 2 + tag 2 + schema 2 + name length 2 + name 11: refused after the name.
        {"schema6.dat", schema6, 1, "badSchema"},
        {"class.dat", otherClass, 1, "badClass"},
    };
    for (const Row& row : rows) {
        const std::string path = dir + row.name;
        if (row.bytes != goodBytes || path != good) WriteBytes(path, row.bytes);
        ProgramResult result = RunProgram(kProgram, {"validate", path});
        SCOPED_TRACE(Trace({"validate", path}, result));
        EXPECT_EQ(row.exitCode, result.exitCode);
        if (row.exitCode == 0) {
            EXPECT_NE(std::string::npos, result.out.find(row.expected));
            EXPECT_EQ("", result.err);
        } else {
            EXPECT_NE(std::string::npos, result.err.find(row.expected));
            EXPECT_NE(std::string::npos, result.err.find(path + " is not well formed: "));
            EXPECT_EQ("", result.out);
            EXPECT_EQ(1, std::count(result.err.begin(), result.err.end(), '\n'));
            // show refuses the same file and prints no record
            ProgramResult shown = RunProgram(kProgram, {"show", path, "--format", "json"});
            EXPECT_EQ(1, shown.exitCode);
            EXPECT_EQ("", shown.out);
        }
        ExpectUntouched(path, row.bytes);
    }
    const struct {
        const char* name;
        std::string offset;
    } offsets[] = {
        {"cut.dat", "at byte offset " + std::to_string(length - 2) + ", after 2 whole records"},
        {"schema6.dat", "at byte offset 19, after 0 whole records"},
        {"class.dat", "at byte offset 19, after 0 whole records"},
    };
    for (const auto& row : offsets) {
        ProgramResult result = RunProgram(kProgram, {"validate", dir + row.name});
        SCOPED_TRACE(row.name + std::string(": ") + result.err);
        EXPECT_NE(std::string::npos, result.err.find(row.offset));
    }
}

TEST(EventLogProgram, MissingFilesAndBadCommandLinesAreRefused) {
    const std::string missing = testsupport::IsolatedMachineState::TempDir() + "none.dat";
    struct Row {
        std::vector<std::string> arguments;
        int exitCode;
        const char* reason;
    } rows[] = {
        {{"validate", missing}, 3, "none.dat"},
        {{"show", missing}, 3, "none.dat"},
        {{"show", missing, "--format", "xml"}, 2, "xml"},
        {{"show", missing, "--tail", "-1"}, 2, "--tail"},
        {{"show", missing, "--tail", "many"}, 2, "--tail"},
        {{"show", missing, "--since", "yesterday"}, 2, "--since"},
        {{"validate"}, 2, "FILE"},
        {{"delete", missing}, 2, "delete"},
        {{}, 2, "subcommand"},
    };
    for (const Row& row : rows) {
        ProgramResult result = RunProgram(kProgram, row.arguments);
        SCOPED_TRACE(Trace(row.arguments, result));
        EXPECT_EQ(row.exitCode, result.exitCode);
        EXPECT_NE(std::string::npos, result.err.find(row.reason));
        EXPECT_NE(std::string::npos, result.err.find("mendwell-eventlog: "));
        EXPECT_EQ("", result.out);
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(missing.c_str()));
    for (const char* help : {"/?", "--help"}) {
        ProgramResult result = RunProgram(kProgram, {help});
        EXPECT_EQ(0, result.exitCode) << help;
        EXPECT_NE(std::string::npos, result.out.find("validate")) << result.out;
    }
    ProgramResult result = RunProgram(kProgram, {"show", "/?"});
    EXPECT_EQ(0, result.exitCode);
    EXPECT_NE(std::string::npos, result.out.find("--since")) << result.out;
}

}  // namespace
