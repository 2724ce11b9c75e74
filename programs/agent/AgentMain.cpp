// mendwell-agent.exe: runs the scheduler executive, the frozen-application scanner and the
// shutdown monitor in the user's session (see AgentHost), one agent per session.
//
//   mendwell-agent            runs the agents until Ctrl+C, Ctrl+Break, the console's closing,
//                             the end of the session, or mendwell-agent --stop
//   mendwell-agent --stop     asks the running agent to stop and waits for it (10 s at most)
//   mendwell-agent --status [--json]   says whether an agent runs in this session, and the
//                             state of each of its parts
//   mendwell-agent --background   runs the agents as above, without a console window of its
//                             own (how the Run key starts it at logon)
#include <windows.h>

#include <cstring>
#include <string>

#include "AgentConsole.h"
#include "AgentHost.h"
#include "AgentInstance.h"
#include "AgentStatus.h"
#include "mendwell/Boundary.h"
#include "programs/CodePageText.h"
#include "programs/HkcuRedirection.h"
#include "programs/ProgramVersion.h"
#include "programs/TimeText.h"

#include <nlohmann/json.hpp>

namespace {

// Exit codes of --stop and --status (those of a run are AgentHost's).
const int kExitDone = 0;        // --stop: stopped; --status: an agent runs
const int kExitNotRunning = 1;  // no agent runs in this session
const int kExitUsage = 2;
const int kExitStopTimedOut = 5;
const DWORD kStopWaitMs = 10000;

// The usage text; the parts --status names are the agents of the host's table.
std::string Usage() {
    std::string parts;
    for (const agent::AgentEntry& entry : agent::kAgents)
        parts += (parts.empty() ? "" : ", ") + std::string(entry.part);
    return "usage: mendwell-agent [--background | --stop | --status [--json] | --help]\n"
           "  (no option)  run the Mendwell agents in this session until stopped\n"
           "  --background the same, giving up a console window made for this program alone\n"
           "  --stop       ask the running agent to stop, and wait for it to end\n"
           "  --status     say whether an agent runs in this session, and what each of its parts\n"
           "               (" +
           parts + ") does; --json: the same as JSON\n";
}

int Stop() {
    agent::AgentConsole& console = agent::AgentConsole::Instance();
    switch (agent::AgentInstance::RequestStop(kStopWaitMs)) {
        case agent::AgentInstance::StopResult::Stopped:
            console.Line("mendwell-agent: the agent has stopped");
            return kExitDone;
        case agent::AgentInstance::StopResult::NotRunning:
            console.Line("mendwell-agent: no agent runs in this session");
            return kExitNotRunning;
        case agent::AgentInstance::StopResult::TimedOut:
            console.Error("the agent was asked to stop but has not ended within 10 s");
            return kExitStopTimedOut;
        case agent::AgentInstance::StopResult::Failed:
            break;
    }
    console.Error("the running agent cannot be asked to stop (error " +
                  std::to_string(GetLastError()) + ")");
    return agent::AgentHost::kExitFailed;
}

std::string PartLine(const agent::AgentStatus::PartStatus& part) {
    std::string line = std::string(agent::AgentStatus::StateName(part.state)) + " since " +
                       programs::FormatLocal(part.since);
    if (!part.reason.empty()) line += ": " + part.reason;
    if (!part.waitingFor.empty()) line += "; starts again when " + part.waitingFor;
    if (part.starts > 1) line += " (started " + std::to_string(part.starts) + " times)";
    return line;
}

int Status(bool json) {
    agent::AgentConsole& console = agent::AgentConsole::Instance();
    const bool running = agent::AgentInstance::IsRunning();
    agent::AgentStatus::Snapshot snapshot;
    const bool known = running && agent::AgentStatus::Read(snapshot);
    if (json) {
        nlohmann::json out = {{"running", running}};
        if (known) {
            out["process"] = snapshot.process;
            out["started"] = programs::FormatIsoUtc(snapshot.started);
            nlohmann::json parts = nlohmann::json::object();
            for (int i = 0; i < agent::AgentStatus::kParts; ++i) {
                const agent::AgentStatus::PartStatus& part = snapshot.parts[i];
                parts[agent::AgentStatus::PartName(static_cast<agent::AgentStatus::Part>(i))] = {
                    {"state", agent::AgentStatus::StateName(part.state)},
                    {"since", programs::FormatIsoUtc(part.since)},
                    {"reason", programs::AnsiToUtf8(part.reason)},
                    {"waitingFor", part.waitingFor.empty()
                                       ? nlohmann::json(nullptr)
                                       : nlohmann::json(programs::AnsiToUtf8(part.waitingFor))},
                    {"starts", part.starts},
                };
            }
            out["parts"] = parts;
        } else if (running) {
            out["parts"] = nullptr;
        }
        std::printf("%s\n", out.dump(2).c_str());
        std::fflush(stdout);
        return running ? kExitDone : kExitNotRunning;
    }
    if (!running) {
        console.Line("mendwell-agent: no agent runs in this session");
        return kExitNotRunning;
    }
    if (!known) {
        console.Line("mendwell-agent: an agent runs in this session; the states of its parts "
                     "are not known");
        return kExitDone;
    }
    console.Line("mendwell-agent: an agent runs in this session (process " +
                 std::to_string(snapshot.process) + ", started " +
                 programs::FormatLocal(snapshot.started) + ")");
    for (int i = 0; i < agent::AgentStatus::kParts; ++i) {
        console.Line(std::string(agent::AgentStatus::PartName(
                         static_cast<agent::AgentStatus::Part>(i))) +
                     ": " + PartLine(snapshot.parts[i]));
    }
    return kExitDone;
}

int Main(int argc, char** argv) {
    if (programs::ProgramVersion::Answered(argc, argv, "mendwell-agent")) return kExitDone;
    agent::AgentConsole& console = agent::AgentConsole::Instance();
    // Join the session's desktop first: Wine picks the desktop from the user's own hive, which
    // a testing redirection of HKEY_CURRENT_USER would hide.
    GetDesktopWindow();
    programs::HkcuRedirection redirection;
    std::string error;
    if (!redirection.Apply(error)) {
        console.Error(error);
        return agent::AgentHost::kExitFailed;
    }
    if (argc == 3 && !std::strcmp(argv[1], "--status") && !std::strcmp(argv[2], "--json"))
        return Status(true);
    if (argc > 2) {
        console.Error(std::string("one option at most (--status takes --json)\n") + Usage());
        return kExitUsage;
    }
    if (argc == 2) {
        const char* option = argv[1];
        if (!std::strcmp(option, "--stop")) return Stop();
        if (!std::strcmp(option, "--status")) return Status(false);
        if (!std::strcmp(option, "--background")) {
            // Started at logon, Windows gives a console program a console window of its own:
            // give it up (output already redirected elsewhere keeps going there).
            DWORD processes[2] = {};
            if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
            agent::AgentHost host;
            return host.Run();
        }
        if (!std::strcmp(option, "--help") || !std::strcmp(option, "/?")) {
            std::fputs(Usage().c_str(), stdout);
            return kExitDone;
        }
        console.Error(std::string("unknown option \"") + option + "\"\n" + Usage());
        return kExitUsage;
    }
    agent::AgentHost host;
    return host.Run();
}

}  // namespace

int main(int argc, char** argv) {
    return mendwell::GuardResult([&] { return Main(argc, argv); },
                                 static_cast<int>(agent::AgentHost::kExitFailed));
}
