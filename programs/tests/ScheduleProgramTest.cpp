// mendwell-schedule.exe driven as a process: what it writes is read back with the engine's own
// ScheduleEvent and Schedule, and every refusal leaves the registry exactly as it was.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "Registry.h"
#include "RegistrySnapshot.h"
#include "Schedule.h"
#include "ScheduleEvent.h"
#include "afx/CTime.h"
#include "testsupport/Caller.h"
#include "testsupport/IsolatedMachineState.h"

namespace {

using programtest::ProgramResult;
using programtest::RunProgram;

const char kProgram[] = "mendwell-schedule.exe";
const char kSchedulerPath[] = "Software\\Tarvel\\Mendwell\\Scheduler";

ProgramResult Schedule_(const std::vector<std::string>& arguments) {
    return RunProgram(kProgram, arguments);
}

std::string Trace(const std::vector<std::string>& arguments, const ProgramResult& result) {
    return programtest::CommandText(kProgram, arguments) + "\n  exit " +
           std::to_string(result.exitCode) + "\n  out: " + result.out + "\n  err: " + result.err;
}

// Writes an event with the engine's own class, as an earlier editor would have.
void WriteEvent(int number, const char* problem, __time64_t nextrun, int period,
                testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    ScheduleEvent event(number);
    event.problem(problem);
    event.description("made by the test");
    event.nextrun(CTime(nextrun));
    event.lastrun(CTime(0));
    event.period(period);
    ASSERT_EQ(1, event.Write("Scheduler", 1));
}

// Reads event `number` with the engine's own class; fails the test when it cannot.
ScheduleEvent ReadBack(int number, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    ScheduleEvent event(number);
    EXPECT_EQ(1, event.Read("Scheduler")) << "event " << number;
    return event;
}

std::string EventPath(int number) {
    return std::string(kSchedulerPath) + "\\" + std::to_string(number);
}

__time64_t Now() { return CTime::GetCurrentTime().GetTime(); }

nlohmann::json ParseJson(const ProgramResult& result, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    nlohmann::json parsed = nlohmann::json::parse(result.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << result.out;
    return parsed;
}

TEST(ScheduleProgram, AddWritesAllSixValuesThatTheEngineReadsBack) {
    const std::vector<std::string> args = {"add",          "--problem",         "Disk full",
                                           "--description", "Daily disk check", "--every",
                                           "1d",           "--first",           "2027-01-31T08:00:00Z",
                                           "--execute-if-past"};
    ProgramResult result = Schedule_(args);
    ASSERT_EQ(0, result.exitCode) << Trace(args, result);
    EXPECT_EQ("0\n", result.out);
    EXPECT_EQ("", result.err);

    ScheduleEvent event = ReadBack(0);
    EXPECT_STREQ("Disk full", event.problem());
    EXPECT_STREQ("Daily disk check", event.description());
    EXPECT_EQ(86400, event.period());
    EXPECT_EQ(1801382400, event.nextrun().GetTime());  // 2027-01-31T08:00:00Z
    EXPECT_EQ(0, event.lastrun().GetTime());            // not run yet
    EXPECT_EQ(1, event.executeifpast());

    // The stored form, byte for byte: what an engine of any build reads.
    const std::string path = EventPath(0);
    struct Expected {
        const char* name;
        DWORD type;
        size_t size;
    } rows[] = {
        {"Description", REG_SZ, 260},       {"Next Schedule Date", REG_BINARY, 4},
        {"Last Schedule Date", REG_BINARY, 4}, {"Problem", REG_SZ, 260},
        {"Period", REG_DWORD, 4},           {"Execute If Past", REG_DWORD, 4},
    };
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.name);
        programtest::RawValue value = programtest::ReadRawValue(path.c_str(), row.name);
        ASSERT_TRUE(value.found);
        EXPECT_EQ(row.type, value.type);
        EXPECT_EQ(row.size, value.bytes.size());
    }
    // 1801382400 = 0x6B5EEA00, least significant byte first.
    EXPECT_EQ(std::string("\x00\xEA\x5E\x6B", 4),
              programtest::ReadRawValue(path.c_str(), "Next Schedule Date").bytes);
}

TEST(ScheduleProgram, AddTakesTheFirstFreeNumberAndTheDefaults) {
    WriteEvent(0, "zero", 2000000000, 60);
    WriteEvent(1, "one", 2000000000, 60);
    WriteEvent(3, "three", 2000000000, 60);
    const __time64_t before = Now();
    ProgramResult result = Schedule_({"add", "--problem", "Printer jam"});
    const __time64_t after = Now();
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("2\n", result.out);
    ScheduleEvent event = ReadBack(2);
    EXPECT_STREQ("Printer jam", event.problem());
    EXPECT_STREQ("", event.description());
    EXPECT_EQ(300, event.period());
    EXPECT_GE(event.nextrun().GetTime(), before);
    EXPECT_LE(event.nextrun().GetTime(), after);
    EXPECT_EQ(0, event.lastrun().GetTime());
    EXPECT_EQ(0, event.executeifpast());

    result = Schedule_({"add", "--problem", "next", "--every", "15m", "--first", "+1h"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("4\n", result.out);
    ScheduleEvent later = ReadBack(4);
    EXPECT_EQ(900, later.period());
    EXPECT_NEAR(static_cast<double>(Now() + 3600), static_cast<double>(later.nextrun().GetTime()),
                120.0);
}

TEST(ScheduleProgram, ListIsInTheEngineOrderInTextAndJson) {
    WriteEvent(1, "late", 1900000300, 300);
    WriteEvent(2, "early", 1900000100, 100);
    WriteEvent(3, "middle", 1900000200, 3600);

    ProgramResult result = Schedule_({"list", "--json"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    nlohmann::json listed = ParseJson(result);
    ASSERT_EQ(3u, listed["events"].size());

    // The engine's own list, built from the same registry.
    Schedule engine;
    ASSERT_EQ(1, engine.Build());
    ASSERT_EQ(3, engine.GetCount());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& row = listed["events"][static_cast<size_t>(i)];
        ScheduleEvent* event = engine.GetEvent(i);
        EXPECT_EQ(event->uniqueID(), row["number"].get<int>());
        EXPECT_EQ(std::string(event->problem()), row["problem"].get<std::string>());
        EXPECT_EQ(event->nextrun().GetTime(), row["nextRun"]["seconds"].get<long long>());
        EXPECT_EQ(event->period(), row["period"].get<int>());
    }
    EXPECT_EQ(2, listed["events"][0]["number"].get<int>());
    EXPECT_EQ("2030-03-17T17:48:20Z", listed["events"][0]["nextRun"]["utc"].get<std::string>());
    EXPECT_EQ("1m40s", listed["events"][0]["periodText"].get<std::string>());
    EXPECT_TRUE(listed["unreadable"].empty());
    EXPECT_EQ("absent", listed["setting"]["state"].get<std::string>());

    // The default command is the table, in the same order.
    result = Schedule_({});
    ASSERT_EQ(0, result.exitCode) << result.err;
    const size_t early = result.out.find("early");
    const size_t middle = result.out.find("middle");
    const size_t late = result.out.find("late");
    ASSERT_NE(std::string::npos, early) << result.out;
    EXPECT_LT(early, middle);
    EXPECT_LT(middle, late);
    EXPECT_NE(std::string::npos, result.out.find("1h")) << result.out;
    EXPECT_NE(std::string::npos, result.out.find("never")) << result.out;
}

TEST(ScheduleProgram, EditChangesOnlyWhatIsGivenAndRemoveDeletesTheKey) {
    ASSERT_EQ(0, Schedule_({"add", "--problem", "Disk full", "--description", "check",
                            "--every", "1d", "--first", "2027-01-31T08:00:00Z"})
                     .exitCode);
    ASSERT_EQ(0, Schedule_({"add", "--problem", "Printer", "--first", "2027-01-01T00:00Z"})
                     .exitCode);

    struct Row {
        std::vector<std::string> arguments;
        const char* problem;
        const char* description;
        int period;
        __time64_t nextrun;
        int executeifpast;
    } rows[] = {
        {{"edit", "0", "--every", "2h"}, "Disk full", "check", 7200, 1801382400, 0},
        {{"edit", "0", "--execute-if-past"}, "Disk full", "check", 7200, 1801382400, 1},
        {{"edit", "0", "--problem", "Disk nearly full", "--no-execute-if-past"},
         "Disk nearly full", "check", 7200, 1801382400, 0},
        {{"edit", "0", "--first", "2027-02-01T09:30:00+01:00", "--description", ""},
         "Disk nearly full", "", 7200, 1801470600, 0},
    };
    for (const Row& row : rows) {
        ProgramResult result = Schedule_(row.arguments);
        SCOPED_TRACE(Trace(row.arguments, result));
        ASSERT_EQ(0, result.exitCode);
        ScheduleEvent event = ReadBack(0);
        EXPECT_STREQ(row.problem, event.problem());
        EXPECT_STREQ(row.description, event.description());
        EXPECT_EQ(row.period, event.period());
        EXPECT_EQ(row.nextrun, event.nextrun().GetTime());
        EXPECT_EQ(0, event.lastrun().GetTime());
        EXPECT_EQ(row.executeifpast, event.executeifpast());
        EXPECT_STREQ("Printer", ReadBack(1).problem());  // the other event is untouched
    }

    ProgramResult shown = Schedule_({"show", "0", "--json"});
    ASSERT_EQ(0, shown.exitCode) << shown.err;
    nlohmann::json event = ParseJson(shown);
    EXPECT_EQ(0, event["number"].get<int>());
    EXPECT_EQ("Disk nearly full", event["problem"].get<std::string>());
    EXPECT_EQ("2027-02-01T08:30:00Z", event["nextRun"]["utc"].get<std::string>());
    shown = Schedule_({"show", "0"});
    EXPECT_NE(std::string::npos, shown.out.find("2h (7200 seconds)")) << shown.out;

    ProgramResult removed = Schedule_({"remove", "1"});
    ASSERT_EQ(0, removed.exitCode) << removed.err;
    EXPECT_FALSE(programtest::KeyExists(EventPath(1).c_str()));
    EXPECT_TRUE(programtest::KeyExists(EventPath(0).c_str()));
    nlohmann::json listed = ParseJson(Schedule_({"list", "--json"}));
    ASSERT_EQ(1u, listed["events"].size());
    EXPECT_EQ(0, listed["events"][0]["number"].get<int>());
}

TEST(ScheduleProgram, TheLongestTextsPeriodsAndDatesThatFitAreTaken) {
    const std::string text259(259, 'x');
    // The latest date that reads back as itself lies just under 2^31 seconds from now: 24,855
    // days (2,147,472,000 s) is the last whole day of it. A relative date is counted from the
    // program's own clock, so it is compared within a minute.
    const __time64_t now = _time64(nullptr);
    const __time64_t lastDay = now + 24855LL * 86400;
    struct Row {
        std::vector<std::string> arguments;
        int period;
        __time64_t nextrun;
        __time64_t tolerance;
    } rows[] = {
        {{"add", "--problem", text259, "--description", text259, "--every", "2147483647",
          "--first", "+24855d"},
         2147483647, lastDay, 60},
        {{"add", "--problem", "p", "--every", "1", "--first", "1970-01-01T00:00:00Z"}, 1, 0, 0},
        {{"add", "--problem", "p", "--every", "1w", "--first", "2038-01-19T03:14:08Z"}, 604800,
         2147483648LL, 0},
    };
    int number = 0;
    for (const Row& row : rows) {
        ProgramResult result = Schedule_(row.arguments);
        SCOPED_TRACE(Trace(row.arguments, result));
        ASSERT_EQ(0, result.exitCode);
        ScheduleEvent event = ReadBack(number++);
        EXPECT_EQ(row.period, event.period());
        EXPECT_LE(std::llabs(row.nextrun - event.nextrun().GetTime()), row.tolerance)
            << "stored " << event.nextrun().GetTime() << ", expected " << row.nextrun;
    }
    EXPECT_EQ(text259, std::string(ReadBack(0).problem()));
    EXPECT_EQ(text259, std::string(ReadBack(0).description()));
}

TEST(ScheduleProgram, EveryRefusalLeavesTheRegistryAsItWas) {
    WriteEvent(0, "existing", 2000000000, 600);
    const DWORD sixty = 60;
    {
        Registry scheduler("Scheduler", HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\");
        ASSERT_EQ(1, scheduler.SetValue("Setting", REG_DWORD,
                                        reinterpret_cast<const unsigned char*>(&sixty), 4));
    }
    const std::string text260(260, 'x');
    struct Row {
        std::vector<std::string> arguments;
        int exitCode;
        const char* reason;  // a part of the one-line reason on standard error
    } rows[] = {
        {{"add", "--problem", text260}, 2, "260 bytes"},
        {{"add", "--problem", "p", "--description", text260}, 2, "at most 259"},
        {{"add", "--problem", ""}, 2, "empty"},
        {{"add"}, 2, "--problem"},
        {{"add", "--problem", "p", "--every", "0"}, 2, "0 seconds"},
        {{"add", "--problem", "p", "--every", "0s"}, 2, "0 seconds"},
        {{"add", "--problem", "p", "--every=-5"}, 2, "--every"},
        {{"add", "--problem", "p", "--every", "2147483648"}, 2, "beyond"},
        {{"add", "--problem", "p", "--every", "24856d"}, 2, "beyond"},
        {{"add", "--problem", "p", "--every", "5x"}, 2, "unit"},
        {{"add", "--problem", "p", "--every", "1h30"}, 2, "without a unit"},
        {{"add", "--problem", "p", "--first", "1969-12-31T23:59:59Z"}, 2, "outside"},
        {{"add", "--problem", "p", "--first", "2106-02-07T06:28:16Z"}, 2, "outside"},
        // 2^31 seconds from now would read back 68 years in the past.
        {{"add", "--problem", "p", "--first", "+24856d"}, 2, "outside"},
        {{"add", "--problem", "p", "--first", "1900-01-01T00:00"}, 2, "outside"},
        {{"add", "--problem", "p", "--first", "tomorrow"}, 2, "not a time"},
        {{"add", "--problem", "p", "--first", "2027-02-30T00:00"}, 2, "no valid date"},
        {{"add", "--problem", "p", "--bogus"}, 2, "--bogus"},
        {{"frobnicate"}, 2, "frobnicate"},
        {{"edit", "5", "--every", "1h"}, 3, "no event 5"},
        {{"edit", "0"}, 2, "nothing to change"},
        {{"edit", "0", "--problem", text260}, 2, "260 bytes"},
        {{"edit", "0", "--every", "-1"}, 2, ""},
        {{"edit", "0", "--execute-if-past", "--no-execute-if-past"}, 2, "contradict"},
        {{"edit", "zero", "--every", "1h"}, 2, "not an event number"},
        {{"remove", "5"}, 3, "no event 5"},
        {{"remove", "0x0"}, 2, "not an event number"},
        {{"show", "5"}, 3, "no event 5"},
        {{"setting", "-1"}, 2, "--delete"},
        {{"setting", "2147483648"}, 2, "0 to 2147483647"},
        {{"setting", "ten"}, 2, "not a number"},
        {{"setting", "10", "--delete"}, 2, "not both"},
        {{"list", "--yaml"}, 2, "--yaml"},
    };
    const std::string before = programtest::RegistrySnapshot();
    for (const Row& row : rows) {
        ProgramResult result = Schedule_(row.arguments);
        SCOPED_TRACE(Trace(row.arguments, result));
        EXPECT_EQ(row.exitCode, result.exitCode);
        EXPECT_NE(std::string::npos, result.err.find(row.reason));
        EXPECT_NE(std::string::npos, result.err.find("mendwell-schedule: "));
        EXPECT_EQ("", result.out);
        EXPECT_EQ(before, programtest::RegistrySnapshot());
    }
}

TEST(ScheduleProgram, EventsTheEngineWouldLeaveOutAreListedWithTheReason) {
    WriteEvent(0, "fine", 2000000000, 600);
    WriteEvent(4, "no period", 2000000000, 600);
    WriteEvent(6, "wide period", 2000000000, 600);
    {
        Registry scheduler("Scheduler", HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\");
        Registry four("4", scheduler.key(), nullptr);
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(four.key(), "Period"));
        Registry six("6", scheduler.key(), nullptr);
        const unsigned long long wide = 600;
        ASSERT_EQ(1, six.SetValue("Period", REG_QWORD,
                                  reinterpret_cast<const unsigned char*>(&wide), 8));
        Registry stray("abc", scheduler.key(), nullptr);
        ASSERT_TRUE(stray.key());
    }
    const std::string before = programtest::RegistrySnapshot();

    ProgramResult result = Schedule_({"list", "--json"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    nlohmann::json listed = ParseJson(result);
    ASSERT_EQ(1u, listed["events"].size());
    EXPECT_EQ(0, listed["events"][0]["number"].get<int>());
    std::map<std::string, std::string> reasons;
    for (const auto& entry : listed["unreadable"]) {
        reasons[entry["key"].get<std::string>()] = entry["reason"].get<std::string>();
    }
    ASSERT_EQ(3u, reasons.size()) << result.out;
    EXPECT_NE(std::string::npos, reasons["4"].find("\"Period\" is missing")) << reasons["4"];
    EXPECT_NE(std::string::npos, reasons["6"].find("8 bytes")) << reasons["6"];
    EXPECT_NE(std::string::npos, reasons["abc"].find("event 0")) << reasons["abc"];

    result = Schedule_({"list"});
    EXPECT_NE(std::string::npos, result.out.find("Not run: key \"4\"")) << result.out;

    result = Schedule_({"show", "4"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_NE(std::string::npos, result.err.find("\"Period\" is missing")) << result.err;
    result = Schedule_({"edit", "4", "--every", "1h"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_NE(std::string::npos, result.err.find("remove it")) << result.err;
    // Looking creates nothing (the engine's own read would create key "0" for "abc").
    EXPECT_EQ(before, programtest::RegistrySnapshot());

    ASSERT_EQ(0, Schedule_({"remove", "4"}).exitCode);
    EXPECT_FALSE(programtest::KeyExists(EventPath(4).c_str()));
}

TEST(ScheduleProgram, SettingIsPrintedWrittenAndDeleted) {
    ProgramResult result = Schedule_({"setting"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_NE(std::string::npos, result.out.find("not set")) << result.out;

    result = Schedule_({"setting", "60"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    programtest::RawValue value = programtest::ReadRawValue(kSchedulerPath, "Setting");
    ASSERT_TRUE(value.found);
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), value.type);
    EXPECT_EQ(std::string("\x3C\x00\x00\x00", 4), value.bytes);

    result = Schedule_({"setting"});
    EXPECT_NE(std::string::npos, result.out.find("60 seconds")) << result.out;
    nlohmann::json listed = ParseJson(Schedule_({"list", "--json"}));
    EXPECT_EQ(60, listed["setting"]["seconds"].get<int>());

    result = Schedule_({"setting", "--delete"});
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_NE(std::string::npos, result.out.find("ends when it next idles")) << result.out;
    EXPECT_FALSE(programtest::ReadRawValue(kSchedulerPath, "Setting").found);
}

// The documented example for administrators who write events with reg import, placed below
// the test case's own stand-in for HKEY_CURRENT_USER.
TEST(ScheduleProgram, TheDocumentedRegFileImportsAsAnEventTheEngineReads) {
    const std::string root =
        "HKEY_CURRENT_USER\\" + testsupport::IsolatedMachineState::ScratchPath();
    const std::string reg =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "[" + root + "\\Software\\Tarvel\\Mendwell\\Scheduler\\7]\r\n"
        "\"Description\"=\"Daily disk check\"\r\n"
        "\"Next Schedule Date\"=hex:00,ea,5e,6b\r\n"
        "\"Last Schedule Date\"=hex:00,00,00,00\r\n"
        "\"Problem\"=\"Disk full\"\r\n"
        "\"Period\"=dword:00015180\r\n"
        "\"Execute If Past\"=dword:00000000\r\n"
        "\r\n"
        "[" + root + "\\Software\\Tarvel\\Mendwell\\Scheduler]\r\n"
        "\"Setting\"=dword:0000003c\r\n";
    const std::string path = testsupport::IsolatedMachineState::TempDir() + "disk-check.reg";
    {
        std::ofstream out(path, std::ios::binary);
        out << reg;
    }
    ProgramResult imported = programtest::RunCommandLine("reg.exe import \"" + path + "\"");
    ASSERT_EQ(0, imported.exitCode) << imported.out << imported.err;

    ScheduleEvent event = ReadBack(7);
    EXPECT_STREQ("Disk full", event.problem());
    EXPECT_STREQ("Daily disk check", event.description());
    EXPECT_EQ(1801382400, event.nextrun().GetTime());
    EXPECT_EQ(0, event.lastrun().GetTime());
    EXPECT_EQ(86400, event.period());
    EXPECT_EQ(0, event.executeifpast());
    Schedule engine;
    ASSERT_EQ(1, engine.Build());
    EXPECT_EQ(1, engine.GetCount());

    nlohmann::json listed = ParseJson(Schedule_({"list", "--json"}));
    ASSERT_EQ(1u, listed["events"].size());
    EXPECT_EQ(7, listed["events"][0]["number"].get<int>());
    EXPECT_EQ(60, listed["setting"]["seconds"].get<int>());
}

TEST(ScheduleProgram, HelpComesForSlashQuestionMarkAndDashDashHelp) {
    struct Row {
        std::vector<std::string> arguments;
        const char* text;
    } rows[] = {
        {{"/?"}, "Subcommands:"},
        {{"--help"}, "Subcommands:"},
        {{"add", "/?"}, "--problem"},
        {{"edit", "--help"}, "--no-execute-if-past"},
        {{"setting", "/?"}, "ends when it next idles"},
    };
    for (const Row& row : rows) {
        ProgramResult result = Schedule_(row.arguments);
        SCOPED_TRACE(Trace(row.arguments, result));
        EXPECT_EQ(0, result.exitCode);
        EXPECT_NE(std::string::npos, result.out.find(row.text));
        EXPECT_NE(std::string::npos, result.out.find("Exit codes"));
    }
}

}  // namespace
