// mendwell-schedule.exe driven as a process: what it writes is read back with the engine's own
// ScheduleEvent and Schedule, and every refusal leaves the registry exactly as it was.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HandOverRecorder.h"
#include "ProgramRun.h"
#include "Registry.h"
#include "RegistrySnapshot.h"
#include "Schedule.h"
#include "ScheduleEvent.h"
#include "Scheduler.h"
#include "SchedulerKeys.h"
#include "afx/CTime.h"
#include "testsupport/Caller.h"
#include "testsupport/IsolatedMachineState.h"

namespace {

using programtest::ProgramResult;
using programtest::RunProgram;

const char kProgram[] = "mendwell-schedule.exe";
// Relative to HKEY_CURRENT_USER, without a backslash at either end; EventPath adds the separator
// and the event number.
const char kSchedulerPath[] = "Software\\Tarvel\\Mendwell\\Scheduler";

ProgramResult Schedule_(const std::vector<std::string>& arguments) {
    return RunProgram(kProgram, arguments);
}

// The command line is rebuilt with the same quoting as the real run, so an argument with spaces,
// quotes or no text at all can be told apart in a failure message.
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
    // ASSERT_EQ leaves this helper but not the test that called it: after a failed write the test
    // runs on, and its later checks may fail as well.
    ASSERT_EQ(1, event.Write("Scheduler", 1));
}

// Reads event `number` with the engine's own class; fails the test when it cannot.
ScheduleEvent ReadBack(int number, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    ScheduleEvent event(number);
    // A function that returns a value cannot use ASSERT_EQ, so a failed read is recorded and the
    // event is returned in whatever state the read left it.
    EXPECT_EQ(1, event.Read("Scheduler")) << "event " << number;
    return event;
}

std::string EventPath(int number) {
    return std::string(kSchedulerPath) + "\\" + std::to_string(number);
}

__time64_t Now() { return CTime::GetCurrentTime().GetTime(); }

nlohmann::json ParseJson(const ProgramResult& result, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    // The last argument turns exceptions off, so text that is not JSON gives a discarded value and
    // a recorded failure that shows the output, instead of an exception out of the parser.
    nlohmann::json parsed = nlohmann::json::parse(result.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << result.out;
    return parsed;
}

// Checks one add on two levels: the engine's class must read the given values, and the raw
// registry values must have the exact types, sizes and bytes. The second part catches a layout
// that the class might tolerate but that differs from the stored form.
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
    // The two texts take 260 bytes however short they are: "Disk full" has 9 characters, yet its
    // value must have the full size, room for 259 characters and the terminating zero. The dates
    // are four raw bytes, the two numbers DWORDs.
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

// Numbers 0, 1 and 3 are taken, so the first add must fill the gap with 2. That leaves 0 to 3
// taken, and the second add must give 4.
TEST(ScheduleProgram, AddTakesTheFirstFreeNumberAndTheDefaults) {
    WriteEvent(0, "zero", 2000000000, 60);
    WriteEvent(1, "one", 2000000000, 60);
    WriteEvent(3, "three", 2000000000, 60);
    // Without --first the event is due at the program's own current time, which the test cannot
    // know exactly; the clock read before and after the run gives the bounds.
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
    // The expected time is computed after the program ended, later than the time the program
    // counted from, so two minutes of difference are allowed.
    EXPECT_NEAR(static_cast<double>(Now() + 3600), static_cast<double>(later.nextrun().GetTime()),
                120.0);
}

// The numbers run 1, 2, 3 but the next runs lie 300, 100 and 200 seconds past the same base, so
// the right order is 2, 3, 1. A list sorted by number or by problem text would fail.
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
    // These checks do not lean on the engine: event 2 comes first, its 1900000100 seconds are
    // 17:48:20 UTC, and its period of 100 seconds is written as 1m40s.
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

    // The rows build on each other: an edit of event 0 starts from what the previous row left. The
    // 2h of the first row thus stays 7200 in the others, and the last row changes date and
    // description alone. Its 09:30 at +01:00 is 08:30 UTC, 1801382400 + 86400 + 1800 = 1801470600
    // seconds. An empty description is accepted and clears the old one.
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
    // The second row stores 0 as the next run, the earliest date accepted. The third is
    // 2147483648, one more than a signed 32-bit number holds, so the four stored bytes must be
    // read back as that date and not as one in 1901. Both are absolute and so have a tolerance of
    // 0.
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
        // The schedule starts empty, so the adds get the numbers 0, 1 and 2 in the order of the
        // rows.
        ScheduleEvent event = ReadBack(number++);
        EXPECT_EQ(row.period, event.period());
        EXPECT_LE(std::llabs(row.nextrun - event.nextrun().GetTime()), row.tolerance)
            << "stored " << event.nextrun().GetTime() << ", expected " << row.nextrun;
    }
    EXPECT_EQ(text259, std::string(ReadBack(0).problem()));
    EXPECT_EQ(text259, std::string(ReadBack(0).description()));
}

// Runs a list of commands that must fail and checks exit code, message and registry after each.
// Exit code 2 stands for a command that is wrong in itself, 3 for a well-formed one that names an
// event that does not exist.
TEST(ScheduleProgram, EveryRefusalLeavesTheRegistryAsItWas) {
    WriteEvent(0, "existing", 2000000000, 600);
    const DWORD sixty = 60;
    {
        // A Setting is stored beforehand, so the refused setting commands have something they
        // could change, and the snapshot would show it.
        Registry scheduler("Scheduler", HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\");
        ASSERT_EQ(1, scheduler.SetValue("Setting", REG_DWORD,
                                        reinterpret_cast<const unsigned char*>(&sixty), 4));
    }
    const std::string text260(260, 'x');
    // Many rows sit one step past a limit. Texts have 260 bytes against 259; the period 2147483648
    // is one above the largest int, and 24856d is 2147558400 seconds, also above it.
    // 1969-12-31T23:59:59Z is second -1, and 2106-02-07T06:28:16Z is 2^32, one more than four
    // bytes hold. The edit with -1 has an empty reason, which find matches in any text, so for
    // that row the exit code and the prefix do the checking.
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

// Breaks three keys in different ways beside one good event and checks that list, show and edit
// explain them without repairing or creating anything, and that remove can still take one away.
TEST(ScheduleProgram, EventsTheEngineWouldLeaveOutAreListedWithTheReason) {
    WriteEvent(0, "fine", 2000000000, 600);
    WriteEvent(4, "no period", 2000000000, 600);
    WriteEvent(6, "wide period", 2000000000, 600);
    {
        Registry scheduler("Scheduler", HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\");
        Registry four("4", scheduler.key(), nullptr);
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(four.key(), "Period"));
        Registry six("6", scheduler.key(), nullptr);
        // The number 600 is a valid period; what is wrong is that it takes eight bytes instead of
        // the four of a DWORD.
        const unsigned long long wide = 600;
        ASSERT_EQ(1, six.SetValue("Period", REG_QWORD,
                                  reinterpret_cast<const unsigned char*>(&wide), 8));
        // Constructing the Registry object is what creates the key. "abc" has no leading digits
        // and so reads as event 0, which key "0" already holds; hence the reason looked for below
        // mentions event 0.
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
    // Exit code 1, not 3: event 4 has a key, but its contents cannot be used. An edit is refused
    // as well and points to remove as the way out.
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
    // 60 is 0x3C in the lowest byte of a DWORD. The length 4 keeps the three zero bytes in the
    // expected string.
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
    // The values are those of the add test in reg file form: hex:00,ea,5e,6b is 1801382400 with
    // the lowest byte first, 0x15180 is 86400 and 0x3c is 60. The two texts are stored at their
    // own length here, not padded to 260 bytes, so the engine must accept the shorter form too.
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
        // Binary mode keeps the CR LF pairs as written; text mode would turn them into CR CR LF.
        // The inner block closes the file, so that its contents are written out before reg.exe
        // opens it.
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
    // Help counts as success: exit code 0 and the text on standard output. After a subcommand it
    // must name that subcommand's own options, and it wins over the check that add needs
    // --problem, which would give 2.
    for (const Row& row : rows) {
        ProgramResult result = Schedule_(row.arguments);
        SCOPED_TRACE(Trace(row.arguments, result));
        EXPECT_EQ(0, result.exitCode);
        EXPECT_NE(std::string::npos, result.out.find(row.text));
        EXPECT_NE(std::string::npos, result.out.find("Exit codes"));
    }
}

// ---- Which key runs as which event ----

// A full event in its stored form, under any key name.
void WriteNamedEvent(const char* keyName, const char* problem, std::uint32_t next) {
    // The caller's problem text tells the events apart; the rest is fixed: last run 0, a period of
    // an hour and no execute-if-past.
    schedtest::WriteStoredEvent(keyName, {"by the test", next, 0, problem, 3600, 0});
}

// Takes the scheduler key away with everything below it.
void ClearSchedule() {
    RegDeleteTreeA(HKEY_CURRENT_USER, kSchedulerPath);
    RegDeleteKeyA(HKEY_CURRENT_USER, kSchedulerPath);
    ASSERT_FALSE(programtest::KeyExists(kSchedulerPath));
}

// The subkey names in the registry's own order, as the engine and the editor walk them.
std::vector<std::string> RegistryOrder() {
    std::vector<std::string> names;
    HKEY scheduler = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSchedulerPath, 0, KEY_READ, &scheduler) != ERROR_SUCCESS) {
        return names;
    }
    char name[260];
    for (DWORD i = 0; RegEnumKeyA(scheduler, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        names.emplace_back(name);
    }
    RegCloseKey(scheduler);
    return names;
}

// Checks how key names map to event numbers. A name is read as atoi reads it, so "007", "+5" and "
// 5" are 7, 5 and 5, and a name without leading digits is 0. When several keys read as one number,
// the key spelt plainly has it; without such a key the first in the registry's order does. The
// others must be reported as not run.
TEST(ScheduleProgram, EachNumberRunsFromOneKeyAndValidateNamesTheSkippedOnes) {
    struct Key {
        const char* name;
        bool full;  // all six values; otherwise a "Description" alone
    };
    // validateExit is 1 as soon as one key does not run and 0 when each one runs, even under an
    // odd spelling, as with 007 alone. In the row with two names and no 0, the empty string is a
    // placeholder until the registry's order is known.
    struct Row {
        const char* what;
        std::vector<Key> keys;
        // The key that runs as each number; "" for "the first of `firstOf` in the registry's
        // order".
        std::map<int, std::string> runs;
        std::vector<std::string> firstOf;
        int validateExit;
        const char* holderThatCannotRun = nullptr;  // holds event 0 but cannot be read
    } rows[] = {
        {"0 beside three names that are not numbers",
         {{"0", true}, {"a", false}, {"b", false}, {"c", false}}, {{0, "0"}}, {}, 1},
        {"a name that is not a number, alone", {{"a", true}}, {{0, "a"}}, {}, 0},
        {"007 beside 7", {{"007", true}, {"7", true}}, {{7, "7"}}, {}, 1},
        {"007 alone", {{"007", true}}, {{7, "007"}}, {}, 0},
        {"5 and its other spellings", {{"05", true}, {"5", true}, {"+5", true}, {" 5", true}},
         {{5, "5"}}, {}, 1},
        {"two names that are not numbers, no 0", {{"b", true}, {"a", true}}, {{0, ""}},
         {"a", "b"}, 1},
        {"0 that cannot be read still holds its number", {{"0", false}, {"abc", true}}, {}, {}, 1,
         "0"},
        {"plain numbers only", {{"1", true}, {"2", true}, {"-3", true}}, {{1, "1"}, {2, "2"}, {-3, "-3"}},
         {}, 0},
    };
    int row = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (row++ > 0) ClearSchedule();
        std::uint32_t next = 2000000000;
        for (const Key& key : r.keys) {
            if (key.full) {
                // The key name doubles as the problem text and the time goes up with each event,
                // so a value read from the wrong key would show.
                WriteNamedEvent(key.name, key.name, next++);
            } else {
                schedtest::CreateKey(key.name);
                // One character and its terminator. The other five values are missing, which is
                // what makes the event unreadable.
                schedtest::SetRaw(key.name, "Description", REG_SZ, {'x', 0});
            }
        }
        std::map<int, std::string> expected = r.runs;
        if (!r.firstOf.empty()) {
            for (const std::string& name : RegistryOrder()) {
                if (std::find(r.firstOf.begin(), r.firstOf.end(), name) != r.firstOf.end()) {
                    expected[0] = name;
                    break;
                }
            }
        }
        // Holding a number and running as it can differ: an unreadable key "0" keeps event 0 from
        // "abc" although nothing runs as 0. expected says what runs, holders what has the number.
        std::map<int, std::string> holders = expected;
        if (r.holderThatCannotRun) holders[0] = r.holderThatCannotRun;
        const std::string before = programtest::RegistrySnapshot();

        ProgramResult listed = Schedule_({"list", "--json"});
        ASSERT_EQ(0, listed.exitCode) << listed.err;
        nlohmann::json document = ParseJson(listed);
        std::map<int, std::string> runs;
        for (const auto& event : document["events"]) {
            runs[event["number"].get<int>()] = event["key"].get<std::string>();
            // The key that runs is read for its own values.
            EXPECT_EQ(event["key"].get<std::string>(), event["problem"].get<std::string>());
        }
        EXPECT_EQ(expected, runs);
        // Every other key is reported: skipped when another runs as its number.
        std::map<std::string, std::string> notRun;
        for (const auto& entry : document["unreadable"]) {
            notRun[entry["key"].get<std::string>()] = entry["status"].get<std::string>();
        }
        EXPECT_EQ(r.keys.size(), runs.size() + notRun.size()) << listed.out;
        for (const Key& key : r.keys) {
            const int number = std::atoi(key.name);
            // count comes first because operator[] would insert the number and spoil the lookups
            // in later rounds.
            const bool runsHere = runs.count(number) && runs[number] == key.name;
            if (runsHere) continue;
            ASSERT_TRUE(notRun.count(key.name)) << key.name;
            // Helps to decide between the two reasons for not running. With "0" running, the bare
            // key "a" reads as 0 too and is skipped, whatever it lacks. A bare key "0" has the
            // number itself, so its missing values are the reason and it is unreadable. A full key
            // that does not run is expected to be skipped.
            const bool canonical = std::to_string(number) == key.name;
            EXPECT_EQ(!key.full && (canonical || runs.count(number) == 0 ||
                                    expected.count(number) == 0)
                          ? "unreadable"
                          : "skipped",
                      notRun[key.name])
                << key.name;
        }

        ProgramResult validated = Schedule_({"validate"});
        EXPECT_EQ(r.validateExit, validated.exitCode) << validated.out << validated.err;
        for (const auto& entry : document["unreadable"]) {
            const std::string name = entry["key"].get<std::string>();
            const std::string line = "Not run: key \"" + name + "\": ";
            const size_t at = validated.out.find(line);
            ASSERT_NE(std::string::npos, at) << validated.out;
            // Cuts out this key's line, so that the checks below cannot be met by the line of
            // another key.
            const std::string said = validated.out.substr(at, validated.out.find('\n', at) - at);
            if (entry["status"] == "skipped") {
                // Which key runs instead, and the number both read as.
                const int number = entry["number"].get<int>();
                EXPECT_NE(std::string::npos, said.find("skipped, never run")) << said;
                EXPECT_NE(std::string::npos, said.find("key \"" + holders[number] +
                                                       "\" holds event " +
                                                       std::to_string(number)))
                    << said;
                // Both sides are truth values: the extra words must be there when nothing runs as
                // the number, as for "abc" behind the unreadable "0", and must be absent
                // otherwise.
                EXPECT_EQ(expected.count(number) == 0,
                          said.find("does not run at all") != std::string::npos)
                    << said;
            }
        }
        for (const auto& run : runs) {
            if (run.second == std::to_string(run.first)) continue;
            EXPECT_NE(std::string::npos,
                      validated.out.find("key \"" + run.second + "\" runs as event " +
                                         std::to_string(run.first)))
                << validated.out;
        }
        // Looking changes nothing.
        EXPECT_EQ(before, programtest::RegistrySnapshot());
    }
}

// Of the five keys, "abc" and "007" are skipped beside "0" and "7", so validate gives 1 at first.
// "12x" runs as event 12, since no other key reads as 12.
TEST(ScheduleProgram, RemoveTakesAKeyByItsNameAndValidateThenPasses) {
    WriteNamedEvent("0", "zero", 2000000000);
    WriteNamedEvent("abc", "abc", 2000000000);
    WriteNamedEvent("7", "seven", 2000000000);
    WriteNamedEvent("007", "double-o", 2000000000);
    WriteNamedEvent("12x", "twelve", 2000000000);
    EXPECT_EQ(1, Schedule_({"validate"}).exitCode);

    // The rows run in order on one schedule. An argument that is the name of a key removes that
    // key, so "007" goes and "7" stays, while "12" names no key and so means event 12, held by
    // "12x". Registry names ignore case, so "ABC" would have matched "abc" had the first row not
    // removed it.
    struct Row {
        const char* argument;
        int exitCode;
        const char* gone;  // the key the removal takes away
    } rows[] = {
        {"abc", 0, "abc"},   // a name that is not a number
        {"007", 0, "007"},   // the key of that name, not event 7
        {"12", 0, "12x"},    // event 12, which no key named "12" holds
        {"ABC", 2, nullptr}, // gone already, and not a number
        {"x y", 2, nullptr},
    };
    for (const Row& row : rows) {
        const std::string before = programtest::RegistrySnapshot();
        ProgramResult result = Schedule_({"remove", row.argument});
        SCOPED_TRACE(Trace({"remove", row.argument}, result));
        EXPECT_EQ(row.exitCode, result.exitCode);
        if (row.gone) {
            EXPECT_FALSE(schedtest::KeyExists(row.gone));
        } else {
            EXPECT_EQ(before, programtest::RegistrySnapshot());
        }
    }
    EXPECT_TRUE(schedtest::KeyExists("0"));
    EXPECT_TRUE(schedtest::KeyExists("7"));
    ProgramResult validated = Schedule_({"validate"});
    EXPECT_EQ(0, validated.exitCode) << validated.out;
    EXPECT_NE(std::string::npos, validated.out.find("2 events")) << validated.out;
}

// Bare keys "0" .. count-1, as far as finding a free number is concerned.
void MakeKeys(int count) {
    HKEY scheduler = nullptr;
    // RegCreateKeyExA creates the missing levels of the path as well, so this works straight after
    // ClearSchedule.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, kSchedulerPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &scheduler, nullptr));
    for (int i = 0; i < count; ++i) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(scheduler, std::to_string(i).c_str(), 0, nullptr,
                                                 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegCloseKey(key);
    }
    RegCloseKey(scheduler);
}

// Checks the number add picks on either side of 256 keys. In "007 holds 7", 0 to 8 are taken,
// which leaves 9. In "a gap near the count", 299 keys remain, the search starts at 299 - 64 = 235
// and finds 250; a gap at 5 lies below that start, so there the answer is 300. In the last row 400
// - 3 + 2 = 399 keys give a start at 335, and 400 is the first free number although 450 and 500
// exist.
TEST(ScheduleProgram, AddFindsAFreeNumberWithoutWalkingALargeSchedule) {
    struct Row {
        const char* what;
        int keys;
        std::vector<std::string> removed;  // key names taken away first
        std::vector<std::string> added;    // bare keys added first
        int number;
    } rows[] = {
        // Up to 256 keys: the smallest number that no name reads as.
        {"a small gap is filled", 10, {"4"}, {}, 4},
        {"a name that is not a number holds 0", 3, {"0"}, {"abc"}, 3},
        {"007 holds 7", 7, {}, {"007", "8"}, 9},
        {"the last small schedule", 256, {"100"}, {}, 100},
        // Above 256: the lowest free number from the count - 64 up; a gap far below stays.
        {"a large schedule without gaps", 300, {}, {}, 300},
        {"a gap far below the count", 300, {"5"}, {}, 300},
        {"a gap near the count", 300, {"250"}, {}, 250},
        {"many gaps far below", 400, {"1", "2", "3"}, {"450", "500"}, 400},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ClearSchedule();
        MakeKeys(row.keys);
        for (const std::string& name : row.removed) schedtest::DeleteKey(name.c_str());
        for (const std::string& name : row.added) schedtest::CreateKey(name.c_str());
        ProgramResult result = Schedule_({"add", "--problem", "new"});
        ASSERT_EQ(0, result.exitCode) << result.err;
        EXPECT_EQ(std::to_string(row.number) + "\n", result.out);
        EXPECT_STREQ("new", ReadBack(row.number).problem());
    }
}

// ---- run ----

TEST(ScheduleProgram, RunMakesARunningEngineHandTheEventOverAtOnce) {
    const std::uint32_t now = static_cast<std::uint32_t>(Now());
    // Due in a day: without the run, nothing would be handed over during the test.
    schedtest::WriteStoredEvent("4", {"daily", now + 86400, 0, "Run me now", 86400, 0});
    schedtest::WriteStoredEvent("5", {"other", now + 86400, 0, "Not me", 86400, 0});
    // Set before the engine starts: by the program's own words, an engine without Setting ends
    // when it next idles, and it might be gone before the run.
    schedtest::SetSetting(60);

    Scheduler engine;
    HandOverRecorder recorder;
    // InitScheduler keeps its thread busy until RequestStop. From here to the join no ASSERT may
    // be used: it would leave the test with the thread still joinable, and the destructor of
    // std::thread would end the whole test program.
    std::thread worker([&] { engine.InitScheduler(); });
    // Let the engine build its list and begin its wait (the run works before that as well).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0u, recorder.Count());

    const long long ranAt = WallClockMs();
    ProgramResult result = Schedule_({"run", "4"});
    const long long programDone = WallClockMs();
    EXPECT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("Event 4 is due now.\n", result.out);
    // Polls every 5 ms for about 5 seconds at most, so a missing hand-over ends in a failure and
    // not in a hang. The limit that counts is the one second checked further down, measured from
    // the end of the program.
    while (recorder.Count() == 0 && WallClockMs() - programDone < 5000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const long long waited = WallClockMs() - programDone;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing more comes
    engine.RequestStop();
    worker.join();

    const auto handOvers = recorder.Snapshot();
    ASSERT_EQ(1u, handOvers.size()) << "waited " << waited << " ms";
    EXPECT_EQ("Run me now", handOvers[0].statement);
    EXPECT_GE(handOvers[0].fileTimeMs, ranAt);
    EXPECT_LT(waited, 1000) << "the hand-over came " << waited << " ms after the run";
    const std::uint32_t last = schedtest::StoredDate("4", "Last Schedule Date");
    EXPECT_GE(last, now);
    // After the hand-over the next run is one period after the run that just took place, not after
    // the old date. Event 5 keeps its date, so the run touched the one event.
    EXPECT_EQ(last + 86400, schedtest::StoredDate("4", "Next Schedule Date"));
    EXPECT_EQ(now + 86400, schedtest::StoredDate("5", "Next Schedule Date"));
}

TEST(ScheduleProgram, RunRefusesWhatTheEngineWouldNotRun) {
    schedtest::WriteStoredEvent("4", {"d", 2000000000, 0, "p", 60, 0});
    schedtest::DeleteRaw("4", "Period");
    const std::string before = programtest::RegistrySnapshot();
    // Three kinds of refusal with their own exit codes: a stored event that cannot be read gives
    // 1, a number without an event 3, and a text that is no number 2. The snapshot shows that no
    // date was moved in passing.
    struct Row {
        std::vector<std::string> arguments;
        int exitCode;
        const char* reason;
    } rows[] = {
        {{"run", "4"}, 1, "\"Period\" is missing"},
        {{"run", "9"}, 3, "no event 9"},
        {{"run", "four"}, 2, "not an event number"},
    };
    for (const Row& row : rows) {
        ProgramResult result = Schedule_(row.arguments);
        SCOPED_TRACE(Trace(row.arguments, result));
        EXPECT_EQ(row.exitCode, result.exitCode);
        EXPECT_NE(std::string::npos, result.err.find(row.reason));
        EXPECT_EQ(before, programtest::RegistrySnapshot());
    }
}

// ---- export and import ----

std::string ReadFile(const std::string& path) {
    // Binary mode, so that line ends are compared as they are in the file. A file that cannot be
    // opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A schedule as the editor, the engine and reg import leave it, with "Setting".
void MakeVariedSchedule() {
    // The problem text has a backslash right before a quote, the case where the quoting of the
    // command line must write three backslashes and the quote, and a comma and a percent sign
    // besides. The description has the full 259 characters.
    ASSERT_EQ(0, Schedule_({"add", "--problem", "Disk \"C:\\\", 2% free", "--description",
                            std::string(259, 'd'), "--every", "1d", "--first",
                            "2027-01-31T08:00:00Z", "--execute-if-past"})
                     .exitCode);
    ASSERT_EQ(0, Schedule_({"add", "--problem", "Printer", "--every", "90s"}).exitCode);
    schedtest::WriteStoredEvent("17", {"ran once", 1900000000, 1800000000, "Ran", 2147483647, 0});
    schedtest::SetSetting(60);
}

TEST(ScheduleProgram, ExportThenImportGivesBackEveryValueByteForByte) {
    MakeVariedSchedule();
    const std::string original = programtest::RegistrySnapshot();
    const std::string file = testsupport::IsolatedMachineState::TempDir() + "schedule.json";

    ProgramResult exported = Schedule_({"export", file});
    ASSERT_EQ(0, exported.exitCode) << exported.err;
    EXPECT_EQ("", exported.out);
    // The same document as list --json.
    ProgramResult listed = Schedule_({"list", "--json"});
    // listed.out has its line ends reduced to LF, so this also shows that the file has no CR LF.
    // The comparison with rawOut below does the same for standard output.
    EXPECT_EQ(listed.out, ReadFile(file));
    // Written to standard output, the same bytes.
    EXPECT_EQ(ReadFile(file), Schedule_({"export"}).rawOut);
    nlohmann::json document = nlohmann::json::parse(ReadFile(file));
    ASSERT_EQ(3u, document["events"].size());
    // Events 0 and 1 have not run yet, and that is exported as null, not as the time 0. One of
    // them is enough here, as the order depends on the current date.
    EXPECT_TRUE(document["events"][0]["lastRun"].is_null() ||
                document["events"][1]["lastRun"].is_null());

    struct Row {
        const char* what;
        std::vector<std::string> arguments;
    } rows[] = {
        {"onto an empty registry", {"import", file}},
        {"onto an empty registry, replacing", {"import", file, "--replace"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ClearSchedule();
        ProgramResult imported = Schedule_(row.arguments);
        ASSERT_EQ(0, imported.exitCode) << imported.err;
        EXPECT_NE(std::string::npos, imported.out.find("Imported 3 events (3 new, 0 changed)"))
            << imported.out;
        EXPECT_EQ(original, programtest::RegistrySnapshot());
    }

    // Over a changed schedule, --replace makes it the file again: changed values come back,
    // added keys go, a removed one returns, and so does "Setting".
    ASSERT_EQ(0, Schedule_({"edit", "0", "--every", "2h", "--problem", "changed"}).exitCode);
    ASSERT_EQ(0, Schedule_({"add", "--problem", "extra"}).exitCode);
    WriteNamedEvent("abc", "stray", 2000000000);
    ASSERT_EQ(0, Schedule_({"remove", "17"}).exitCode);
    ASSERT_EQ(0, Schedule_({"setting", "--delete"}).exitCode);
    ProgramResult replaced = Schedule_({"import", file, "--replace"});
    ASSERT_EQ(0, replaced.exitCode) << replaced.err;
    // The two keys are "abc" and the event "extra", which got the number 2 as the smallest free
    // one.
    EXPECT_NE(std::string::npos, replaced.out.find("removed 2 other keys")) << replaced.out;
    EXPECT_EQ(original, programtest::RegistrySnapshot());

    // Without --replace, other events stay.
    ASSERT_EQ(0, Schedule_({"add", "--problem", "kept"}).exitCode);
    ASSERT_EQ(0, Schedule_({"import", file}).exitCode);
    EXPECT_STREQ("kept", ReadBack(2).problem());
    EXPECT_STREQ("Ran", ReadBack(17).problem());
}

TEST(ScheduleProgram, AMalformedOrImpossibleImportIsRefusedWithItsPositionAndWritesNothing) {
    MakeVariedSchedule();
    // An extra key with a key below it: --replace cannot remove it, and fails after it has
    // already changed event 0, which it must then put back.
    schedtest::WriteStoredEvent("9", {"d", 2000000000, 0, "p", 60, 0});
    {
        Registry scheduler("Scheduler", HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\");
        Registry nine("9", scheduler.key(), nullptr);
        // A key that has a subkey cannot be removed with a plain RegDeleteKey, which is what the
        // last row of the table relies on.
        Registry below("below", nine.key(), nullptr);
        ASSERT_TRUE(below.key());
    }
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    const std::string good =
        R"({"events":[{"number":0,"problem":"p","nextRun":{"seconds":2000000000},"period":60}]})";
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    struct Row {
        const char* what;
        std::string text;
        std::vector<std::string> extra;
        int exitCode;
        const char* reason;
    } rows[] = {
        {"empty", "", {}, 2, "line 1, column 1"},
        {"cut short", good.substr(0, 40), {}, 2, "not JSON at line 1, column"},
        {"a syntax error on line 3", "{\n\"events\":\n[}]}", {}, 2, "line 3, column 2"},
        {"invalid UTF-8", "{\"events\":[{\"number\":0,\"problem\":\"\xC3\x28\"}]}", {}, 2,
         "line 1, column"},
        {"nested too deep", deep, {}, 2, "nested deeper than 32"},
        {"a name twice", "{\"events\":[{\"number\":0,\n\"number\":1}]}", {}, 2,
         "events[0]: the name \"number\" is given twice"},
        {"an event number twice",
         R"({"events":[{"number":3,"problem":"p","nextRun":1900000000,"period":60},)"
         R"({"number":3,"problem":"q","nextRun":1900000000,"period":60}]})",
         {}, 2, "events[1]: event 3 is given twice"},
        {"not an object", "[1,2]", {}, 2, "an object"},
        {"events not a list", R"({"events":{}})", {}, 2, "\"events\" must be a list"},
        {"a wrong type", R"({"events":[{"number":"0","problem":"p","nextRun":1,"period":1}]})",
         {}, 2, "events[0].number: a number is wanted"},
        {"a huge number",
         R"({"events":[{"number":99999999999999999999,"problem":"p","nextRun":1,"period":1}]})",
         {}, 2, "events[0].number"},
        {"a number beyond int",
         R"({"events":[{"number":2147483648,"problem":"p","nextRun":1,"period":1}]})", {}, 2,
         "events[0].number: 2147483648 is out of range"},
        {"a number beyond double", R"({"events":[{"number":1e400}]})", {}, 2, "line 1, column"},
        {"a fraction",
         R"({"events":[{"number":0,"problem":"p","nextRun":1900000000,"period":1.5}]})", {}, 2,
         "events[0].period: 1.5 is not a whole number"},
        {"an unknown name", R"({"events":[],"extra":1})", {}, 2, "unknown name \"extra\""},
        {"no problem", R"({"events":[{"number":0,"nextRun":1,"period":1}]})", {}, 2,
         "events[0]: \"problem\" is missing"},
        {"a period of 0", R"({"events":[{"number":0,"problem":"p","nextRun":1900000000,"period":0}]})",
         {}, 2, "events[0].period: 0 seconds"},
        {"period and its text disagree",
         R"({"events":[{"number":0,"problem":"p","nextRun":1900000000,"period":60,"periodText":"2m"}]})",
         {}, 2, "disagree"},
        {"times that disagree",
         R"({"events":[{"number":0,"problem":"p","nextRun":{"seconds":0,"utc":"2027-01-01T00:00:00Z"},"period":6}]})",
         {}, 2, "name different times"},
        {"a time before 1970",
         R"({"events":[{"number":0,"problem":"p","nextRun":-1,"period":6}]})", {}, 2,
         "outside the stored range"},
        {"a text too long",
         R"({"events":[{"number":0,"problem":")" + std::string(260, 'x') +
             R"(","nextRun":1900000000,"period":6}]})",
         {}, 2, "events[0].problem: the text is 260 bytes"},
        {"a character the code page lacks",
         "{\"events\":[{\"number\":0,\"problem\":\"\xE2\x98\x83\",\"nextRun\":1900000000,\"period\":6}]}",
         {}, 2, "ANSI code page"},
        {"a setting out of range", R"({"events":[],"setting":{"seconds":4294967296}})", {}, 2,
         "setting.seconds"},
        {"a key that cannot be removed, after event 0 was changed", good, {"--replace"}, 1,
         "nothing was changed"},
    };
    const std::string before = programtest::RegistrySnapshot();
    int i = 0;
    for (const Row& row : rows) {
        const std::string file = dir + "import-" + std::to_string(i++) + ".json";
        WriteFile(file, row.text);
        std::vector<std::string> arguments = {"import", file};
        arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());
        ProgramResult result = Schedule_(arguments);
        SCOPED_TRACE(std::string(row.what) + "\n" + Trace(arguments, result));
        // Exit code 2 means that the document itself was refused; the last row gets 1, as there
        // the document is fine but the work failed and was undone.
        EXPECT_EQ(row.exitCode, result.exitCode);
        EXPECT_NE(std::string::npos, result.err.find(row.reason));
        EXPECT_EQ("", result.out);
        EXPECT_EQ(before, programtest::RegistrySnapshot());
    }
    ProgramResult missing = Schedule_({"import", dir + "no-such-file.json"});
    EXPECT_EQ(3, missing.exitCode);
    EXPECT_EQ(before, programtest::RegistrySnapshot());
}

// ---- output ----

// "2027-01-31 08:00:00 +00:00" (or with 'T' and no space before the offset): `time` in the
// Windows time zone, as the editor writes it.
std::string LocalText(__time64_t time, bool iso) {
    // A FILETIME counts steps of 100 nanoseconds from 1601, a __time64_t seconds from 1970.
    // 11644473600 is the number of seconds between the two starts.
    const long long ticks = (time + 11644473600LL) * 10000000LL;
    FILETIME file = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc = {}, local = {};
    EXPECT_TRUE(FileTimeToSystemTime(&file, &utc));
    // A null zone means the zone Windows is set to, with daylight saving judged for the given date
    // and not for today.
    EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    FILETIME localFile = {};
    // The local clock time is converted as if it were UTC, so its distance from the real ticks is
    // the offset: two hours ahead gives 7200 seconds and is printed as +02:00.
    SystemTimeToFileTime(&local, &localFile);
    const long long localTicks =
        (static_cast<long long>(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime;
    const long long offset = (localTicks - ticks) / 10000000LL;
    // The sign is printed on its own, so hours and minutes come from the absolute value: -12600
    // gives '-', 3 and 30, printed as -03:30.
    const long long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u%s%c%02lld:%02lld",
                  local.wYear, local.wMonth, local.wDay, iso ? 'T' : ' ', local.wHour,
                  local.wMinute, local.wSecond, iso ? "" : " ", offset < 0 ? '-' : '+',
                  magnitude / 3600, magnitude % 3600 / 60);
    return text;
}

TEST(ScheduleProgram, FormatsGiveTheSameEventsAsTableCsvListAndJson) {
    // The comma and the quotes in the problem force CSV to put the field in quotes and to double
    // the ones inside. Event 3 has run once and event 0 has not, so both forms of the last run can
    // be checked.
    ASSERT_EQ(0, Schedule_({"add", "--problem", "Disk, \"C:\"", "--description", "daily",
                            "--every", "1h30m", "--first", "2027-01-31T08:00:00Z"})
                     .exitCode);
    schedtest::WriteStoredEvent("3", {"ran", 1900000000, 1800000000, "Ran", 60, 1});
    // A last run that is missing is "never" in the table and the list, an empty field in CSV (the
    // two commas before 5400) and null in JSON, where 1970 must not turn up. The period of 1h30m
    // is 5400 seconds in CSV.
    struct Row {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;  // each a part of the output, in this order
        std::vector<std::string> absent;
    } rows[] = {
        {{"list"},
         {"Event  Next run", "0      " + LocalText(1801382400, false) + "  never",
          "3      " + LocalText(1900000000, false) + "  " + LocalText(1800000000, false) + "  1m"},
         {}},
        {{"list", "--no-header"}, {"0  " + LocalText(1801382400, false)}, {"Event"}},
        {{"list", "--format", "csv"},
         {"Event,Key,Next run,Last run,Period (s),If past,Description,Problem\n",
          "0,0," + LocalText(1801382400, true) + ",,5400,0,daily,\"Disk, \"\"C:\"\"\"\n",
          "3,3," + LocalText(1900000000, true) + "," + LocalText(1800000000, true) +
              ",60,1,ran,Ran\n"},
         {"Setting"}},
        {{"list", "--format", "csv", "--no-header"}, {"0,0,"}, {"Event,"}},
        {{"list", "--format", "list"},
         {"Event 0\n", "  Period:           1h30m (5400 seconds)", "Event 3\n",
          "  Last run:         " + LocalText(1800000000, false)},
         {}},
        {{"show", "3", "--format", "table"}, {"Event  Next run", "3      " + LocalText(1900000000, false)},
         {"Event 0"}},
        {{"show", "0", "--format", "csv", "--no-header"},
         {"0,0," + LocalText(1801382400, true) + ",,5400,0,daily,\"Disk, \"\"C:\"\"\"\n"},
         {"Event,"}},
        {{"show", "0"}, {"Event 0\n", "  Last run:         never"}, {}},
        {{"show", "0", "--json"}, {"\"lastRun\": null"}, {"1970"}},
        {{"show", "3", "--format", "json"}, {"\"lastRun\": {", "\"seconds\": 1800000000"}, {}},
    };
    for (const Row& row : rows) {
        ProgramResult result = Schedule_(row.arguments);
        SCOPED_TRACE(Trace(row.arguments, result));
        EXPECT_EQ(0, result.exitCode);
        // The search goes on behind the last piece found, which checks the order. When a piece is
        // missing the position stays, so the remaining pieces are still looked for.
        size_t at = 0;
        for (const std::string& line : row.lines) {
            const size_t found = result.out.find(line, at);
            EXPECT_NE(std::string::npos, found) << "missing, or out of order: " << line;
            if (found != std::string::npos) at = found + line.size();
        }
        for (const std::string& text : row.absent) {
            EXPECT_EQ(std::string::npos, result.out.find(text)) << text;
        }
    }
    ProgramResult conflict = Schedule_({"list", "--json", "--format", "csv"});
    EXPECT_EQ(2, conflict.exitCode);
    EXPECT_EQ(2, Schedule_({"list", "--format", "xml"}).exitCode);
}

// ---- times and periods ----

// Seconds since 1970 of a local wall-clock time, in the Windows time zone.
__time64_t WindowsLocal(int year, int month, int day, int hour, int minute) {
    // The way back from LocalText: wall-clock time in the zone of Windows to UTC, then from ticks
    // since 1601 to seconds since 1970. In a zone two hours ahead, 08:00 becomes 06:00 UTC.
    // Seconds and milliseconds stay zero from the initializer.
    SYSTEMTIME local = {};
    local.wYear = static_cast<WORD>(year);
    local.wMonth = static_cast<WORD>(month);
    local.wDay = static_cast<WORD>(day);
    local.wHour = static_cast<WORD>(hour);
    local.wMinute = static_cast<WORD>(minute);
    SYSTEMTIME utc = {};
    FILETIME file = {};
    EXPECT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
    EXPECT_TRUE(SystemTimeToFileTime(&utc, &file));
    const long long ticks =
        (static_cast<long long>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    return ticks / 10000000 - 11644473600LL;
}

TEST(ScheduleProgram, LocalTimeIsTheWindowsTimeZoneWhateverTzSays) {
    // The C runtime would read this as a zone of its own; Windows keeps its own.
    ASSERT_TRUE(SetEnvironmentVariableA("TZ", "America/New_York"));
    // The C runtime keeps its own copy of the environment, so the variable is set there too, and
    // _tzset makes the runtime read it again.
    _putenv("TZ=America/New_York");
    _tzset();
    struct tm wall = {};
    // tm_year counts from 1900 and tm_mon from 0, so this is 2027-07-01 08:00, the time
    // WindowsLocal is given below. The -1 leaves daylight saving for the runtime to decide.
    wall.tm_year = 127;
    wall.tm_mon = 6;
    wall.tm_mday = 1;
    wall.tm_hour = 8;
    wall.tm_isdst = -1;
    const __time64_t runtime = _mktime64(&wall);
    const __time64_t windows = WindowsLocal(2027, 7, 1, 8, 0);
    // Guards the test itself: if both gave the same second, a program that used the runtime's zone
    // would pass unnoticed.
    EXPECT_NE(windows, runtime) << "TZ does not move the runtime here: the test shows nothing";

    ProgramResult added = Schedule_({"add", "--problem", "p", "--first", "2027-07-01T08:00"});
    SetEnvironmentVariableA("TZ", nullptr);
    ASSERT_EQ(0, added.exitCode) << added.err;
    EXPECT_EQ(windows, ReadBack(0).nextrun().GetTime());
    SetEnvironmentVariableA("TZ", "America/New_York");
    ProgramResult shown = Schedule_({"show", "0"});
    SetEnvironmentVariableA("TZ", nullptr);
    EXPECT_NE(std::string::npos, shown.out.find("Next run:         2027-07-01 08:00:00")) << shown.out;
}

TEST(ScheduleProgram, PeriodsSettingAndPastFirstRunsAreSaidPlainly) {
    // The rows share one schedule. The three accepted adds become events 0, 1 and 2, and the two
    // edits refer to the first two of them. A past first run is stored and merely remarked on,
    // unless execute-if-past is set, as it is for event 1. 1h1H counts as the same unit twice, so
    // case makes no difference.
    struct Row {
        std::vector<std::string> arguments;
        int exitCode;
        const char* err;  // a part of standard error ("" for none at all)
    } rows[] = {
        {{"add", "--problem", "p", "--every", "1d1d"}, 2, "gives the unit 'd' twice"},
        {{"add", "--problem", "p", "--every", "1h1H"}, 2, "twice"},
        {{"add", "--problem", "p", "--first", "tomorrow"}, 2, "-2h (before now)"},
        {{"add", "--problem", "p", "--first", "-1h"}, 0, "is in the past"},
        {{"add", "--problem", "p", "--first", "-1h", "--execute-if-past"}, 0, ""},
        {{"add", "--problem", "p", "--first", "+1h"}, 0, ""},
        {{"edit", "0", "--first", "2020-01-01T00:00:00Z"}, 0, "is in the past"},
        {{"edit", "1", "--first", "2020-01-01T00:00:00Z"}, 0, ""},  // execute-if-past is set
        {{"setting", "2m"}, 0, ""},
        {{"setting", "1d1d"}, 2, "not a number"},
    };
    for (const Row& row : rows) {
        ProgramResult result = Schedule_(row.arguments);
        SCOPED_TRACE(Trace(row.arguments, result));
        EXPECT_EQ(row.exitCode, result.exitCode);
        // An empty text here means that standard error must be empty, unlike in the refusals test,
        // where it matches whatever was said.
        if (*row.err) {
            EXPECT_NE(std::string::npos, result.err.find(row.err));
        } else {
            EXPECT_EQ("", result.err);
        }
    }
    // 2m was stored as 120, 0x78, and the refused 1d1d after it has not changed that.
    EXPECT_EQ(std::string("\x78\x00\x00\x00", 4),
              programtest::ReadRawValue(kSchedulerPath, "Setting").bytes);  // 120 seconds
    EXPECT_EQ(1577836800, ReadBack(0).nextrun().GetTime());
}

TEST(ScheduleProgram, EveryProgramGivesItsVersion) {
#if defined(_WIN64)
    // The programs are expected to be built for the same architecture as this test, whose own
    // macro decides the text.
    const std::string architecture = "x64";
#else
    const std::string architecture = "x86";
#endif
    for (const char* program : {"mendwell-schedule", "mendwell-eventlog", "mendwell-agent"}) {
        ProgramResult result = RunProgram(std::string(program) + ".exe", {"--version"});
        SCOPED_TRACE(program);
        EXPECT_EQ(0, result.exitCode) << result.err;
        // MENDWELL_VERSION is joined to the literals beside it and so has to be a string literal
        // itself. The whole output is compared, so an extra line would fail.
        EXPECT_EQ(std::string(program) + " " MENDWELL_VERSION " (" + architecture + ")\n",
                  result.out);
    }
}

}  // namespace
