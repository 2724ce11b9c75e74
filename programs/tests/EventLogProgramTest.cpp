// mendwell-eventlog.exe driven as a process over files that the event log itself wrote: every
// format is parsed back and compared with the records, malformed files are refused with the
// archive's cause and the byte offset, and the file is never changed, renamed or moved.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EventLog.h"
#include "EventLogHash.h"
#include "EventLogPendingFiles.h"
#include "ProgramRun.h"
#include "Registry.h"
#include "RegistrySnapshot.h"
#include "afx/CException.h"
#include "afx/CTime.h"
#include "testsupport/Caller.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/IsolatedMachineState.h"
#include "mendwell/UniqueHandle.h"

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
    // A non-ASCII byte of the ANSI code page; every third record also names a full disk.
    r.moreInfo = i % 3 ? "caf\xE9" : "caf\xE9, Disk FULL";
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

// show of a damaged file gives the records read before the fault, each form, then says
// where reading stopped, with exit 1; the file is left as it is.
void ExpectDamagedShow(const std::string& path, int wholeRecords, const std::string& cause,
                       testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    const std::string bytes = ReadBytes(path);
    ProgramResult json = RunProgram(kProgram, {"show", path, "--format", "json"});
    SCOPED_TRACE(Trace({"show", path, "--format", "json"}, json));
    EXPECT_EQ(1, json.exitCode);
    nlohmann::json document = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded());
    EXPECT_FALSE(document["wellFormed"].get<bool>());
    EXPECT_EQ(wholeRecords, document["fault"]["wholeRecords"].get<int>());
    ASSERT_EQ(static_cast<size_t>(wholeRecords), document["records"].size());
    for (int i = 0; i < wholeRecords; ++i) ExpectRecordJson(document["records"][static_cast<size_t>(i)], i);
    EXPECT_NE(std::string::npos, json.err.find(path + " is not well formed: " + cause));
    EXPECT_NE(std::string::npos, json.err.find("at byte offset "));
    EXPECT_NE(std::string::npos, json.err.find("; the records before that point are shown"));

    ProgramResult text = RunProgram(kProgram, {"show", path});
    EXPECT_EQ(1, text.exitCode);
    EXPECT_EQ(json.err, text.err);
    for (int i = 1; i <= wholeRecords + 1; ++i) {
        const bool shown = text.out.find("Record " + std::to_string(i) + "\n") != std::string::npos;
        EXPECT_EQ(i <= wholeRecords, shown) << "record " << i << "\n" << text.out.substr(0, 600);
    }
    ExpectUntouched(path, bytes);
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
        int wholeRecords;      // what show gives of a damaged file
    } rows[] = {
        {"good.dat", goodBytes, 0, "well formed, 3 records in " + std::to_string(length), 3},
        {"empty.dat", std::string(), 0, "well formed, 0 records in 0 bytes", 0},
        // The last record's event type (4 bytes) lacks its last 2: reading stops at the end.
        {"cut.dat", goodBytes.substr(0, length - 2), 1, "endOfFile (", 2},
        {"trailing.dat", goodBytes + std::string("\x01\x02\x03", 3), 1,
         "genericException (3 bytes follow the last of the 3 records) at byte offset " +
             std::to_string(length) + ", after 3 whole records",
         3},
        // count 2 + tag 2 + schema 2 + name length 2 + name 11: refused after the name.
        {"schema6.dat", schema6, 1, "badSchema", 0},
        {"class.dat", otherClass, 1, "badClass", 0},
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
            ExpectDamagedShow(path, row.wholeRecords, row.expected);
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
        {{"show", missing, "--until", "tomorrow"}, 2, "--until"},
        {{"show", missing, "--type", "1.5"}, 2, "--type"},
        {{"show", missing, "--type", "4294967296"}, 2, "--type"},
        {{"show", missing, "--follow", "--reverse"}, 2, "--reverse"},
        {{"clear", "--backup"}, 2, "--backup"},
        {{"clear", "--backup", ""}, 2, "--backup"},
        {{"info", missing, "--xml"}, 2, "--xml"},
        {{"show", missing, "--bookmark", ""}, 2, "--bookmark"},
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

// The record numbers that `show ... --format json` gives.
std::vector<int> ShownNumbers(const std::vector<std::string>& arguments, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    ProgramResult result = RunProgram(kProgram, arguments);
    SCOPED_TRACE(Trace(arguments, result));
    EXPECT_EQ(0, result.exitCode);
    std::vector<int> shown;
    nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
    if (document.is_discarded()) {
        ADD_FAILURE() << "not JSON";
        return shown;
    }
    for (const auto& record : document["records"]) shown.push_back(record["record"].get<int>());
    return shown;
}

TEST(EventLogProgram, FiltersSelectFromAKnownFile) {
    // Record n (from 1) is Expected(n - 1): odd n made in 2026, even n in 1997; event type
    // (n - 1) % 7 - 3; "Disk FULL" in the more info of n = 1, 4, 7, 10.
    const std::string path = MakeLogFile("filters.dat", 10);
    const std::string bytes = ReadBytes(path);
    struct Row {
        std::vector<std::string> options;
        std::vector<int> records;
    } rows[] = {
        {{"--type", "-3"}, {1, 8}},
        {{"--type", "-3", "--type", "0"}, {1, 4, 8}},
        {{"--type", "-3,0,3"}, {1, 4, 7, 8}},
        {{"--type", "42"}, {}},
        {{"--grep", "disk full"}, {1, 4, 7, 10}},        // more info, any case
        {{"--grep", "CAF\xC9"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // É of the ANSI page matches é
        {{"--grep", "record 1,"}, {2}},                   // the description
        {{"--grep", "quotes\", commas\r\nand"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {{"--grep", "nowhere"}, {}},
        {{"--until", "2000-01-01T00:00Z"}, {2, 4, 6, 8, 10}},
        // Local times, as the records' texts are: both bounds are included.
        {{"--since", "1997-10-14T19:02:25", "--until", "1997-10-14T19:02:25"}, {2, 4, 6, 8, 10}},
        {{"--since", "1997-10-14T19:02:26", "--until", "2026-12-21T10:14:59"}, {}},
        {{"--until", "1997-10-14T19:02:24Z"}, {}},
        {{"--reverse"}, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {{"--reverse", "--tail", "3"}, {10, 9, 8}},
        {{"--grep", "disk", "--since", "2000-01-01", "--reverse"}, {7, 1}},
        {{"--type", "0", "--grep", "disk", "--until", "2000-01-01"}, {4}},
        {{"--tail", "2", "--grep", "disk"}, {7, 10}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> arguments = {"show", path, "--format", "json"};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        SCOPED_TRACE(programtest::CommandText(kProgram, arguments));
        EXPECT_EQ(row.records, ShownNumbers(arguments));
    }
    ExpectUntouched(path, bytes);
}

TEST(EventLogProgram, ShowOfADamagedFileGivesTheWholeRecordsBeforeTheFault) {
    const std::string good = MakeLogFile("five.dat", 5);
    const std::string bytes = ReadBytes(good);
    const std::string four = ReadBytes(MakeLogFile("four.dat", 4));
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    struct Row {
        const char* name;
        std::string bytes;
        const char* cause;
    } rows[] = {
        // The fifth record cut in its description: 4 whole records.
        {"cut-in-fifth.dat", bytes.substr(0, four.size() + 60), "endOfFile"},
        // The fifth record's class tag names no class of the file.
        {"bad-tag.dat", bytes.substr(0, four.size()) + std::string("\x05\x80", 2) +
                            bytes.substr(four.size() + 2), "badIndex"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string file = row.bytes;
        file[0] = 5;  // the count still says five
        WriteBytes(dir + row.name, file);
        ProgramResult validate = RunProgram(kProgram, {"validate", dir + row.name});
        EXPECT_EQ(1, validate.exitCode);
        EXPECT_NE(std::string::npos, validate.err.find("after 4 whole records")) << validate.err;
        ExpectDamagedShow(dir + row.name, 4, row.cause);
    }
}

TEST(EventLogProgram, InfoTellsWhereTheFileIsAndWhatItHolds) {
    const std::string path = MakeLogFile("info.dat", 10);
    const std::string bytes = ReadBytes(path);
    const std::string registry = programtest::RegistrySnapshot();
    ProgramResult result = RunProgram(kProgram, {"info", "--json"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    nlohmann::json info = nlohmann::json::parse(result.out);
    EXPECT_EQ(path, info["file"].get<std::string>());
    EXPECT_EQ("registry value", info["origin"].get<std::string>());
    EXPECT_TRUE(info["exists"].get<bool>());
    EXPECT_EQ(bytes.size(), info["size"].get<size_t>());
    EXPECT_EQ(10, info["recordCount"].get<int>());
    EXPECT_EQ(Utc(1), info["oldest"]["time"].get<std::string>());
    EXPECT_EQ(2, info["oldest"]["record"].get<int>());
    EXPECT_EQ(Utc(0), info["newest"]["time"].get<std::string>());
    EXPECT_EQ(9, info["newest"]["record"].get<int>());  // the last of the equal newest times
    EXPECT_EQ(1000, info["trim"]["threshold"].get<int>());
    EXPECT_EQ(300, info["trim"]["keep"].get<int>());
    EXPECT_EQ("newest", info["trim"]["kept"].get<std::string>());
    EXPECT_TRUE(info["wellFormed"].get<bool>());
    EXPECT_EQ(0, info["pendingRecords"].get<int>());

    result = RunProgram(kProgram, {"info"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    for (const std::string& line :
         {"Location:      " + path + "\n",
          std::string("From:          registry value: HKEY_CURRENT_USER\\Software\\Tarvel\\Mendwell\\"
                      "Context_EventLog\\EventLog_Location\n"),
          "Size:          " + std::to_string(bytes.size()) + " bytes\n", std::string("Records:       10\n"),
          std::string("Trim:          when a write would hold more than 1000 records, the newest 300 are kept\n"),
          std::string("Well formed:   yes\n"), std::string("Pending:       none\n")}) {
        EXPECT_NE(std::string::npos, result.out.find(line)) << line << "\nin:\n" << result.out;
    }
    ExpectUntouched(path, bytes);
    EXPECT_EQ(registry, programtest::RegistrySnapshot());

    // Other files and other registries.
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    WriteBytes(dir + "cut.dat", bytes.substr(0, bytes.size() - 1));
    struct Row {
        std::vector<std::string> arguments;
        int exitCode;
        const char* origin;
        bool exists;
        int records;
        bool wellFormed;
    } rows[] = {
        {{"info", dir + "cut.dat", "--json"}, 1, "command line", true, 9, false},
        {{"info", dir + "none.dat", "--json"}, 0, "command line", false, 0, true},
    };
    for (const Row& row : rows) {
        ProgramResult other = RunProgram(kProgram, row.arguments);
        SCOPED_TRACE(Trace(row.arguments, other));
        EXPECT_EQ(row.exitCode, other.exitCode);
        nlohmann::json document = nlohmann::json::parse(other.out, nullptr, false);
        ASSERT_FALSE(document.is_discarded());
        EXPECT_EQ(row.origin, document["origin"].get<std::string>());
        EXPECT_EQ(row.exists, document["exists"].get<bool>());
        EXPECT_EQ(row.records, document["recordCount"].get<int>());
        EXPECT_EQ(row.wellFormed, document["wellFormed"].get<bool>());
        EXPECT_EQ(row.wellFormed, document.find("fault") == document.end());
    }
    // Without the value the log's default is named as such.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\Context_EventLog"));
    result = RunProgram(kProgram, {"info", "--json"});
    nlohmann::json fallback = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_FALSE(fallback.is_discarded()) << result.out << result.err;
    EXPECT_EQ("C:\\EventLog.dat", fallback["file"].get<std::string>());
    EXPECT_EQ("default", fallback["origin"].get<std::string>());
}

// The names in `dir` that match `pattern`.
std::vector<std::string> FilesIn(const std::string& dir, const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

TEST(EventLogProgram, ExportWritesTheSelectionAsShowGivesIt) {
    const std::string path = MakeLogFile("export.dat", 10);
    const std::string bytes = ReadBytes(path);
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    const std::string out = dir + "out\\";
    ASSERT_TRUE(CreateDirectoryA(out.c_str(), nullptr));
    WriteBytes(out + "old.json", "an older export");
    struct Row {
        std::string file;
        std::vector<std::string> options;  // format and filters, the same for show
    } rows[] = {
        {out + "all.json", {"--format", "json"}},
        {out + "old.json", {"--format", "json", "--grep", "disk", "--reverse"}},  // replaced
        {out + "some.csv", {"--format", "csv", "--type", "-3,0", "--tail", "2"}},
        {out + "all.csv", {"--format", "csv"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> exporting = {"export", row.file};
        exporting.insert(exporting.end(), row.options.begin(), row.options.end());
        std::vector<std::string> showing = {"show", path};
        showing.insert(showing.end(), row.options.begin(), row.options.end());
        ProgramResult exported = RunProgram(kProgram, exporting);
        SCOPED_TRACE(Trace(exporting, exported));
        ASSERT_EQ(0, exported.exitCode);
        EXPECT_NE(std::string::npos, exported.out.find(" records of " + path + " exported as "));
        ProgramResult shown = RunProgram(kProgram, showing);
        ASSERT_EQ(0, shown.exitCode);
        EXPECT_EQ(shown.rawOut, ReadBytes(row.file));  // byte for byte what show gives
    }
    EXPECT_EQ(4u, FilesIn(out, "*").size() - 2);  // ".", ".." and the four exports, no temporaries

    // Refused or failed: nothing is written, the log is untouched.
    struct Refusal {
        std::vector<std::string> arguments;
        int exitCode;
        const char* reason;
    } refusals[] = {
        {{"export", path}, 2, "is the event-log file itself"},
        {{"export", dir + "EXPORT.DAT"}, 2, "is the event-log file itself"},
        {{"export", dir + "missing\\x.json", "--log", path}, 1, "nothing was exported"},
        {{"export", out + "x.json", "--log", dir + "none.dat"}, 3, "none.dat"},
        {{"export", out + "x.json", "--format", "text"}, 2, "--format"},
        {{"export", out + "x.json", "--type", "one"}, 2, "--type"},
        {{"export", out + "x.json", "--until", "later"}, 2, "--until"},
    };
    for (const Refusal& row : refusals) {
        ProgramResult result = RunProgram(kProgram, row.arguments);
        SCOPED_TRACE(Trace(row.arguments, result));
        EXPECT_EQ(row.exitCode, result.exitCode);
        EXPECT_NE(std::string::npos, result.err.find(row.reason));
    }
    ExpectUntouched(path, bytes);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((out + "x.json").c_str()));
    EXPECT_TRUE(FilesIn(dir + "missing\\", "*").empty());
    EXPECT_TRUE(FilesIn(dir, "~mv*").empty());

    // A damaged log: the records before the fault are exported, and exit 1 says so.
    WriteBytes(dir + "cut.dat", bytes.substr(0, bytes.size() - 1));
    ProgramResult damaged = RunProgram(kProgram, {"export", out + "cut.json", "--log", dir + "cut.dat"});
    EXPECT_EQ(1, damaged.exitCode);
    EXPECT_NE(std::string::npos, damaged.err.find("the records before that point were exported"));
    nlohmann::json document = nlohmann::json::parse(ReadBytes(out + "cut.json"), nullptr, false);
    ASSERT_FALSE(document.is_discarded());
    EXPECT_EQ(9u, document["records"].size());
    EXPECT_FALSE(document["wellFormed"].get<bool>());
}

// What an event log at `path` reads back: its records' descriptions, in order. (The log
// rewrites the file with the same records when it goes.)
std::vector<std::string> Descriptions(const std::string& path) {
    SetLocation(path);
    EventLog log;
    std::vector<std::string> texts;
    EventObject_List& list = log.GetEventList();
    for (POSITION at = list.GetHeadPosition(); at;) {
        texts.push_back(static_cast<const char*>(static_cast<EventObject*>(list.GetNext(at))
                                                     ->GetEventObjectDescription()));
    }
    return texts;  // the log's write at its end gives the file the same records again
}

TEST(EventLogProgram, ClearWithABackupKeepsEveryRecordInTheBackup) {
    const std::string path = MakeLogFile("clear.dat", 1000);
    const std::string bytes = ReadBytes(path);
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    const std::string backup = dir + "backup.dat";

    ProgramResult result = RunProgram(kProgram, {"clear", "--backup", backup});
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_NE(std::string::npos, result.out.find("(1000 records)")) << result.out;
    EXPECT_EQ(bytes, ReadBytes(backup));
    EXPECT_EQ("", ReadBytes(path));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));  // emptied, not removed
    ProgramResult shown = RunProgram(kProgram, {"show", backup, "--format", "json"});
    nlohmann::json document = nlohmann::json::parse(shown.out);
    ASSERT_EQ(1000u, document["records"].size());
    for (int i : {0, 1, 499, 999}) ExpectRecordJson(document["records"][static_cast<size_t>(i)], i);
    EXPECT_TRUE(FilesIn(dir, "~mv*").empty());

    // A backup that exists is never overwritten, and then the log is not cleared.
    const std::string second = MakeLogFile("clear.dat", 3);
    const std::string secondBytes = ReadBytes(second);
    result = RunProgram(kProgram, {"clear", "--backup", backup});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_NE(std::string::npos, result.err.find("already exists")) << result.err;
    EXPECT_EQ(bytes, ReadBytes(backup));
    EXPECT_EQ(secondBytes, ReadBytes(second));
    // A backup that cannot be written: the log is not cleared.
    result = RunProgram(kProgram, {"clear", "--backup", dir + "no\\such\\folder.dat"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_NE(std::string::npos, result.err.find("the log was not cleared")) << result.err;
    EXPECT_EQ(secondBytes, ReadBytes(second));

    // Without a backup, while a log holds the file's records and one of its own: its next
    // write brings back none of the cleared records, only its own.
    {
        EventLog live;
        ASSERT_EQ(3, live.GetEventList().GetCount());
        auto* own = new EventObject;
        own->SetEventObjectDescription(CString("added before the clear"));
        live.Add(*own);
        result = RunProgram(kProgram, {"clear"});
        EXPECT_EQ(0, result.exitCode) << result.err;
        EXPECT_EQ("", ReadBytes(second));
    }
    EXPECT_EQ(std::vector<std::string>{"added before the clear"}, Descriptions(second));
    SetLocation(dir + "none.dat");
    result = RunProgram(kProgram, {"clear", "--backup", dir + "b2.dat"});
    EXPECT_EQ(3, result.exitCode);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((dir + "b2.dat").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((dir + "none.dat").c_str()));
}

// A pending file whose records the log holds already, but that could not be removed (held
// open here without delete sharing, as by a folder that refuses removals), stays merged
// across a clear: the next write brings none of its records back.
TEST(EventLogProgram, ClearLeavesAMergedPendingFileThatStaysMerged) {
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    // A pending file of one record, "waited": the records as a log file holds them, after
    // the header that frames them.
    SetLocation(dir + "payload.dat");
    {
        EventLog log;
        auto* record = new EventObject;
        record->SetEventObjectDescription(CString("waited"));
        log.Add(*record);
        ASSERT_EQ(1, log.WriteSelf());
    }
    const std::string payload = ReadBytes(dir + "payload.dat");
    const std::string path = MakeLogFile("stays.dat", 3);
    EventLogPendingFiles::Header header = EventLogPendingFiles::NewHeader(1, EventLogPendingFiles::kBusy);
    header.payloadLength = payload.size();
    EventLogHash hash;
    hash.Add(reinterpret_cast<const BYTE*>(payload.data()), payload.size());
    header.payloadHash = hash.Result();
    BYTE framed[EventLogPendingFiles::kHeaderSize];
    EventLogPendingFiles::Format(header, framed);
    const std::string pending = EventLogPendingFiles::PathFor(path.c_str(), header, true, false);
    WriteBytes(pending, std::string(reinterpret_cast<const char*>(framed), sizeof framed) + payload);
    {
        mendwell::UniqueFile holder(CreateFileA(pending.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder);
        {
            EventLog log;  // merges "waited" and cannot remove its file
            auto* record = new EventObject;
            record->SetEventObjectDescription(CString("merged"));
            log.Add(*record);
            EXPECT_EQ(1, log.WriteSelf());
        }
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(pending.c_str()));
        ProgramResult result = RunProgram(kProgram, {"clear"});
        EXPECT_EQ(0, result.exitCode) << result.err;
        EXPECT_EQ("", ReadBytes(path));
    }
    {
        EventLog log;
        auto* record = new EventObject;
        record->SetEventObjectDescription(CString("after"));
        log.Add(*record);
        EXPECT_EQ(1, log.WriteSelf());
    }
    EXPECT_EQ(std::vector<std::string>{"after"}, Descriptions(path));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(pending.c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(EventLogPendingFiles::MarkPath(pending).c_str()));
}

TEST(EventLogProgram, ClearWhileALogWritesLosesNoRecord) {
    // A writer adds records one write at a time, before, while and after clear runs: the lock
    // puts clear between two writes, so every record is either in the backup or in the log
    // afterwards, once, in order.
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    const std::string path = dir + "busy.dat";
    SetLocation(path);
    std::atomic<bool> cleared{false};
    std::atomic<int> written{0};
    const int kMost = 900;  // below the trim threshold: nothing is trimmed
    std::thread writer([&] {
        EventLog log;
        for (int after = 0; written < kMost && after < 20; ++written) {
            if (cleared) ++after;
            auto* record = new EventObject;
            record->SetEventObjectDescription(CString(("w" + std::to_string(written.load())).c_str()));
            log.Add(*record);
            for (;;) {
                try {
                    if (log.WriteSelf()) break;  // a write refused for now keeps its records
                } catch (CException* e) {
                    e->Delete();
                }
                Sleep(1);
            }
        }
    });
    while (written < 10) Sleep(1);
    ProgramResult result = RunProgram(kProgram, {"clear", "--backup", dir + "backup.dat"});
    cleared = true;
    writer.join();
    ASSERT_EQ(0, result.exitCode) << result.err;
    ASSERT_LT(written.load(), kMost) << "the writer ran out of records before clear ended";
    std::vector<std::string> all = Descriptions(dir + "backup.dat");
    const std::vector<std::string> after = Descriptions(path);
    EXPECT_GE(all.size(), 10u);
    EXPECT_GE(after.size(), 20u);
    all.insert(all.end(), after.begin(), after.end());
    ASSERT_EQ(static_cast<size_t>(written.load()), all.size());
    for (int i = 0; i < written; ++i) EXPECT_EQ("w" + std::to_string(i), all[static_cast<size_t>(i)]);
}

// Waits until the follower's output holds `text`; false after `ms`.
bool WaitForOutput(const testsupport::ChildProcess& child, const std::string& text, DWORD ms) {
    const DWORD start = GetTickCount();
    while (child.Output().find(text) == std::string::npos) {
        if (GetTickCount() - start > ms || child.WaitForExit(0) != STILL_ACTIVE) return false;
        Sleep(20);
    }
    return true;
}

// Adds records described "<prefix><first>" ... "<prefix><last>" to `log`, a few per write,
// each write retried until the log reports it done. `beforeWrite` is called with the number
// of records written so far before each write.
void WriteRecords(EventLog& log, const std::string& prefix, int first, int last,
                  const std::function<void(int)>& beforeWrite, std::vector<std::string>& failures) {
    for (int i = first; i <= last;) {
        beforeWrite(i - first);
        const int batch = 1 + i % 9;
        for (int n = 0; n < batch && i <= last; ++n, ++i) {
            auto* record = new EventObject;
            record->SetEventObjectDescription(CString((prefix + std::to_string(i)).c_str()));
            record->SetEventType(static_cast<EVENTTYPE>(i % 4));
            log.Add(*record);
        }
        // A write refused for now, or one that failed half-way, leaves the list as it was:
        // the same records are written again.
        for (int attempt = 0;; ++attempt) {
            ASSERT_LT(attempt, 10000) << "the log could not write";
            try {
                if (log.WriteSelf()) break;
            } catch (CException* e) {
                char message[256] = {};
                e->GetErrorMessage(message, sizeof message);
                failures.push_back(message);
                e->Delete();
            }
            Sleep(1);
        }
    }
}

TEST(EventLogProgram, FollowGivesEveryRecordOfAWriterOnceThroughTrimsAndAClear) {
    // Six records; the sixth (Expected(5)) is of event type 2.
    const std::string path = MakeLogFile("follow.dat", 6);
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    testsupport::ChildProcess::Options options;
    options.directory = dir;
    options.variableName = "MENDWELL_HKCU_OVERRIDE";
    options.variableValue = testsupport::IsolatedMachineState::ScratchPath();
    // Two followers of the log's own file: JSON lines, and text blocks of the type-2 records
    // from the last one on.
    testsupport::ChildProcess json(
        programtest::CommandText(kProgram, {"show", "--follow", "--format", "json"}),
        dir + "json-out.txt", dir + "json-err.txt", options);
    testsupport::ChildProcess text(
        programtest::CommandText(kProgram, {"show", "--follow", "--type", "2", "--tail", "1"}),
        dir + "text-out.txt", dir + "text-err.txt", options);
    ASSERT_TRUE(json.Started()) << json.StartError();
    ASSERT_TRUE(text.Started()) << text.StartError();
    // Both have read the file once before the writer starts.
    ASSERT_TRUE(WaitForOutput(json, "\"record\":6,", 30000)) << json.Output() << json.Errors();
    ASSERT_TRUE(WaitForOutput(text, "Record 6\r\n", 30000)) << text.Output() << text.Errors();

    // 2,000 records through the trims at 1,001 (about every 700 records), then a clear, then
    // three more.
    const int kRecords = 2000;
    std::vector<std::string> failures;  // of writes tried again, for the record
    // The follower is to see every version of the file that matters, however busy the
    // machine: the writer keeps at most 150 records ahead of what it has printed (fewer than
    // the 300 a trim leaves, below which the follower loses nothing), and pauses 2 ms after
    // each write so that the file is not always held by it.
    long long shown = 0;  // records the follower had printed when last looked at
    auto keepPace = [&](int written) {
        Sleep(2);
        for (DWORD start = GetTickCount(); GetTickCount() - start < 20000; Sleep(5)) {
            if (written - shown < 150) return;
            const std::string out = json.Output();
            shown = std::count(out.begin(), out.end(), '\n') - 6;
        }
    };
    {
        EventLog log;
        WriteRecords(log, "f", 0, kRecords - 1, keepPace, failures);
    }
    EXPECT_TRUE(WaitForOutput(json, "\"f1999\"", 30000)) << json.Errors();
    // Nothing was written faster than the follower could follow: it found no gap before the
    // clear.
    EXPECT_EQ(std::string::npos, json.Errors().find("more was written")) << json.Errors();
    ProgramResult cleared = RunProgram(kProgram, {"clear"});
    EXPECT_EQ(0, cleared.exitCode) << cleared.err;
    {
        EventLog log;
        WriteRecords(log, "g", 0, 2, [](int) {}, failures);
    }
    EXPECT_TRUE(WaitForOutput(json, "\"g2\"", 30000)) << json.Errors();
    EXPECT_TRUE(WaitForOutput(text, "Description:  g2\r\n", 30000)) << text.Errors();
    json.Kill(0);
    text.Kill(0);
    if (!failures.empty()) {
        std::printf("%zu writes failed and were tried again; the first: %s\n", failures.size(),
                    failures.front().c_str());
    }

    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) expected.push_back(Expected(i).description);
    for (int i = 0; i < kRecords; ++i) expected.push_back("f" + std::to_string(i));
    for (int i = 0; i < 3; ++i) expected.push_back("g" + std::to_string(i));
    std::vector<std::string> got;
    int trims = 0;  // seen as a record numbered lower than the one before it
    int lastNumber = 0;
    std::istringstream lines(json.Output());
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(record.is_discarded()) << line;
        got.push_back(record["description"].get<std::string>());
        if (record["record"].get<int>() < lastNumber) ++trims;
        lastNumber = record["record"].get<int>();
    }
    EXPECT_GE(trims, 3);  // two trims of the 2,000 records at least, and the clear
    ASSERT_EQ(expected.size(), got.size()) << json.Errors();
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(expected[i], got[i]) << "line " << i;

    std::vector<std::string> typed;
    const std::string out = text.Output();
    for (size_t at = out.find("Description:  "); at != std::string::npos;
         at = out.find("Description:  ", at + 1)) {
        const size_t start = at + std::strlen("Description:  ");
        typed.push_back(out.substr(start, out.find_first_of("\r\n", start) - start));
    }
    std::vector<std::string> typeTwo = {"Record 5, with \"quotes\", commas"};
    for (int i = 0; i < kRecords; ++i) {
        if (i % 4 == 2) typeTwo.push_back("f" + std::to_string(i));
    }
    typeTwo.push_back("g2");
    EXPECT_EQ(typeTwo, typed);
}

// The descriptions that `show ... --format json` gives.
std::vector<std::string> ShownDescriptions(const std::vector<std::string>& arguments,
                                           testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    ProgramResult result = RunProgram(kProgram, arguments);
    SCOPED_TRACE(Trace(arguments, result));
    EXPECT_EQ(0, result.exitCode);
    std::vector<std::string> shown;
    nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
    if (document.is_discarded()) {
        ADD_FAILURE() << "not JSON";
        return shown;
    }
    for (const auto& record : document["records"]) shown.push_back(record["description"].get<std::string>());
    return shown;
}

std::vector<std::string> Named(const std::string& prefix, int first, int last) {
    std::vector<std::string> names;
    for (int i = first; i <= last; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

TEST(EventLogProgram, ABookmarkGivesWhatWasWrittenSinceTheLastRunThroughTrims) {
    const std::string path = MakeLogFile("marked.dat", 3);
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    const std::vector<std::string> show = {"show", "--format", "json", "--bookmark", dir + "mark.txt"};
    std::vector<std::string> failures;

    EXPECT_EQ((std::vector<std::string>{Expected(0).description, Expected(1).description,
                                        Expected(2).description}),
              ShownDescriptions(show));  // no bookmark yet: all
    EXPECT_EQ(std::vector<std::string>{}, ShownDescriptions(show));
    {
        EventLog log;
        WriteRecords(log, "b", 0, 2, [](int) {}, failures);
    }
    EXPECT_EQ(Named("b", 0, 2), ShownDescriptions(show));
    // 250 at a time from 6 records on: the fourth batch's last write trims to the newest 300.
    for (int batch = 0; batch < 4; ++batch) {
        {
            EventLog log;
            WriteRecords(log, "t", batch * 250, batch * 250 + 249, [](int) {}, failures);
        }
        SCOPED_TRACE("batch " + std::to_string(batch));
        EXPECT_EQ(Named("t", batch * 250, batch * 250 + 249), ShownDescriptions(show));
    }
    EXPECT_LT(ReadBytes(path).size(), 400u * 60);  // it was trimmed

    // A follower with the bookmark saves it as it goes.
    testsupport::ChildProcess::Options options;
    options.directory = dir;
    options.variableName = "MENDWELL_HKCU_OVERRIDE";
    options.variableValue = testsupport::IsolatedMachineState::ScratchPath();
    {
        testsupport::ChildProcess follower(
            programtest::CommandText(kProgram, {"show", "--follow", "--format", "json", "--bookmark",
                                                dir + "mark.txt"}),
            dir + "follow-out.txt", dir + "follow-err.txt", options);
        ASSERT_TRUE(follower.Started()) << follower.StartError();
        Sleep(300);
        {
            EventLog log;
            WriteRecords(log, "c", 0, 1, [](int) {}, failures);
        }
        EXPECT_TRUE(WaitForOutput(follower, "\"c1\"", 30000)) << follower.Errors();
        Sleep(300);  // the bookmark is saved right after the output
        follower.Kill(0);
        const std::string out = follower.Output();
        EXPECT_EQ(2, std::count(out.begin(), out.end(), '\n')) << out;
    }
    EXPECT_EQ(std::vector<std::string>{}, ShownDescriptions(show));

    // A file that is not a bookmark is refused and left alone; nothing is shown.
    const std::string bytes = ReadBytes(path);
    const std::string mark = ReadBytes(dir + "mark.txt");
    for (const std::string& damaged :
         {std::string("something else\r\n"), mark.substr(0, mark.size() - 5),
          mark + "0123456789abcdef\r\n", std::string("mendwell-eventlog bookmark 1\r\nmany\r\n")}) {
        WriteBytes(dir + "bad.txt", damaged);
        ProgramResult result = RunProgram(kProgram, {"show", "--bookmark", dir + "bad.txt"});
        EXPECT_EQ(1, result.exitCode) << damaged;
        EXPECT_EQ("", result.out);
        EXPECT_NE(std::string::npos, result.err.find("bad.txt")) << result.err;
        EXPECT_EQ(damaged, ReadBytes(dir + "bad.txt"));
    }
    EXPECT_TRUE(bytes == ReadBytes(path));
}

// Runs the viewer with its standard output on a console of this process's own, set to the
// OEM code page 850, and gives back what the console shows on its first lines.
std::wstring ShownInAConsole(const std::vector<std::string>& arguments) {
    FreeConsole();
    if (!AllocConsole()) {
        ADD_FAILURE() << "no console: " << GetLastError();
        return std::wstring();
    }
    struct Freed {
        ~Freed() { FreeConsole(); }
    } freed;
    SetConsoleOutputCP(850);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    mendwell::UniqueFile screen(CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                            OPEN_EXISTING, 0, nullptr));
    if (!screen) {
        ADD_FAILURE() << "no screen buffer: " << GetLastError();
        return std::wstring();
    }
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    mendwell::UniqueFile errors(CreateFileA((dir + "console-err.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                            &inherit, CREATE_ALWAYS, 0, nullptr));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = screen.get();
    startup.hStdError = errors.get();
    std::string command = programtest::CommandText(kProgram, arguments);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(),
                        &startup, &process)) {
        ADD_FAILURE() << "cannot start " << command << ": " << GetLastError();
        return std::wstring();
    }
    mendwell::UniqueHandle child(process.hProcess), thread(process.hThread);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child.get(), 30000));
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    EXPECT_TRUE(GetConsoleScreenBufferInfo(screen.get(), &info));
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(std::min<SHORT>(info.dwSize.Y, 60));
    std::wstring shown(cells, L' ');
    DWORD read = 0;
    EXPECT_TRUE(ReadConsoleOutputCharacterW(screen.get(), &shown[0], cells, COORD{0, 0}, &read));
    shown.resize(read);
    return shown;
}

TEST(EventLogProgram, AConsoleShowsTheCharactersWhateverItsCodePage) {
    const std::string path = MakeLogFile("console.dat", 1);
    // "café" in the ANSI code page is the byte 0xE9, which code page 850 shows as "Ú".
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"show", path}, {"show", path, "--format", "csv"},
          {"show", path, "--format", "json"}}) {
        const std::wstring shown = ShownInAConsole(arguments);
        SCOPED_TRACE(programtest::CommandText(kProgram, arguments));
        EXPECT_NE(std::wstring::npos, shown.find(L"caf\u00e9")) << std::string(shown.begin(), shown.end());
        EXPECT_EQ(std::wstring::npos, shown.find(L"caf\u00da"));
    }
}

}  // namespace
