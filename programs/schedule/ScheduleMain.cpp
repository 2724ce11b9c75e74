// mendwell-schedule.exe: lists and edits the scheduled events and the engine's idle setting
// below HKEY_CURRENT_USER\Software\Tarvel\Mendwell\Scheduler, through the engine's own
// classes. Every check of the command line comes before the first write.

#include <climits>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

#include "EventChanges.h"
#include "ScheduleEditor.h"
#include "ScheduleReport.h"
#include "SchedulerKeyReader.h"
#include "afx/CTime.h"
#include "programs/CommandLine.h"
#include "programs/ExitCode.h"
#include "programs/HkcuRedirection.h"
#include "mendwell/ProductKeys.h"

namespace {

using programs::CommandLine;
using programs::kExitFailure;
using programs::kExitNotFound;
using programs::kExitSuccess;
using programs::kExitUsage;

const char kProgram[] = "mendwell-schedule";

const char kFooter[] =
    "WHEN is now, +15m (from now), or an ISO 8601 date and time such as 2027-01-31T08:00 "
    "(local) or 2027-01-31T08:00:00Z / 2027-01-31T08:00+01:00. PERIOD is seconds, or forms "
    "like 90s, 15m, 2h, 1d, 1h30m.\n"
    "Texts hold at most 259 bytes; periods 1 to 2147483647 seconds; dates from 1970-01-01 "
    "(UTC) and less than 68 years (2^31 seconds) from now.\n"
    "Exit codes: 0 done; 1 the registry refused, or an event cannot be read; 2 the command "
    "line was refused (nothing was written); 3 no such event.\n"
    "Testing aid: MENDWELL_HKCU_OVERRIDE=<key below HKEY_CURRENT_USER> makes that key stand "
    "in for HKEY_CURRENT_USER.\n";

// A decimal event number, as the engine names keys ("%d"); false for anything else.
bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty() || text.size() > 12) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
    }
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

void AddEventOptions(CLI::App* command, EventChanges::Texts& texts, bool edit) {
    auto* problem = command->add_option("--problem", texts.problem,
                                        "the problem statement handed over when it runs")
                        ->type_name("TEXT");
    if (!edit) problem->required();
    command->add_option("--description", texts.description, "free text for people");
    command->add_option("--every", texts.every,
                        edit ? "the period between two runs"
                             : "the period between two runs (default 5m)")
        ->type_name("PERIOD");
    command->add_option("--first", texts.first,
                        edit ? "the next run" : "the first run (default now)")
        ->type_name("WHEN");
    command->add_flag("--execute-if-past", texts.executeIfPast,
                      "set the \"Execute If Past\" flag (carried for the host; the engine "
                      "runs past-due events once in any case)");
    if (edit) {
        command->add_flag("--no-execute-if-past", texts.noExecuteIfPast,
                          "clear the \"Execute If Past\" flag");
    }
}

int Usage(const std::string& message) {
    CommandLine::Error(kProgram, message);
    return kExitUsage;
}

int Failed(int code, const std::string& message) {
    CommandLine::Error(kProgram, message);
    return code;
}

int List(bool json) {
    SchedulerKeyReader schedule;
    std::string error;
    if (!schedule.ReadAll(error)) return Failed(kExitFailure, error);
    if (json) {
        schedulereport::PrintJson(schedulereport::ScheduleJson(schedule));
    } else {
        schedulereport::PrintTable(schedule);
    }
    return kExitSuccess;
}

int Show(int number, bool json) {
    ScheduleEvent event;
    std::string reason;
    switch (SchedulerKeyReader::ReadEvent(number, event, reason)) {
        case SchedulerKeyReader::kFound:
            break;
        case SchedulerKeyReader::kNoSuchEvent:
            return Failed(kExitNotFound, "there is no event " + std::to_string(number));
        case SchedulerKeyReader::kCannotRead:
            return Failed(kExitFailure, "event " + std::to_string(number) +
                                            " cannot be read, so the engine does not run it: " +
                                            reason);
        default:
            return Failed(kExitFailure, reason);
    }
    if (json) {
        schedulereport::PrintJson(schedulereport::EventJson(event));
    } else {
        schedulereport::PrintEvent(event);
    }
    return kExitSuccess;
}

int Setting(const std::string& secondsText, bool remove) {
    std::string error;
    if (remove) {
        bool existed = false;
        const int rc = scheduleeditor::DeleteSetting(existed, error);
        if (rc != kExitSuccess) return Failed(rc, error);
        std::printf("%s\n", existed ? "Setting deleted: the engine ends when it next idles."
                                    : "Setting was not set: the engine ends when it next idles.");
        return kExitSuccess;
    }
    if (secondsText.empty()) {
        SchedulerKeyReader schedule;
        if (!schedule.ReadAll(error)) return Failed(kExitFailure, error);
        std::printf("%s\n", schedulereport::SettingText(schedule.IdleSetting()).c_str());
        return kExitSuccess;
    }
    const int rc = scheduleeditor::WriteSetting(std::atoi(secondsText.c_str()), error);
    if (rc != kExitSuccess) return Failed(rc, error);
    std::printf("Setting: %s seconds\n", secondsText.c_str());
    return kExitSuccess;
}

int Run(int argc, char** argv) {
    programs::HkcuRedirection redirection;
    std::string redirectionError;
    if (!redirection.Apply(redirectionError)) return Failed(kExitFailure, redirectionError);

    CLI::App app{"Lists and edits the events that the Mendwell scheduler runs, below "
                 "HKEY_CURRENT_USER\\" MENDWELL_PRODUCT_KEY "Scheduler.",
                 kProgram};
    app.footer(kFooter);
    app.require_subcommand(0, 1);
    bool topJson = false;
    app.add_flag("--json", topJson, "with no command: list as JSON");

    bool listJson = false;
    auto* list = app.add_subcommand("list", "every event in the order the engine runs them "
                                            "(the default command)");
    list->add_flag("--json", listJson, "print JSON (times also as ISO 8601 UTC)");

    EventChanges::Texts addTexts;
    auto* add = app.add_subcommand("add", "add an event; prints its number");
    AddEventOptions(add, addTexts, false);

    EventChanges::Texts editTexts;
    std::string editNumber;
    auto* edit = app.add_subcommand("edit", "change the given values of event N");
    edit->add_option("N", editNumber, "the event's number")->required()->type_name("NUMBER");
    AddEventOptions(edit, editTexts, true);

    std::string removeNumber;
    auto* remove = app.add_subcommand("remove", "delete event N");
    remove->add_option("N", removeNumber, "the event's number")->required()->type_name("NUMBER");

    std::string showNumber;
    bool showJson = false;
    auto* show = app.add_subcommand("show", "print event N");
    show->add_option("N", showNumber, "the event's number")->required()->type_name("NUMBER");
    show->add_flag("--json", showJson, "print JSON");

    std::string settingSeconds;
    bool settingDelete = false;
    auto* setting = app.add_subcommand(
        "setting",
        "print \"Setting\", the seconds the engine idles between looks when no event is "
        "left; with SECONDS write it; with --delete remove it, and the engine then ends "
        "when it next idles");
    setting->add_option("SECONDS", settingSeconds, "0 to 2147483647");
    setting->add_flag("--delete", settingDelete, "remove \"Setting\"");

    const int parsed = CommandLine::Parse(app, CommandLine::Arguments(argc, argv), kProgram);
    if (parsed >= 0) return parsed;

    const __time64_t now = CTime::GetCurrentTime().GetTime();
    long long number = 0;
    std::string error;
    if (*add) {
        EventChanges changes;
        if (!changes.Check(addTexts, now, error)) return Usage(error);
        int added = 0;
        const int rc = scheduleeditor::Add(changes, added, error);
        if (rc != kExitSuccess) return Failed(rc, error);
        std::printf("%d\n", added);
        return kExitSuccess;
    }
    if (*edit) {
        if (!ParseNumber(editNumber, INT_MIN, INT_MAX, number)) {
            return Usage("\"" + editNumber + "\" is not an event number");
        }
        EventChanges changes;
        if (!changes.Check(editTexts, now, error)) return Usage(error);
        if (changes.Empty()) return Usage("edit: nothing to change; give at least one option");
        const int rc = scheduleeditor::Edit(static_cast<int>(number), changes, error);
        return rc == kExitSuccess ? rc : Failed(rc, error);
    }
    if (*remove) {
        if (!ParseNumber(removeNumber, INT_MIN, INT_MAX, number)) {
            return Usage("\"" + removeNumber + "\" is not an event number");
        }
        const int rc = scheduleeditor::Remove(static_cast<int>(number), error);
        return rc == kExitSuccess ? rc : Failed(rc, error);
    }
    if (*show) {
        if (!ParseNumber(showNumber, INT_MIN, INT_MAX, number)) {
            return Usage("\"" + showNumber + "\" is not an event number");
        }
        return Show(static_cast<int>(number), showJson);
    }
    if (*setting) {
        if (settingDelete && !settingSeconds.empty()) {
            return Usage("setting: give SECONDS or --delete, not both");
        }
        if (!settingSeconds.empty() && !ParseNumber(settingSeconds, 0, INT_MAX, number)) {
            return Usage("setting: \"" + settingSeconds +
                         "\" is not a number of seconds from 0 to 2147483647 (to end the "
                         "engine, use --delete)");
        }
        return Setting(settingSeconds, settingDelete);
    }
    return List(listJson || topJson);
}

}  // namespace

int main(int argc, char** argv) { return CommandLine::Main(kProgram, argc, argv, &Run); }
