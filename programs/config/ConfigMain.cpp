// mendwell-config.exe: shows, checks and changes the settings the product reads below
// HKEY_CURRENT_USER\Software\Tarvel\Mendwell\ (the schedule's events are mendwell-schedule's).
// Every check of a value comes before its write: a refused value writes nothing.

#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "mendwell/ProductKeys.h"
#include "programs/CodePageText.h"
#include "programs/CommandLine.h"
#include "programs/ExitCode.h"
#include "programs/HkcuRedirection.h"
#include "programs/ProgramVersion.h"
#include "settings/ProductSettings.h"

namespace {

using programs::CommandLine;
using programs::kExitFailure;
using programs::kExitSuccess;
using programs::kExitUsage;

const char kProgram[] = "mendwell-config";

// CLI11 prints this after its own help text. The names and exit codes here are plain text, so a
// change to the settings or to what Check, Set and Unset return has to be repeated by hand.
const char kFooter[] =
    "NAME is a setting's key and value (Scheduler\\Setting, Alarms\\FrozenApp\\Scan Interval, "
    "Alarms\\FrozenApp\\Problem, Alarms\\Shutdown\\Problem, Context_EventLog\\EventLog_Location) "
    "or its value's name alone where that is unique (Setting, \"Scan Interval\", "
    "EventLog_Location). Seconds are written as the schedule editor takes periods: 60, 90s, "
    "15m, 2h, 1d, 1h30m.\n"
    "Exit codes: 0 done (check: every value usable); 1 check: a value cannot be used, or the "
    "registry refused; 2 the command line or the value was refused (nothing was written).\n"
    "Testing aid: MENDWELL_HKCU_OVERRIDE=<key below HKEY_CURRENT_USER> makes that key stand "
    "in for HKEY_CURRENT_USER.\n";

int Failed(int code, const std::string& message) {
    CommandLine::Error(kProgram, message);
    return code;
}

const char* StateName(settings::Judgement::State state) {
    switch (state) {
        case settings::Judgement::kUsable: return "usable";
        case settings::Judgement::kWarning: return "usable, with a warning";
        case settings::Judgement::kUnusable: return "not usable";
        case settings::Judgement::kNotSet: return "not set";
    }
    return "";
}

// Separate from StateName because these words are data in the JSON output: rewording one changes
// what a reader of it must compare with.
const char* JsonStateName(settings::Judgement::State state) {
    switch (state) {
        case settings::Judgement::kUsable: return "usable";
        case settings::Judgement::kWarning: return "warning";
        case settings::Judgement::kUnusable: return "unusable";
        case settings::Judgement::kNotSet: return "not set";
    }
    return "";
}

// Passes the default through Judge, as Show does with the stored value, so both are written in the
// same notation and can be compared by eye.
std::string DefaultText(const settings::Setting& setting) {
    const settings::Stored value = settings::Default(setting);
    if (!value.present) return "none";
    return settings::Judge(setting, value).shown;
}

// Gives a number, a string or null. A seconds setting that holds something StoredSeconds refuses
// becomes null and not text, so a reader finds either a number or nothing there; storedType still
// tells what the registry holds.
nlohmann::json StoredJson(const settings::Setting& setting, const settings::Stored& stored) {
    long long seconds = 0;
    std::string text;
    if (settings::StoredSeconds(stored, seconds)) return seconds;
    // nlohmann::json throws from dump() on bytes that are not UTF-8, so registry text is converted
    // first.
    if (setting.kind != settings::Kind::kSeconds && settings::StoredText(stored, text))
        return programs::AnsiToUtf8(text);
    return nullptr;
}

// Reports on each setting and returns success whatever it finds; Check is the command that turns
// an unusable value into an exit code. With `json` the rows are collected and printed once after
// the loop, so standard output holds a single document.
int Show(bool json) {
    nlohmann::json list = nlohmann::json::array();
    for (const settings::Setting& setting : settings::All()) {
        // One read serves both the judgement and the value shown, so the two cannot disagree if
        // the registry changes meanwhile.
        const settings::Stored stored = settings::Read(setting);
        const settings::Judgement judgement = settings::Judge(setting, stored);
        const std::string key = "HKCU\\" MENDWELL_PRODUCT_KEY + std::string(setting.section);
        const std::string type = settings::TypeName(
            setting.kind == settings::Kind::kSeconds ? REG_DWORD : REG_SZ);
        if (json) {
            // A setting that is not set has usable false here, although Check treats it as a
            // remark and does not fail for it.
            nlohmann::json row = {
                {"name", settings::FullName(setting)},
                {"key", key},
                {"value", setting.value},
                {"type", type},
                {"present", stored.present},
                {"storedType", stored.present ? nlohmann::json(settings::TypeName(stored.type))
                                              : nlohmann::json(nullptr)},
                {"current", StoredJson(setting, stored)},
                {"default", StoredJson(setting, settings::Default(setting))},
                {"isDefault", judgement.isDefault},
                {"usable", judgement.state == settings::Judgement::kUsable ||
                               judgement.state == settings::Judgement::kWarning},
                {"state", JsonStateName(judgement.state)},
                {"reason", judgement.message.empty() ? nlohmann::json(nullptr)
                                                     : nlohmann::json(programs::AnsiToUtf8(
                                                           judgement.message))},
                {"meaning", setting.meaning},
            };
            list.push_back(row);
            continue;
        }
        std::printf("%s\n", settings::FullName(setting).c_str());
        std::printf("  key:      %s, value \"%s\", %s\n", key.c_str(), setting.value, type.c_str());
        std::printf("  current:  %s%s\n", judgement.shown.c_str(),
                    judgement.isDefault ? " (the default)" : "");
        std::printf("  default:  %s\n", DefaultText(setting).c_str());
        if (judgement.state == settings::Judgement::kNotSet)  // the message says "not set: ..."
            std::printf("  state:    %s\n", judgement.message.c_str());
        else
            std::printf("  state:    %s%s%s\n", StateName(judgement.state),
                        judgement.message.empty() ? "" : ": ", judgement.message.c_str());
        std::printf("  meaning:  %s\n", setting.meaning);
    }
    if (json) std::printf("%s\n", nlohmann::json{{"settings", list}}.dump(2).c_str());
    return kExitSuccess;
}

// Prints a line for each setting that is not plainly usable and fails only when one is unusable.
// With one unusable value and two warnings it prints three lines, then the count of 1, and returns
// kExitFailure.
int Check() {
    int unusable = 0;
    int remarks = 0;
    for (const settings::Setting& setting : settings::All()) {
        const settings::Judgement judgement = settings::Judge(setting, settings::Read(setting));
        switch (judgement.state) {
            // This continue belongs to the for loop, the breaks below to the switch.
            case settings::Judgement::kUsable: continue;
            case settings::Judgement::kUnusable:
                ++unusable;
                std::printf("%s: not usable: %s\n", settings::FullName(setting).c_str(),
                            judgement.message.c_str());
                break;
            case settings::Judgement::kWarning:
            case settings::Judgement::kNotSet:
                ++remarks;
                std::printf("%s: warning: %s\n", settings::FullName(setting).c_str(),
                            judgement.message.c_str());
                break;
        }
    }
    if (unusable) {
        std::printf("%d of %zu settings cannot be used\n", unusable, settings::All().size());
        return kExitFailure;
    }
    // Remarks may be about values that are set or about missing ones, so only the second wording
    // claims that every setting is set.
    std::printf(remarks ? "every setting that is set can be used\n"
                        : "every setting is set and can be used\n");
    return kExitSuccess;
}

// Find and Parse both come before Write, so an unknown name or a refused value leaves the registry
// untouched and returns kExitUsage; kExitFailure is left for a write that fails.
int Set(const std::string& name, const std::string& text) {
    std::string error;
    const settings::Setting* setting = settings::Find(name, error);
    if (!setting) return Failed(kExitUsage, error);
    settings::Stored value;
    if (!settings::Parse(*setting, text, value, error))
        return Failed(kExitUsage, settings::FullName(*setting) + ": " + error + "; nothing written");
    const LONG rc = settings::Write(*setting, value.type, value.bytes.data(),
                                    static_cast<DWORD>(value.bytes.size()));
    if (rc != ERROR_SUCCESS)
        return Failed(kExitFailure, settings::FullName(*setting) + " cannot be written (error " +
                                        std::to_string(rc) + ")");
    // Reads the value back, so the line printed shows what the registry now holds and not what was
    // typed.
    const settings::Judgement judgement = settings::Judge(*setting, settings::Read(*setting));
    std::printf("%s: %s\n", settings::FullName(*setting).c_str(), judgement.shown.c_str());
    // A warning goes to standard error and leaves the exit code at 0, because the value has been
    // written.
    if (judgement.state == settings::Judgement::kWarning)
        CommandLine::Error(kProgram, "warning: " + judgement.message);
    return kExitSuccess;
}

// Deleting a setting that is absent counts as success; `existed` only picks the wording. What
// follows from the missing value, whenNotSet, is printed in both cases.
int Unset(const std::string& name) {
    std::string error;
    const settings::Setting* setting = settings::Find(name, error);
    if (!setting) return Failed(kExitUsage, error);
    bool existed = false;
    const LONG rc = settings::Remove(*setting, existed);
    if (rc != ERROR_SUCCESS)
        return Failed(kExitFailure, settings::FullName(*setting) + " cannot be deleted (error " +
                                        std::to_string(rc) + ")");
    std::printf("%s %s: %s\n", settings::FullName(*setting).c_str(),
                existed ? "deleted" : "was not set", setting->whenNotSet);
    return kExitSuccess;
}

int Defaults() {
    std::vector<std::string> written;
    std::string error;
    // The result is kept until after the loop, so that names already written are listed even when
    // a later write failed.
    const bool ok = settings::WriteDefaultsWhereAbsent(written, error);
    for (const std::string& name : written) {
        const settings::Setting* setting = settings::Find(name, error);
        std::printf("wrote %s: %s\n", name.c_str(),
                    setting ? settings::Judge(*setting, settings::Read(*setting)).shown.c_str()
                            : "");
    }
    if (!ok) return Failed(kExitFailure, error);
    // Reached only when the writing succeeded, also when there was nothing to write, so a failed
    // run does not set the mark.
    settings::MarkDefaultsWritten();
    if (written.empty()) std::printf("every setting was set already; nothing written\n");
    return kExitSuccess;
}

int Run(int argc, char** argv) {
    // Stands first so that the override is in place before a command touches the registry; as a
    // local variable it lasts until the command has returned.
    programs::HkcuRedirection redirection;
    std::string redirectionError;
    if (!redirection.Apply(redirectionError)) return Failed(kExitFailure, redirectionError);

    CLI::App app{"Shows, checks and changes the Mendwell settings below "
                 "HKEY_CURRENT_USER\\" MENDWELL_PRODUCT_KEY ".",
                 kProgram};
    app.footer(kFooter);
    app.require_subcommand(1, 1);
    programs::ProgramVersion::AddTo(app, kProgram);

    // CLI11 keeps references to this and the variables below and fills them during Parse, so they
    // must live in this scope until the command has run.
    bool showJson = false;
    auto* show = app.add_subcommand("show", "every setting: key, type, current value, default, "
                                            "and whether it can be used");
    show->add_flag("--json", showJson, "print JSON");

    std::string setName, setValue;
    auto* set = app.add_subcommand("set", "check VALUE and write it as NAME (nothing is "
                                          "written when it is refused)");
    set->add_option("NAME", setName, "the setting")->required();
    set->add_option("VALUE", setValue, "seconds, a statement or a file path")->required();

    std::string unsetName;
    auto* unset = app.add_subcommand("unset", "delete NAME (the product then goes without it)");
    unset->add_option("NAME", unsetName, "the setting")->required();

    auto* check = app.add_subcommand("check", "name every value that cannot be used (exit 1 "
                                              "when there is one) and warn of the others");
    auto* defaults = app.add_subcommand("defaults", "write the documented default of every "
                                                    "setting that is not set");

    // A result of -1 means go on, so the test is >= 0: a help request ends with 0 and must not
    // fall through to a command.
    const int parsed = CommandLine::Parse(app, CommandLine::Arguments(argc, argv), kProgram);
    if (parsed >= 0) return parsed;

    // A subcommand converts to true when it was given on the command line; require_subcommand(1,
    // 1) lets exactly one through.
    if (*show) return Show(showJson);
    if (*set) return Set(setName, setValue);
    if (*unset) return Unset(unsetName);
    if (*check) return Check();
    if (*defaults) return Defaults();
    return kExitUsage;
}

}  // namespace

// Exceptions that leave Run are left to Main, which turns them into an exit code.
int main(int argc, char** argv) { return CommandLine::Main(kProgram, argc, argv, &Run); }
