// mendwell-agent.exe as processes, the way a user's session runs it: against the test case's
// own HKEY_CURRENT_USER, with Tempora registered through regsvr32 (put back as found after
// each case) and the real monitor file below the Windows directory (absent before and after
// each case). Both are shared by the whole Wine prefix, so these cases run one at a time.
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "AgentProcess.h"
#include "ComRegistrationState.h"
#include "EventLog.h"
#include "EventObject.h"
#include "SchedulerKeys.h"
#include "mendwell/UniqueHandle.h"
#include "testsupport/Caller.h"
#include "testsupport/IsolatedMachineState.h"

namespace {

using agenttest::AgentProcess;
using agenttest::RealMonitorFile;
using agenttest::RunAgentCommand;

const DWORD kStartMs = 60000;  // the first COM host run in a prefix may take that long
const DWORD kLineMs = 15000;

// The close bits on top of this run's start bit: 0x1000 | 0x1004 | 0x1100.
const unsigned long kClosedWord = 0x1104;

// The part names of the product's agents, in the order of its table of parts, as the build
// read them from the table ("scheduler,scanner,monitor").
std::vector<std::string> TableParts() {
    std::vector<std::string> parts;
    std::string list = MENDWELL_AGENT_PARTS;
    for (size_t at = 0; at <= list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        parts.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return parts;
}

// The parts `--status` names, in its order: every line "HH:MM:SS <part>: ..." but the
// agent's own.
std::vector<std::string> StatusParts(const std::string& out) {
    std::vector<std::string> parts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ')
            line.erase(0, 9);
        if (line.rfind("mendwell-agent: ", 0) == 0) continue;
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) parts.push_back(line.substr(0, colon));
    }
    return parts;
}

class AgentHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, comtest::RunRegsvr32("\"" + comtest::TemporaPath() + "\""));
        agenttest::UseOwnEventLog();
        // The engine idles (60 s slices) once its events are done; the scanner is not set up,
        // so it makes one scan and ends.
        schedtest::SetSetting(60);
    }

    // Starts an agent and waits until all three agents have reported and the verdict is out.
    void StartAgent(AgentProcess& agent, testsupport::Caller caller = {}) {
        const testsupport::CallerTrace trace(caller);
        ASSERT_TRUE(agent.Started());
        ASSERT_TRUE(agent.WaitForLine("scheduler: started (executive type 2)", kStartMs))
            << agent.Output() << agent.Errors();
        ASSERT_TRUE(agent.WaitForLine("verdict: ", kLineMs)) << agent.Output();
        const unsigned long word = m_monitor.WordOnceMonitorIsUp(agent.Id(), kLineMs);
        ASSERT_NE(0xFFFFFFFFul, word) << "the monitor's window is up";
        ASSERT_EQ(0x1000ul, word & 0x1000ul) << "its start bit is in the monitor file";
    }

    // An event past due: the engine's catch-up hands it over at once and writes it back.
    void WritePastDueEvent(const char* problem) {
        const std::uint32_t now = static_cast<std::uint32_t>(std::time(nullptr));
        schedtest::WriteStoredEvent("1", {"Check the disk", now - 600, 0, problem, 3600, 1});
    }

    comtest::ComRegistrationState m_registration;
    RealMonitorFile m_monitor;
};

TEST_F(AgentHostTest, ASecondInstanceIsRefusedAndStatusSaysOneRuns) {
    AgentProcess first("first", "");
    StartAgent(first);

    std::string out;
    EXPECT_EQ(3, RunAgentCommand("second", "", &out));
    EXPECT_NE(std::string::npos, out.find("an agent already runs in this session")) << out;
    EXPECT_EQ(STILL_ACTIVE, first.WaitForExit(0)) << "the refused start leaves the first alone";

    EXPECT_EQ(0, RunAgentCommand("status-running", "--status", &out));
    EXPECT_NE(std::string::npos, out.find("an agent runs in this session")) << out;
    // One line per agent of the table, in its order.
    EXPECT_EQ(TableParts(), StatusParts(out)) << out;

    EXPECT_EQ(0, RunAgentCommand("stop", "--stop", &out)) << out;
    EXPECT_EQ(0u, first.WaitForExit(10000)) << first.Output();

    EXPECT_EQ(1, RunAgentCommand("status-none", "--status", &out));
    EXPECT_NE(std::string::npos, out.find("no agent runs in this session")) << out;
    EXPECT_EQ(1, RunAgentCommand("stop-none", "--stop", &out));
    EXPECT_EQ(2, RunAgentCommand("usage", "--bogus", &out));
    EXPECT_NE(std::string::npos, out.find("unknown option \"--bogus\"")) << out;
}

TEST_F(AgentHostTest, StopEndsTheAgentAtOnceWithTheExecutiveStoppedAndTheMonitorClosed) {
    WritePastDueEvent("Disk almost full");
    AgentProcess agent("agent", "");
    StartAgent(agent);
    ASSERT_TRUE(agent.WaitForLine("hand-over from the scheduler: \"Disk almost full\" (priority 1)",
                                  kLineMs))
        << agent.Output();
    EXPECT_NE(std::string::npos, agent.Output().find("verdict: no earlier run recorded"))
        << agent.Output();

    // From the request to the close bits in the monitor file: the executive has stopped by
    // then (its line comes first). The agent says "monitor: closed" once its WM_CLOSE to the
    // monitor has come back, with the close bits written; the file is read only then, since
    // the monitor drops an update that finds the file open. The process's own end may take
    // longer under Wine, which needs about 2 s to hide a visible window on a display without
    // a window manager.
    const ULONGLONG begin = GetTickCount64();
    AgentProcess stop("stop", "--stop");
    ASSERT_TRUE(agent.WaitForLine("monitor: closed", 10000)) << agent.Output();
    const ULONGLONG took = GetTickCount64() - begin;
    EXPECT_EQ(kClosedWord, m_monitor.Word()) << agent.Output();
    std::printf("--stop to the close bits: %llu ms (including the start of the --stop process)\n",
                took);
    EXPECT_LT(took, 1000u) << agent.Output();
    EXPECT_NE(std::string::npos, agent.Output().find("scheduler: stopped and released"))
        << agent.Output();
    EXPECT_EQ(0u, stop.WaitForExit(15000)) << stop.Output() << stop.Errors();
    EXPECT_EQ(0u, agent.WaitForExit(10000));
    EXPECT_NE(std::string::npos, stop.Output().find("the agent has stopped")) << stop.Output();

    const std::string output = agent.Output();
    EXPECT_NE(std::string::npos,
              output.find("mendwell-agent: stopping (asked by another process (mendwell-agent --stop))"))
        << output;
    EXPECT_NE(std::string::npos, output.find("scheduler: stopped and released")) << output;
    EXPECT_NE(std::string::npos, output.find("monitor: closed")) << output;
    EXPECT_NE(std::string::npos, output.find("mendwell-agent: ended")) << output;
    EXPECT_EQ(kClosedWord, m_monitor.Word()) << "the monitor's close bits are in the file";
    // The Remedian stand-in kept the hand-over in the case's own event log.
    {
        EventLog log;
        ASSERT_EQ(1, static_cast<int>(log.GetEventList().GetCount()));
        auto* record = static_cast<EventObject*>(log.GetEventList().GetHead());
        EXPECT_STREQ("Disk almost full", record->GetEventObjectDescription().GetString());
        EXPECT_STREQ("priority 1, accepted", record->GetMoreInfo().GetString());
    }
    // The engine's write-back of the event that ran: due again one period after it ran.
    EXPECT_GT(schedtest::StoredDate("1", "Last Schedule Date"), 0u);
    EXPECT_EQ(schedtest::StoredDate("1", "Last Schedule Date") + 3600,
              schedtest::StoredDate("1", "Next Schedule Date"));
}

// Ctrl+C and Ctrl+Break as a console delivers them: to the agent's own process group, in a
// console that agent_ctrl_sender.exe (started with a new console) shares with it.
TEST_F(AgentHostTest, CtrlCAndCtrlBreakInItsProcessGroupEndTheAgentCleanly) {
    struct Row {
        const char* event;
        const char* line;
    };
    const Row rows[] = {{"c", "mendwell-agent: stopping (Ctrl+C)"},
                        {"break", "mendwell-agent: stopping (Ctrl+Break)"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        const std::string out =
            testsupport::IsolatedMachineState::TempDir() + row.event + ".out";
        const std::string command = "\"" + agenttest::BinDir() + "agent_ctrl_sender.exe\" \"" +
                                    agenttest::BinDir() + "mendwell-agent.exe\" \"" + out +
                                    "\" " + row.event;
        SetEnvironmentVariableA("MENDWELL_HKCU_OVERRIDE",
                                testsupport::IsolatedMachineState::ScratchPath().c_str());
        std::string mutableCommand = command;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessA(nullptr, &mutableCommand[0], nullptr, nullptr, FALSE,
                                   CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process))
            << GetLastError();
        CloseHandle(process.hThread);
        mendwell::UniqueHandle sender(process.hProcess);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(sender.get(), 90000));
        DWORD code = 0;
        GetExitCodeProcess(sender.get(), &code);
        std::ifstream in(out, std::ios::binary);
        const std::string output((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        std::ifstream errorFile(out + ".error");
        const std::string error((std::istreambuf_iterator<char>(errorFile)),
                                std::istreambuf_iterator<char>());
        if (code == 205) {
            // Wine 8 refuses GenerateConsoleCtrlEvent (ERROR_INVALID_HANDLE) in every console
            // a test can make, so the event cannot be delivered here at all.
            GTEST_SKIP() << "the platform cannot send console control events: " << error;
        }
        EXPECT_EQ(0u, code) << "the agent's exit code, or 200 + the sender's failed step\n"
                            << error << output;
        EXPECT_NE(std::string::npos, output.find(row.line)) << output;
        EXPECT_NE(std::string::npos, output.find("scheduler: stopped and released")) << output;
        EXPECT_NE(std::string::npos, output.find("mendwell-agent: ended")) << output;
        EXPECT_EQ(kClosedWord, m_monitor.Word());
    }
}

TEST_F(AgentHostTest, AKilledAgentIsJudgedImproperAndItsProblemHandedOver) {
    {
        AgentProcess killed("killed", "");
        StartAgent(killed);
        killed.Kill(9);
    }
    EXPECT_EQ(0x1000ul, m_monitor.Word()) << "a killed agent writes no close bits";
    schedtest::SetRaw(nullptr, "Setting", REG_DWORD, schedtest::Le32(60));
    {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\Alarms\\Shutdown",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        const char problem[] = "Mendwell stopped unexpectedly";
        RegSetValueExA(key, "Problem", 0, REG_SZ, reinterpret_cast<const BYTE*>(problem),
                       sizeof problem);
        RegCloseKey(key);
    }
    AgentProcess next("next", "");
    StartAgent(next);
    ASSERT_TRUE(next.WaitForLine("hand-over from the shutdown verdict: \"Mendwell stopped unexpectedly\"",
                                 kLineMs))
        << next.Output();
    EXPECT_NE(std::string::npos,
              next.Output().find("verdict: improper shutdown: the earlier agent ended without "
                                 "closing its monitor (flags 0x1000)"))
        << next.Output();
    std::string out;
    EXPECT_EQ(0, RunAgentCommand("stop", "--stop", &out)) << out;
    EXPECT_EQ(0u, next.WaitForExit(10000));

    // The run after a clean stop: ended on purpose, nothing handed over.
    AgentProcess third("third", "");
    StartAgent(third);
    EXPECT_NE(std::string::npos,
              third.Output().find("verdict: ended on purpose: the earlier run closed its monitor "
                                  "(flags 0x1104)"))
        << third.Output();
    EXPECT_EQ(0, RunAgentCommand("stop3", "--stop", &out)) << out;
    EXPECT_EQ(0u, third.WaitForExit(10000));
    EXPECT_EQ(std::string::npos, third.Output().find("hand-over from the shutdown verdict"));
}

// The end of the user's session as Windows announces it to the agent's hidden window: the
// agent stops its executive and ends, and leaves the monitor's window open (no close bits),
// so that the monitor's own WM_ENDSESSION can mark the shutdown proper.
TEST_F(AgentHostTest, TheEndOfTheSessionStopsTheAgentWithoutClosingTheMonitor) {
    AgentProcess agent("agent", "");
    StartAgent(agent);
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, "MendwellAgentSession", nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == agent.Id()) break;
    }
    ASSERT_NE(nullptr, window);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 5000, &answer));
    EXPECT_EQ(TRUE, static_cast<BOOL>(answer)) << "the agent never holds the end up";
    SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 15000, &answer);
    EXPECT_EQ(0u, agent.WaitForExit(10000)) << agent.Output();
    const std::string output = agent.Output();
    EXPECT_NE(std::string::npos, output.find("stopping (the user's session ends)")) << output;
    EXPECT_NE(std::string::npos, output.find("scheduler: stopped and released")) << output;
    EXPECT_NE(std::string::npos, output.find("monitor: left open, Windows is ending")) << output;
    EXPECT_EQ(0x1000ul, m_monitor.Word());
}

// The agent's top-level windows, in the order EnumWindows gives them.
struct WindowSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindowOf(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && search->found.size() < search->found.capacity())
        search->found.push_back(window);  // within the capacity reserved: never throws
    return TRUE;
}

std::vector<HWND> TopLevelWindowsOf(DWORD processId) {
    WindowSearch search{processId, {}};
    search.found.reserve(64);
    EnumWindows(&CollectWindowOf, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What the windows answered to one message sent to them all.
struct Answers {
    int answered = 0;
    bool allTrue = true;
    bool processEnded = false;
};

void CALLBACK CountAnswer(HWND, UINT, ULONG_PTR context, LRESULT result) {
    auto* answers = reinterpret_cast<Answers*>(context);
    ++answers->answered;
    answers->allTrue = answers->allTrue && result != 0;
}

// Sends `message` to every window at once, as the end of the session does (one process at a
// time, every window of it at once), and pumps until each has answered or `process` ended,
// at most `ms`. `answers` must outlive every later pumping of this thread: an answer that
// comes late is still delivered to it.
void SendToAll(const std::vector<HWND>& windows, UINT message, WPARAM wParam, HANDLE process,
               DWORD ms, Answers& answers) {
    int sent = 0;
    for (HWND window : windows) {
        if (SendMessageCallbackA(window, message, wParam, 0, &CountAnswer,
                                 reinterpret_cast<ULONG_PTR>(&answers)))
            ++sent;
    }
    const ULONGLONG until = GetTickCount64() + ms;
    while (answers.answered < sent) {
        const ULONGLONG now = GetTickCount64();
        if (now >= until) break;
        const DWORD wait = MsgWaitForMultipleObjects(1, &process, FALSE,
                                                     static_cast<DWORD>(until - now), QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0) {
            answers.processEnded = true;
            break;
        }
        MSG pending;
        while (PeekMessageA(&pending, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&pending);
    }
}

// The end of the session while the agent hands over an event every second: every top-level
// window of the agent answers WM_QUERYENDSESSION (yes) and WM_ENDSESSION within the 5 s that
// Wine's session end waits before it puts up a "not responding" dialog that nobody can
// answer on a machine without a user (and then waits for good). The agent then ends on its
// own, its monitor marks the end as Windows's, and every hand-over it reported is in the log.
TEST_F(AgentHostTest, EveryWindowAnswersTheEndOfTheSessionWhileTheAgentHandsOver) {
    const DWORD kAnswerMs = 5000;
    const std::uint32_t now = static_cast<std::uint32_t>(std::time(nullptr));
    schedtest::SetSetting(1);
    schedtest::WriteStoredEvent("1", {"Every second", now, 0, "Busy agent", 1, 1});
    AgentProcess agent("agent", "");
    StartAgent(agent);
    ASSERT_TRUE(agent.WaitForLine("hand-over from the scheduler: \"Busy agent\"", kLineMs))
        << agent.Output();

    const std::vector<HWND> windows = TopLevelWindowsOf(agent.Id());
    ASSERT_GE(windows.size(), 2u) << "the session window and the monitor's window";
    // Static: a late answer, after a failed check ended the case, still finds them.
    static Answers query;
    static Answers end;
    query = Answers();
    end = Answers();
    SendToAll(windows, WM_QUERYENDSESSION, 0, agent.Handle(), kAnswerMs, query);
    ASSERT_FALSE(query.processEnded) << agent.Output();
    EXPECT_EQ(static_cast<int>(windows.size()), query.answered)
        << "windows that answered WM_QUERYENDSESSION within 5 s";
    EXPECT_TRUE(query.allTrue) << "the agent never holds the end up";
    SendToAll(windows, WM_ENDSESSION, TRUE, agent.Handle(), kAnswerMs, end);
    EXPECT_TRUE(end.processEnded || end.answered == static_cast<int>(windows.size()))
        << end.answered << " of " << windows.size()
        << " windows answered WM_ENDSESSION within 5 s\n"
        << agent.Output();
    EXPECT_EQ(0u, agent.WaitForExit(10000)) << agent.Output();

    const std::string output = agent.Output();
    EXPECT_NE(std::string::npos, output.find("stopping (the user's session ends)")) << output;
    EXPECT_NE(std::string::npos, output.find("mendwell-agent: ended")) << output;
    EXPECT_EQ(0x1002ul, m_monitor.Word() & 0x1002ul) << "start and Windows-ending bits";
    EXPECT_EQ(0ul, m_monitor.Word() & 0x0104ul) << "no close bits: Windows ended it";
    size_t reported = 0;
    for (size_t at = output.find("hand-over from the scheduler: \"Busy agent\"");
         at != std::string::npos;
         at = output.find("hand-over from the scheduler: \"Busy agent\"", at + 1))
        ++reported;
    EventLog log;
    EXPECT_EQ(reported, static_cast<size_t>(log.GetEventList().GetCount()))
        << "one record per reported hand-over\n"
        << output;
}

}  // namespace
