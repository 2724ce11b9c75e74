// mendwell-agent.exe with the settings as a new user has them (none), as an administrator
// changes them while it runs, and as a careless hand left them: the first start's defaults,
// the engine and scanner started again when work comes, the parts' states in --status, the
// settings check at start and the data folder as the current directory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <windows.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "AgentProcess.h"
#include "ComRegistrationState.h"
#include "SchedulerKeys.h"
#include "settings/ProductSettings.h"
#include "testsupport/Caller.h"
#include "testsupport/IsolatedMachineState.h"

namespace {

using agenttest::AgentProcess;
using agenttest::RealMonitorFile;
using agenttest::RunAgentCommand;

const DWORD kStartMs = 60000;  // the first COM host run in a prefix may take that long
const DWORD kLineMs = 15000;
// The scanner ends only after its last scan, which tests every top-level window of the
// desktop: when another program's window hangs at that moment (tests running beside this one
// make such windows), that scan alone takes 4 s + 30 s.
const DWORD kScanEndMs = 45000;

const settings::Setting& Named(const char* name) {
    std::string error;
    return *settings::Find(name, error);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The first line of `text` that holds `part`, without its time and line end.
std::string LineWith(const std::string& text, const std::string& part) {
    const size_t at = text.find(part);
    if (at == std::string::npos) return std::string();
    const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const size_t end = text.find_first_of("\r\n", at);
    const std::string line = text.substr(begin, end == std::string::npos ? end : end - begin);
    return line.size() > 9 ? line.substr(9) : line;  // "hh:mm:ss "
}

// Waits at most `ms` for the `n`th line of the agent that holds `text`.
bool WaitForNth(const AgentProcess& agent, const std::string& text, size_t n, DWORD ms) {
    const ULONGLONG deadline = GetTickCount64() + ms;
    while (CountOf(agent.Output(), text) < n) {
        if (GetTickCount64() >= deadline || agent.WaitForExit(20) != STILL_ACTIVE) {
            return CountOf(agent.Output(), text) >= n;
        }
    }
    return true;
}

nlohmann::json StatusJson(const char* name, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    AgentProcess status(name, "--status --json");
    EXPECT_EQ(0u, status.WaitForExit(30000)) << status.Output() << status.Errors();
    try {
        return nlohmann::json::parse(status.Output());
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what() << "\n" << status.Output();
        return nlohmann::json();
    }
}

// Runs the schedule editor with `arguments` against the case's registry, to its end.
void Editor(const std::string& arguments, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    AgentProcess editor("editor", arguments, 0, agenttest::BinDir() + "mendwell-schedule.exe");
    EXPECT_EQ(0u, editor.WaitForExit(30000)) << editor.Output() << editor.Errors();
}

void StopAgent(AgentProcess& agent, testsupport::Caller caller = {}) {
    const testsupport::CallerTrace trace(caller);
    std::string out;
    EXPECT_EQ(0, RunAgentCommand("stop", "--stop", &out)) << out;
    EXPECT_EQ(0u, agent.WaitForExit(10000)) << agent.Output();
}

class AgentSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, comtest::RunRegsvr32("\"" + comtest::TemporaPath() + "\""));
    }

    comtest::ComRegistrationState m_registration;
    RealMonitorFile m_monitor;
};

TEST_F(AgentSettingsTest, AFreshUserGetsTheDefaultsAndAnEventAddedLaterRunsWithoutARestart) {
    AgentProcess agent("agent", "");
    ASSERT_TRUE(agent.WaitForLine("scheduler: started (executive type 2)", kStartMs))
        << agent.Output() << agent.Errors();
    const std::string dataFolder = agenttest::DataFolderPath();
    EXPECT_NE(std::string::npos,
              agent.Output().find("settings: first start for this user: wrote the defaults of "
                                  "Scheduler\\Setting, Alarms\\FrozenApp\\Scan Interval, "
                                  "Alarms\\FrozenApp\\Problem, Alarms\\Shutdown\\Problem, "
                                  "Context_EventLog\\EventLog_Location"))
        << agent.Output();
    EXPECT_NE(std::string::npos,
              agent.Output().find("mendwell-agent: data folder " +
                                  dataFolder.substr(0, dataFolder.size() - 1)))
        << agent.Output();
    EXPECT_EQ(std::string::npos, agent.Output().find("settings: Scheduler")) << "nothing to report";

    // The defaults, as documented, and each of them usable.
    long long seconds = 0;
    EXPECT_TRUE(settings::StoredSeconds(settings::Read(Named("Setting")), seconds));
    EXPECT_EQ(60, seconds);
    EXPECT_TRUE(settings::StoredSeconds(settings::Read(Named("Scan Interval")), seconds));
    EXPECT_EQ(60, seconds);
    std::string text;
    EXPECT_TRUE(settings::StoredText(settings::Read(Named("Alarms\\FrozenApp\\Problem")), text));
    EXPECT_EQ("An application stopped answering", text);
    EXPECT_TRUE(settings::StoredText(settings::Read(Named("Alarms\\Shutdown\\Problem")), text));
    EXPECT_EQ("The computer or Mendwell did not shut down properly", text);
    EXPECT_TRUE(settings::StoredText(settings::Read(Named("EventLog_Location")), text));
    EXPECT_EQ(dataFolder + "EventLog.dat", text);
    EXPECT_TRUE(settings::DefaultsWritten());

    // An event added with the editor afterwards runs, by the same engine.
    Editor("add --problem \"Check the backups\" --every 1h --first +1s");
    ASSERT_TRUE(agent.WaitForLine("hand-over from the scheduler: \"Check the backups\" (priority 1)",
                                  kLineMs))
        << agent.Output();
    const nlohmann::json status = StatusJson("status");
    EXPECT_EQ(true, status["running"]);
    for (const char* part : {"scheduler", "scanner", "monitor"}) {
        SCOPED_TRACE(part);
        EXPECT_EQ("running", status["parts"][part]["state"]) << status.dump();
        EXPECT_EQ(1, status["parts"][part]["starts"]) << status.dump();
    }
    EXPECT_EQ(agent.Id(), status["process"].get<DWORD>());
    StopAgent(agent);

    // The stand-in wrote its debug lines and its record into the data folder, nothing where
    // the agent was started.
    EXPECT_NE(std::string::npos, ReadFile(dataFolder + "DebugLog.txt").find("Check the backups"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES,
              GetFileAttributesA((testsupport::IsolatedMachineState::TempDir() + "DebugLog.txt").c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((dataFolder + "EventLog.dat").c_str()));
}

TEST_F(AgentSettingsTest, AnEndedEngineAndScannerStartAgainWhenTheirValueIsSetAndEndAgainWhenRemoved) {
    ASSERT_TRUE(settings::MarkDefaultsWritten());  // not a first start: nothing is written
    agenttest::UseOwnEventLog();
    const char kSchedulerEnded[] =
        "scheduler: ended (\"Setting\" is not set); starts again when an event is added or "
        "\"Setting\" is set";
    const char kScannerEnded[] = "scanner: ended (\"Scan Interval\" is not set); starts again "
                                 "when \"Scan Interval\" is set";
    AgentProcess agent("agent", "");
    ASSERT_TRUE(agent.WaitForLine("scheduler: started (executive type 2)", kStartMs))
        << agent.Output() << agent.Errors();
    ASSERT_TRUE(agent.WaitForLine(kSchedulerEnded, kLineMs)) << agent.Output();
    ASSERT_TRUE(agent.WaitForLine(kScannerEnded, kScanEndMs)) << agent.Output();
    EXPECT_NE(std::string::npos,
              agent.Output().find("settings: Scheduler\\Setting: warning: not set: the engine "
                                  "ends when it next idles"))
        << agent.Output();

    std::string out;
    EXPECT_EQ(0, RunAgentCommand("status-text", "--status", &out));
    EXPECT_NE(std::string::npos,
              out.find("scheduler: waiting since ")) << out;
    EXPECT_NE(std::string::npos,
              out.find(": ended: \"Setting\" is not set; starts again when an event is added or "
                       "\"Setting\" is set"))
        << out;
    nlohmann::json status = StatusJson("status-waiting");
    EXPECT_EQ("waiting", status["parts"]["scheduler"]["state"]) << status.dump();
    EXPECT_EQ("waiting", status["parts"]["scanner"]["state"]) << status.dump();
    EXPECT_EQ("\"Scan Interval\" is set", status["parts"]["scanner"]["waitingFor"]);
    EXPECT_EQ("running", status["parts"]["monitor"]["state"]) << status.dump();

    // A value the scanner cannot use is no work: it stays waiting.
    settings::Write(Named("Scan Interval"), REG_SZ, "30", 3);
    schedtest::SetSetting(60);
    ASSERT_TRUE(agent.WaitForLine("scheduler: started again (\"Setting\" is 60 seconds (1m))",
                                  kLineMs))
        << agent.Output();
    const DWORD thirty = 30;
    settings::Write(Named("Scan Interval"), REG_DWORD, &thirty, sizeof thirty);
    ASSERT_TRUE(agent.WaitForLine("scanner: started again (\"Scan Interval\" is 30 seconds)",
                                  kLineMs))
        << agent.Output();
    EXPECT_EQ(1u, CountOf(agent.Output(), "scanner: started again")) << agent.Output();
    status = StatusJson("status-running");
    EXPECT_EQ("running", status["parts"]["scheduler"]["state"]) << status.dump();
    EXPECT_EQ(2, status["parts"]["scheduler"]["starts"]) << status.dump();
    EXPECT_EQ("running", status["parts"]["scanner"]["state"]) << status.dump();
    EXPECT_EQ(2, status["parts"]["scanner"]["starts"]) << status.dump();

    // Removed again: both end again, and say so.
    schedtest::DeleteSetting();
    ASSERT_TRUE(WaitForNth(agent, kSchedulerEnded, 2, kLineMs)) << agent.Output();
    const std::int32_t minusOne = -1;
    settings::Write(Named("Scan Interval"), REG_DWORD, &minusOne, sizeof minusOne);
    ASSERT_TRUE(agent.WaitForLine("scanner: ended (\"Scan Interval\" is not usable: negative "
                                  "(-1): the scanner makes one scan and ends); starts again when "
                                  "\"Scan Interval\" is set",
                                  kScanEndMs))
        << agent.Output();

    // An event added with the editor starts the ended engine, which runs it.
    Editor("add --problem \"Empty the recycle bin\" --every 1h --first +1s");
    ASSERT_TRUE(agent.WaitForLine("scheduler: started again (event 0 is in the schedule)", kLineMs))
        << agent.Output();
    ASSERT_TRUE(agent.WaitForLine("hand-over from the scheduler: \"Empty the recycle bin\"",
                                  kLineMs))
        << agent.Output();
    StopAgent(agent);
}

TEST_F(AgentSettingsTest, ValuesThatExistAreNeverOverwrittenAndUnusableOnesAreNamedAtStart) {
    const std::string dir = testsupport::IsolatedMachineState::TempDir();
    const std::string folder = dir.substr(0, dir.size() - 1);
    const std::int32_t five = 5;
    settings::Write(Named("Setting"), REG_DWORD, &five, sizeof five);
    settings::Write(Named("Scan Interval"), REG_SZ, "60", 3);
    const std::string longProblem(1100, 'p');
    settings::Write(Named("Alarms\\Shutdown\\Problem"), REG_SZ, longProblem.c_str(), 1101);
    settings::Write(Named("EventLog_Location"), REG_SZ, folder.c_str(),
                    static_cast<DWORD>(folder.size() + 1));

    {
        AgentProcess killed("killed", "");
        ASSERT_TRUE(killed.WaitForLine("verdict: ", kStartMs)) << killed.Output() << killed.Errors();
        const std::string output = killed.Output();
        EXPECT_EQ("settings: first start for this user: wrote the defaults of "
                  "Alarms\\FrozenApp\\Problem",
                  LineWith(output, "first start"));
        EXPECT_NE(std::string::npos,
                  output.find("settings: Alarms\\FrozenApp\\Scan Interval: not usable: wrong type "
                              "REG_SZ, expected REG_DWORD"))
            << output;
        EXPECT_NE(std::string::npos,
                  output.find("settings: Alarms\\Shutdown\\Problem: not usable: too long: 1,101 "
                              "bytes, at most 1023 characters"))
            << output;
        EXPECT_NE(std::string::npos,
                  output.find("settings: Context_EventLog\\EventLog_Location: not usable: a "
                              "folder: " + folder + " is a folder, not a file"))
            << output;
        // The scanner reads the text as a number, ends, and the agent says why.
        EXPECT_TRUE(killed.WaitForLine("scanner: ended (\"Scan Interval\" is not usable: wrong "
                                       "type REG_SZ, expected REG_DWORD)",
                                       kScanEndMs))
            << killed.Output();
        // Killed once its monitor is up: the next run finds an improper end.
        const unsigned long word = m_monitor.WordOnceMonitorIsUp(killed.Id(), kLineMs);
        ASSERT_EQ(0x1000ul, word & 0x1000ul) << std::hex << word;
        killed.Kill(9);
    }
    // Nothing that existed was changed.
    long long seconds = 0;
    EXPECT_TRUE(settings::StoredSeconds(settings::Read(Named("Setting")), seconds));
    EXPECT_EQ(5, seconds);
    const settings::Stored interval = settings::Read(Named("Scan Interval"));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), interval.type);
    std::string text;
    EXPECT_TRUE(settings::StoredText(settings::Read(Named("Alarms\\Shutdown\\Problem")), text));
    EXPECT_EQ(longProblem, text);
    EXPECT_TRUE(settings::StoredText(settings::Read(Named("EventLog_Location")), text));
    EXPECT_EQ(folder, text);

    // The next start is no first start: a value removed meanwhile stays removed. The improper
    // end of the killed agent hands nothing over, and the verdict says why.
    bool existed = false;
    ASSERT_EQ(ERROR_SUCCESS, settings::Remove(Named("Alarms\\FrozenApp\\Problem"), existed));
    EXPECT_TRUE(existed);
    AgentProcess next("next", "");
    ASSERT_TRUE(next.WaitForLine("verdict: nothing handed over", kStartMs))
        << next.Output() << next.Errors();
    EXPECT_NE(std::string::npos,
              next.Output().find("verdict: nothing handed over, HKCU\\Software\\Tarvel\\Mendwell\\"
                                 "Alarms\\Shutdown\\Problem is not usable: too long: 1,101 bytes, "
                                 "at most 1023 characters"))
        << next.Output();
    EXPECT_EQ(std::string::npos, next.Output().find("first start")) << next.Output();
    EXPECT_FALSE(settings::Read(Named("Alarms\\FrozenApp\\Problem")).present);
    StopAgent(next);
}

}  // namespace
