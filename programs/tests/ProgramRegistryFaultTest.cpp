// The programs' own registry work when the registry refuses a call, forced through the
// registry layer's table of calls (which the programs' code links, as every module does): the
// failure is reported with its exit code and message, and nothing is left half-written.
// One test per program: the schedule editor, the settings, the viewer, the agent.
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <string>
#include <vector>

#include "EventChanges.h"
#include "KeyWatch.h"
#include "LocationOrigin.h"
#include "PartWork.h"
#include "RegistryFaults.h"
#include "RegistrySnapshot.h"
#include "ScheduleEditor.h"
#include "ScheduleImport.h"
#include "SchedulerKeyReader.h"
#include "SchedulerKeys.h"
#include "programs/ExitCode.h"
#include "settings/ProductSettings.h"

namespace {

const __time64_t kNow = 1900000000;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Adds an event through the editor (no faults); its number.
int AddEvent(const char* problem) {
    EventChanges changes;
    EventChanges::Texts texts;
    texts.problem = problem;
    texts.every = "1h";
    std::string error;
    EXPECT_TRUE(changes.Check(texts, kNow, error)) << error;
    int number = -1;
    std::string note;
    EXPECT_EQ(programs::kExitSuccess, scheduleeditor::Add(changes, kNow, number, note, error))
        << error;
    return number;
}

std::string SchedulerKeyPath(const std::string& below) {
    return std::string(schedulerkeys::kSectionPath) + "\\" + below;
}

}  // namespace

// Adding an event: a refused key creation is reported and leaves no key; a refused value
// write leaves no event key with fewer than six values.
TEST(ProgramRegistryFaults, ScheduleAddReportsARefusalAndLeavesNoPartEvent) {
    const struct {
        const char* label;
        RegistryFaults::Call call;
        const char* name;
        const char* message;
    } rows[] = {
        {"the scheduler key cannot be made", RegistryFaults::kCreateKey,
         schedulerkeys::kSectionPath, "the scheduler key cannot be opened or created (error 5)"},
        {"the event key cannot be made", RegistryFaults::kCreateKey, "0",
         "the key of the new event 0 cannot be created (error 5)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string before = programtest::RegistrySnapshot();
        EventChanges changes;
        EventChanges::Texts texts;
        texts.problem = "Disk full";
        std::string error;
        ASSERT_TRUE(changes.Check(texts, kNow, error)) << error;
        int number = -1;
        std::string note;
        int exitCode = 0;
        {
            RegistryFaults faults;
            faults.Fail(row.call, row.name, ERROR_ACCESS_DENIED);
            exitCode = scheduleeditor::Add(changes, kNow, number, note, error);
            EXPECT_EQ(1, faults.failed(row.call));
        }
        EXPECT_EQ(programs::kExitFailure, exitCode);
        EXPECT_EQ(row.message, error);
        EXPECT_EQ(-1, number);
        EXPECT_FALSE(programtest::KeyExists(SchedulerKeyPath("0").c_str()));
        // The scheduler key itself may have been made by the first step; nothing below it.
        const std::string after = programtest::RegistrySnapshot();
        EXPECT_TRUE(after == before || !Contains(after, "Scheduler\\0")) << after;
    }
}

// "run-now" writes one value; refused, the message says so and the stored date stays.
TEST(ProgramRegistryFaults, ScheduleRunNowReportsARefusedWriteAndKeepsTheDate) {
    const int number = AddEvent("Printer");
    ASSERT_EQ(0, number);
    const std::string before = programtest::RegistrySnapshot();
    std::string error;
    int exitCode = 0;
    {
        RegistryFaults faults;
        faults.Fail(RegistryFaults::kSetValue, "Next Schedule Date", ERROR_ACCESS_DENIED);
        exitCode = scheduleeditor::RunNow(number, kNow + 600, error);
        EXPECT_EQ(1, faults.failed(RegistryFaults::kSetValue));
    }
    EXPECT_EQ(programs::kExitFailure, exitCode);
    EXPECT_EQ("event 0 could not be made due (error 5)", error);
    EXPECT_EQ(before, programtest::RegistrySnapshot());
}

// Removing a key and deleting "Setting" open the scheduler key for writing; refused, each says
// so in the words the schedule's reader uses for the same refusal, and nothing changes.
TEST(ProgramRegistryFaults, ScheduleRemovalsReportARefusedSchedulerKeyAsTheReaderDoes) {
    ASSERT_EQ(0, AddEvent("Printer"));
    std::string error;
    ASSERT_EQ(programs::kExitSuccess, scheduleeditor::WriteSetting(60, error)) << error;
    const std::string before = programtest::RegistrySnapshot();
    const struct {
        const char* label;
        LONG refusal;
    } rows[] = {
        {"access denied", ERROR_ACCESS_DENIED},
        {"the key was deleted for removal", ERROR_KEY_DELETED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string expected = "the scheduler key cannot be opened (error " +
                                     std::to_string(row.refusal) + ")";
        RegistryFaults faults;
        faults.Fail(RegistryFaults::kOpenKey, schedulerkeys::kSectionPath, row.refusal);

        std::string removeError;
        EXPECT_EQ(programs::kExitFailure, scheduleeditor::RemoveKey("0", removeError));
        EXPECT_EQ(expected, removeError);

        bool existed = true;
        std::string deleteError;
        EXPECT_EQ(programs::kExitFailure, scheduleeditor::DeleteSetting(existed, deleteError));
        EXPECT_FALSE(existed);
        EXPECT_EQ(expected, deleteError);

        SchedulerKeyReader reader;
        std::string readError;
        EXPECT_FALSE(reader.ReadAll(readError));
        EXPECT_EQ(expected, readError);
        EXPECT_EQ(3, faults.failed(RegistryFaults::kOpenKey));
    }
    EXPECT_EQ(before, programtest::RegistrySnapshot());
}

// An import is all or nothing: a refusal at its last step ("Setting") undoes every event key
// it made or changed and every key it removed, byte for byte.
TEST(ProgramRegistryFaults, ScheduleImportUndoesEverythingWhenTheLastWriteIsRefused) {
    AddEvent("kept");
    AddEvent("removed by the replace");
    const std::string before = programtest::RegistrySnapshot();

    ScheduleImport import;
    std::string error;
    ASSERT_TRUE(import.Parse(
        R"({"events":[{"number":0,"problem":"changed","nextRun":1900000000,"period":60},)"
        R"({"number":5,"problem":"new","nextRun":1900000000,"period":60}],)"
        R"("setting":{"seconds":120}})",
        kNow, error))
        << error;
    ScheduleImport::Summary summary;
    bool applied = true;
    {
        RegistryFaults faults;
        faults.Fail(RegistryFaults::kSetValue, schedulerkeys::kSetting, ERROR_ACCESS_DENIED);
        applied = import.Apply(true, summary, error);
        EXPECT_EQ(1, faults.failed(RegistryFaults::kSetValue));
    }
    EXPECT_FALSE(applied);
    EXPECT_EQ("\"Setting\" cannot be written; nothing was changed", error);
    EXPECT_EQ(0, summary.added + summary.changed + summary.removed);
    EXPECT_EQ(before, programtest::RegistrySnapshot());
}

// The settings: a refused write or delete comes back as the registry's error and changes
// nothing; a refused read is an error, not "not set".
TEST(ProgramRegistryFaults, SettingsReportRefusedReadsWritesAndDeletes) {
    std::string lookup;
    const settings::Setting* scan = settings::Find("Scan Interval", lookup);
    ASSERT_NE(nullptr, scan) << lookup;
    const DWORD sixty = 60;
    ASSERT_EQ(ERROR_SUCCESS, settings::Write(*scan, REG_DWORD, &sixty, sizeof sixty));
    const std::string before = programtest::RegistrySnapshot();

    RegistryFaults faults;
    faults.Fail(RegistryFaults::kSetValue, "Scan Interval", ERROR_ACCESS_DENIED);
    faults.Fail(RegistryFaults::kDeleteValue, "Scan Interval", ERROR_ACCESS_DENIED);
    faults.Fail(RegistryFaults::kQueryData, "Scan Interval", ERROR_ACCESS_DENIED);
    const DWORD ten = 10;
    EXPECT_EQ(ERROR_ACCESS_DENIED, settings::Write(*scan, REG_DWORD, &ten, sizeof ten));
    bool existed = true;
    EXPECT_EQ(ERROR_ACCESS_DENIED, settings::Remove(*scan, existed));
    EXPECT_FALSE(existed);
    const settings::Stored stored = settings::Read(*scan);
    EXPECT_FALSE(stored.present);
    EXPECT_EQ(ERROR_ACCESS_DENIED, stored.error);
    std::vector<std::string> written;
    std::string error;
    EXPECT_FALSE(settings::WriteDefaultsWhereAbsent(written, error));
    EXPECT_EQ("Alarms\\FrozenApp\\Scan Interval cannot be read (error 5); no default was "
              "written",
              error);
    EXPECT_EQ(1, faults.failed(RegistryFaults::kSetValue));
    EXPECT_EQ(1, faults.failed(RegistryFaults::kDeleteValue));
    EXPECT_EQ(before, programtest::RegistrySnapshot());
}

// The event-log viewer's account of where the location came from: a value it cannot read is
// said to be unreadable, and the default is named as what is used.
TEST(ProgramRegistryFaults, ViewerSaysTheLocationValueCannotBeRead) {
    std::string lookup;
    const settings::Setting* location = settings::Find("EventLog_Location", lookup);
    ASSERT_NE(nullptr, location) << lookup;
    const char path[] = "D:\\Logs\\EventLog.dat";
    ASSERT_EQ(ERROR_SUCCESS, settings::Write(*location, REG_SZ, path, sizeof path));
    ASSERT_EQ(LocationOrigin::kValue, LocationOrigin::Of(path).source);

    const struct {
        const char* label;
        RegistryFaults::Call call;
        const char* name;
        const char* detail;
    } rows[] = {
        {"size query refused", RegistryFaults::kQuerySize, "EventLog_Location",
         "EventLog_Location cannot be read"},
        {"read refused", RegistryFaults::kQueryData, "EventLog_Location",
         "EventLog_Location cannot be read"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        RegistryFaults faults;
        faults.Fail(row.call, row.name, ERROR_ACCESS_DENIED);
        const LocationOrigin origin = LocationOrigin::Of(path);
        EXPECT_EQ(LocationOrigin::kDefault, origin.source);
        EXPECT_TRUE(Contains(origin.detail, row.detail)) << origin.detail;
        EXPECT_EQ(1, faults.failed(row.call));
    }
}

// The agent: a refused read of "Setting" is said as such in the reason the scheduler ended,
// not taken for a missing value; a refused enumeration finds no work; a watch whose key
// cannot be made or whose notification is refused says so and holds nothing.
TEST(ProgramRegistryFaults, AgentReportsRefusedSettingsAndWatches) {
    std::string lookup;
    const settings::Setting* idle = settings::Find("Setting", lookup);
    ASSERT_NE(nullptr, idle) << lookup;
    const DWORD sixty = 60;
    ASSERT_EQ(ERROR_SUCCESS, settings::Write(*idle, REG_DWORD, &sixty, sizeof sixty));
    AddEvent("Printer");
    std::string what;
    ASSERT_TRUE(agent::PartWork::Scheduler(what));
    EXPECT_EQ(0u, agent::PartWork::SchedulerEndReason().find("\"Setting\" is 60 seconds"));

    {
        RegistryFaults faults;
        faults.Fail(RegistryFaults::kQueryData, "Setting", ERROR_ACCESS_DENIED);
        faults.Fail(RegistryFaults::kEnumKey, nullptr, ERROR_ACCESS_DENIED);
        EXPECT_FALSE(agent::PartWork::Scheduler(what));
        EXPECT_EQ("\"Setting\" is not usable: cannot be read (error 5)",
                  agent::PartWork::SchedulerEndReason());
        EXPECT_GE(faults.failed(RegistryFaults::kEnumKey), 1);
    }
    {
        RegistryFaults faults;
        faults.Fail(RegistryFaults::kCreateKey, schedulerkeys::kSectionPath, ERROR_ACCESS_DENIED);
        agent::KeyWatch watch;
        EXPECT_FALSE(watch.Open(schedulerkeys::kSectionPath));
        EXPECT_EQ(nullptr, watch.Event());
        EXPECT_FALSE(watch.Arm());
    }
    {
        RegistryFaults faults;
        faults.Fail(RegistryFaults::kNotifyChange, nullptr, ERROR_ACCESS_DENIED);
        agent::KeyWatch watch;
        ASSERT_TRUE(watch.Open(schedulerkeys::kSectionPath));
        EXPECT_FALSE(watch.Arm());
        EXPECT_EQ(1, faults.failed(RegistryFaults::kNotifyChange));
    }
}
