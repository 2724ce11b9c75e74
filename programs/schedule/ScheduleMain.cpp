// mendwell-schedule.exe: lists and edits the scheduled events and the engine's idle setting
// below HKEY_CURRENT_USER\Software\Tarvel\Mendwell\Scheduler, through the engine's own
// classes. Every check of the command line comes before the first write.

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

#include <windows.h>

#include "EventChanges.h"
#include "ScheduleEditor.h"
#include "ScheduleImport.h"
#include "ScheduleReport.h"
#include "SchedulerKeyReader.h"
#include "afx/CTime.h"
#include "programs/CommandLine.h"
#include "programs/ExitCode.h"
#include "programs/HkcuRedirection.h"
#include "programs/PeriodText.h"
#include "programs/ProgramVersion.h"
#include "mendwell/ProductKeys.h"
#include "mendwell/UniqueHandle.h"

namespace {

using programs::CommandLine;
using programs::kExitFailure;
using programs::kExitNotFound;
using programs::kExitSuccess;
using programs::kExitUsage;

// Used as the name of the CLI11 application and as the prefix of messages, so help text and error
// lines name the program alike.
const char kProgram[] = "mendwell-schedule";

// Shown at the end of the help text. The limits and exit codes it lists are enforced elsewhere, in
// the checks of each command and in ExitCode.h, so a change there has to be repeated here by hand.
const char kFooter[] =
    "WHEN is now, +15m (from now), -2h (before now), or an ISO 8601 date and time such as "
    "2027-01-31T08:00 (local, in the Windows time zone) or 2027-01-31T08:00:00Z / "
    "2027-01-31T08:00+01:00. PERIOD is seconds, or forms like 90s, 15m, 2h, 1d, 1h30m (each "
    "unit once).\n"
    "Texts hold at most 259 bytes; periods 1 to 2147483647 seconds; dates from 1970-01-01 "
    "(UTC) and less than 68 years (2^31 seconds) from now.\n"
    "Exit codes: 0 done; 1 the registry refused, or an event cannot be read (validate: a key "
    "is not run); 2 the command line or the import file was refused (nothing was written); "
    "3 no such event or file.\n"
    "Testing aid: MENDWELL_HKCU_OVERRIDE=<key below HKEY_CURRENT_USER> makes that key stand "
    "in for HKEY_CURRENT_USER.\n";

// A decimal event number, as the engine names keys ("%d"); false for anything else.
bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
    // The longest number that fits an int, "-2147483648", has 11 characters, so 12 lets such
    // values through and is still far too short to overflow strtoll below. The range test at the
    // end therefore sees the true value.
    if (text.empty() || text.size() > 12) return false;
    // One leading minus is skipped; a plus sign or a blank fails the digit test. A lone "-" leaves
    // no digits and is refused by the next line.
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
    }
    // Leading zeros are accepted here: "007" gives 7. Only Remove looks at the spelling, and it
    // does so before it calls this.
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// Shared by add and edit, which differ in what may be left out: add demands --problem, while edit
// takes any subset and also offers --no-execute-if-past, since an existing event may have the flag
// set. CLI11 keeps references into `texts`, so the caller's object must still exist when the
// command line is parsed. The values stay text here; EventChanges::Check turns them into checked
// changes.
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

// For refusals that come before anything is written; exit code 2 tells a script that the schedule
// is as it was.
int Usage(const std::string& message) {
    CommandLine::Error(kProgram, message);
    return kExitUsage;
}

// Returns the code it is given, so a caller can report and leave in one statement. The functions
// of scheduleeditor already return exit codes, which pass through here unchanged.
int Failed(int code, const std::string& message) {
    CommandLine::Error(kProgram, message);
    return code;
}

// Reads --format and --json into a format; false (after saying why) when they conflict.
bool ChosenFormat(const std::string& formatText, bool json, schedulereport::Format fallback,
                  schedulereport::Format& format) {
    // Set first, so that a caller may pass an uninitialised variable and still gets a value when
    // neither option was given.
    format = fallback;
    if (!formatText.empty()) schedulereport::ParseFormat(formatText, format);  // checked by CLI11
    if (json) {
        // --json beside --format json is harmless and passes; --json beside --format csv is
        // refused rather than letting one of them win silently.
        if (!formatText.empty() && format != schedulereport::Format::kJson) {
            CommandLine::Error(kProgram, "--json and --format " + formatText + " contradict each other");
            return false;
        }
        format = schedulereport::Format::kJson;
    }
    return true;
}

// The whole schedule is read before the first line is printed, so a registry error leaves no half
// listing on standard output.
int List(schedulereport::Format format, bool header) {
    SchedulerKeyReader schedule;
    std::string error;
    if (!schedule.ReadAll(error)) return Failed(kExitFailure, error);
    schedulereport::PrintSchedule(schedule, format, header);
    return kExitSuccess;
}

// Exit code 1 has two sources: the schedule could not be read at all, or PrintValidation returned
// false after printing its findings.
int Validate() {
    SchedulerKeyReader schedule;
    std::string error;
    if (!schedule.ReadAll(error)) return Failed(kExitFailure, error);
    return schedulereport::PrintValidation(schedule) ? kExitSuccess : kExitFailure;
}

// Reads one event without going through the whole schedule. The key's name is fetched too, because
// the key that runs as event N need not be spelled like N; the output and the error text both give
// it.
int Show(int number, schedulereport::Format format, bool header) {
    ScheduleEvent event;
    std::string reason;
    std::string keyName;
    switch (SchedulerKeyReader::ReadEvent(number, event, reason, &keyName)) {
        case SchedulerKeyReader::kFound:
            break;
        case SchedulerKeyReader::kNoSuchEvent:
            return Failed(kExitNotFound, "there is no event " + std::to_string(number));
        case SchedulerKeyReader::kCannotRead:
            return Failed(kExitFailure, "event " + std::to_string(number) + " (key \"" + keyName +
                                            "\") cannot be read, so the engine does not run it: " +
                                            reason);
        // Any other result is a failure to read rather than an answer about the event, so the
        // reason is passed on as it stands.
        default:
            return Failed(kExitFailure, reason);
    }
    schedulereport::PrintEvent(event, keyName, format, header);
    return kExitSuccess;
}

// The key an argument of remove names: a key of exactly that name, else the key that runs as
// the event of that number.
int Remove(const std::string& argument) {
    std::string error;
    // Exact names go first so that keys the engine does not run can be removed at all. With a key
    // "007" present, "remove 007" deletes that key; without it, the argument is read as number 7
    // and the key that runs as event 7 is looked up.
    for (const std::string& name : SchedulerKeyReader::KeyNames()) {
        // Registry key names do not differ by case, so "ABC" has to find the key "abc".
        if (lstrcmpiA(name.c_str(), argument.c_str()) == 0) {
            // The function returns right after this removal, so the list of names is never used
            // once it is out of date.
            const int rc = scheduleeditor::RemoveKey(name, error);
            return rc == kExitSuccess ? rc : Failed(rc, error);
        }
    }
    long long number = 0;
    if (!ParseNumber(argument, INT_MIN, INT_MAX, number)) {
        return Usage("\"" + argument + "\" is not an event number, nor the name of a key below "
                     "the scheduler key");
    }
    // Set by LocateEvent to the real name of the key; deleting by the number's own text could miss
    // a key that is spelled differently.
    std::string keyName;
    switch (SchedulerKeyReader::LocateEvent(static_cast<int>(number), keyName, error)) {
        case SchedulerKeyReader::kFound:
            break;
        case SchedulerKeyReader::kNoSuchEvent:
            return Failed(kExitNotFound, "there is no event " + std::to_string(number));
        default:
            return Failed(kExitFailure, error);
    }
    const int rc = scheduleeditor::RemoveKey(keyName, error);
    if (rc != kExitSuccess) return Failed(rc, error);
    // Tells the user when the deleted key's name is not the plain decimal form of the number, as
    // with a key "007" removed through the argument "7". When the two agree, nothing is printed.
    if (keyName != std::to_string(number)) {
        std::printf("Removed key \"%s\", which ran as event %lld.\n", keyName.c_str(), number);
    }
    return kExitSuccess;
}

// Writes `text` to `path` whole or not at all: a new file beside it, flushed, then moved
// over the old one.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    // The temporary file lies in the same directory as the target, because the move below does not
    // allow copying and so works only within one volume. The process id keeps two exports running
    // at once apart: "plan.json" written by process 1234 goes through "plan.json.new-1234".
    const std::string temporary = path + ".new-" + std::to_string(GetCurrentProcessId());
    // Share mode 0 keeps others from opening the file while it is half written. CREATE_ALWAYS
    // overwrites a leftover from an earlier process that had the same id.
    mendwell::UniqueFile file(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        error = "\"" + path + "\" cannot be written (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    DWORD written = 0;
    // Success needs all three: the call worked, every byte was taken, and the data was flushed.
    // The flush comes before the move, so that the target's name does not come to stand for
    // contents that are not yet on the disk. The length is narrowed to 32 bits, and comparing
    // `written` with the full size turns a text too long for that into a failure instead of a cut
    // file.
    const bool ok = WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                              nullptr) &&
                    written == text.size() && FlushFileBuffers(file.get());
    // Saved now because closing the handle may change the thread's last error.
    const DWORD writeError = GetLastError();
    // The file was opened without sharing, so it must be closed before it can be moved or deleted.
    file.reset();
    // The move is skipped when writing failed, which leaves an existing file at `path` untouched.
    if (!ok || !MoveFileExA(temporary.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The message is built before DeleteFileA, which would set a last error of its own. A
        // failed move reports the current error, a failed write the saved one.
        error = "\"" + path + "\" cannot be written (error " +
                std::to_string(ok ? GetLastError() : writeError) + ")";
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

// Reads the schedule and builds the full text before it touches the target, so an unreadable
// schedule does not cost the user the previous export. An empty path and "-" both mean standard
// output.
int Export(const std::string& path) {
    SchedulerKeyReader schedule;
    std::string error;
    if (!schedule.ReadAll(error)) return Failed(kExitFailure, error);
    const std::string text = schedulereport::JsonText(schedulereport::ScheduleJson(schedule));
    if (path.empty() || path == "-") {
        // The bytes a file gets, also when standard output is redirected to one.
        std::fflush(stdout);
        // In text mode the C runtime would write each "\n" as "\r\n". The flush above comes first
        // so that output already buffered is still written in the old mode.
        _setmode(_fileno(stdout), _O_BINARY);
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else if (!WriteFileAtomically(path, text, error)) {
        return Failed(kExitFailure, error);
    }
    const size_t left = schedule.UnreadableKeys().size();
    // Only a note: the export counts as done and the exit code stays 0. It goes to standard error
    // so that it cannot end up inside a document written to standard output.
    if (left > 0) {
        std::fprintf(stderr,
                     "%s: note: %zu key%s that the engine does not run %s not exported as events "
                     "(see validate)\n",
                     kProgram, left, left == 1 ? "" : "s", left == 1 ? "is" : "are");
    }
    return kExitSuccess;
}

// Loads the file into memory and closes it, has all of it checked by Parse, and only then lets
// Apply write. The exit code tells the stages apart: 3 when the file cannot be opened, 2 when its
// size or content is refused, 1 when reading it or writing the registry fails.
int Import(const std::string& path, bool replace, __time64_t now) {
    mendwell::UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return Failed(kExitNotFound, "\"" + path + "\" cannot be opened (error " +
                                         std::to_string(GetLastError()) + ")");
    }
    LARGE_INTEGER size = {};
    std::string bytes;
    bool read = GetFileSizeEx(file.get(), &size) != 0;
    // Checked before the buffer is allocated. A file of exactly 67108864 bytes still passes, and
    // the limit also makes the later casts to size_t and DWORD lossless.
    if (read && size.QuadPart > static_cast<LONGLONG>(ScheduleImport::kMaxFileBytes)) {
        return Usage("\"" + path + "\" is " + std::to_string(size.QuadPart) +
                     " bytes long, more than a schedule can be (" +
                     std::to_string(ScheduleImport::kMaxFileBytes) + " bytes)");
    }
    if (read) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        // An empty file has nothing to read and goes on to Parse as an empty text. Otherwise a
        // short read counts as a failure, so that Parse never sees a truncated document.
        read = bytes.empty() ||
               (ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                got == bytes.size());
    }
    file.reset();
    if (!read) return Failed(kExitFailure, "\"" + path + "\" cannot be read");

    ScheduleImport schedule;
    std::string error;
    if (!schedule.Parse(bytes, now, error)) {
        // The exit code is that of a refused command line, because Parse runs before the first
        // write.
        return Usage(path + ": " + error + "; nothing was imported");
    }
    ScheduleImport::Summary summary;
    if (!schedule.Apply(replace, summary, error)) return Failed(kExitFailure, error);
    std::printf("Imported %zu event%s (%d new, %d changed)", schedule.Events().size(),
                schedule.Events().size() == 1 ? "" : "s", summary.added, summary.changed);
    // With --replace the count is given even when it is 0, which confirms that no other keys were
    // there to remove.
    if (replace) std::printf("; removed %d other key%s", summary.removed, summary.removed == 1 ? "" : "s");
    if (summary.settingWritten) std::printf("; Setting written");
    if (summary.settingDeleted) std::printf("; Setting deleted");
    std::printf(".\n");
    return kExitSuccess;
}

// One command with three actions, tried in this order: delete, print, write. Whether a value was
// given is judged by `secondsText`, not by `seconds`, because 0 is a value that can be written.
// The caller has already refused a period together with --delete and checked the range.
int Setting(const std::string& secondsText, long long seconds, bool remove) {
    std::string error;
    if (remove) {
        bool existed = false;
        const int rc = scheduleeditor::DeleteSetting(existed, error);
        if (rc != kExitSuccess) return Failed(rc, error);
        // Deleting a setting that is not there is no error: the result is the one asked for, so
        // only the wording differs and the exit code is 0.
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
    // The cast loses nothing, since Run lets no value above INT_MAX through.
    const int rc = scheduleeditor::WriteSetting(static_cast<int>(seconds), error);
    if (rc != kExitSuccess) return Failed(rc, error);
    std::printf("Setting: %lld seconds\n", seconds);
    return kExitSuccess;
}

// `fallback` is only the word shown in the help. The default that takes effect is the one passed
// to ChosenFormat, so the two must be kept alike: "table" with kTable for list, "list" with kList
// for show.
void AddFormatOptions(CLI::App* command, std::string& format, bool& json, bool& noHeader,
                      const char* fallback) {
    // IsMember refuses any other word during parsing, which is why ChosenFormat can ignore the
    // result of ParseFormat.
    command->add_option("--format", format,
                        std::string("table, csv, list or json (default ") + fallback + ")")
        ->check(CLI::IsMember({"table", "csv", "list", "json"}))
        ->type_name("FORMAT");
    command->add_flag("--json", json, "the same as --format json");
    command->add_flag("--no-header", noHeader, "leave out the heading line of table and csv");
}

// Declares all commands, parses once, then carries out the one that was given. Each command has
// variables of its own, which CLI11 fills by reference during the parse, so they are declared here
// and not in helpers that would have returned by then.
int Run(int argc, char** argv) {
    programs::HkcuRedirection redirection;
    std::string redirectionError;
    // Comes before any access to the registry. A redirection that fails ends the run, because
    // going on would read and change the user's real schedule instead of the key meant to stand in
    // for it.
    if (!redirection.Apply(redirectionError)) return Failed(kExitFailure, redirectionError);

    CLI::App app{"Lists and edits the events that the Mendwell scheduler runs, below "
                 "HKEY_CURRENT_USER\\" MENDWELL_PRODUCT_KEY "Scheduler.",
                 kProgram};
    app.footer(kFooter);
    // Zero commands are allowed, which makes list the default: the code after the last command
    // test handles both cases.
    app.require_subcommand(0, 1);
    programs::ProgramVersion::AddTo(app, kProgram);
    bool topJson = false;
    app.add_flag("--json", topJson, "with no command: list as JSON");

    std::string listFormat;
    bool listJson = false, listNoHeader = false;
    auto* list = app.add_subcommand("list", "every event in the order the engine runs them, "
                                            "then the keys it does not run (the default command)");
    AddFormatOptions(list, listFormat, listJson, listNoHeader, "table");

    EventChanges::Texts addTexts;
    auto* add = app.add_subcommand("add", "add an event; prints its number");
    AddEventOptions(add, addTexts, false);

    EventChanges::Texts editTexts;
    std::string editNumber;
    auto* edit = app.add_subcommand("edit", "change the given values of event N");
    edit->add_option("N", editNumber, "the event's number")->required()->type_name("NUMBER");
    AddEventOptions(edit, editTexts, true);

    std::string removeName;
    auto* remove = app.add_subcommand(
        "remove", "delete event N, or the key KEY (also one that the engine does not run, "
                  "such as \"abc\" or \"007\")");
    remove->add_option("N|KEY", removeName, "the event's number, or a key's name")
        ->required()
        ->type_name("N|KEY");

    std::string runNumber;
    auto* run = app.add_subcommand(
        "run", "make event N due now: a running engine hands it over at once (one that does "
               "not run, when it starts); only its next run changes, and the engine sets the "
               "one after as always");
    run->add_option("N", runNumber, "the event's number")->required()->type_name("NUMBER");

    std::string showNumber, showFormat;
    bool showJson = false, showNoHeader = false;
    auto* show = app.add_subcommand("show", "print event N");
    show->add_option("N", showNumber, "the event's number")->required()->type_name("NUMBER");
    AddFormatOptions(show, showFormat, showJson, showNoHeader, "list");

    auto* validate = app.add_subcommand(
        "validate", "say which key runs as which event and which keys the engine never runs, "
                    "and why: exit 0 when it runs every key, 1 when it does not");

    std::string exportFile;
    auto* exportCommand = app.add_subcommand(
        "export", "write the whole schedule with \"Setting\" as JSON (the document list --json "
                  "gives) to FILE, or to standard output");
    exportCommand->add_option("FILE", exportFile, "the file to write (replaced whole)");

    std::string importFile;
    bool importReplace = false;
    auto* importCommand = app.add_subcommand(
        "import", "write the events (and \"Setting\") of a JSON document as export and list "
                  "--json give; the whole file is checked first and written all or nothing");
    importCommand->add_option("FILE", importFile, "the JSON file")->required();
    importCommand->add_flag("--replace", importReplace,
                            "make the schedule exactly the file: remove every other key and "
                            "set or delete \"Setting\" as the file says");

    std::string settingSeconds;
    bool settingDelete = false;
    auto* setting = app.add_subcommand(
        "setting",
        "print \"Setting\", the seconds the engine idles between looks when no event is "
        "left; with PERIOD write it; with --delete remove it, and the engine then ends "
        "when it next idles");
    setting->add_option("PERIOD", settingSeconds, "0 to 2147483647 seconds, or a form like 2m")
        ->type_name("PERIOD");
    setting->add_flag("--delete", settingDelete, "remove \"Setting\"");

    // A result of 0 or more is an exit code and ends the program here; a negative one means that
    // the command below is to be carried out.
    const int parsed = CommandLine::Parse(app, CommandLine::Arguments(argc, argv), kProgram);
    if (parsed >= 0) return parsed;

    // Taken once, so that checking and writing use the same moment. With "--first +15m" the event
    // is due 900 seconds after this value, however long the steps between take.
    const __time64_t now = CTime::GetCurrentTime().GetTime();
    // Shared by edit, run, show and setting, of which only one runs. It stays 0 when setting is
    // given no period, and Setting does not use it then.
    long long number = 0;
    std::string error;
    std::string note;
    if (*add) {
        EventChanges changes;
        // All values are checked before scheduleeditor::Add is called, so a bad one ends with exit
        // code 2 and no key made.
        if (!changes.Check(addTexts, now, error)) return Usage(error);
        int added = 0;
        const int rc = scheduleeditor::Add(changes, now, added, note, error);
        if (rc != kExitSuccess) return Failed(rc, error);
        // The number is printed alone on its line so that a script can read it. A note follows
        // through CommandLine::Error and does not change the exit code.
        std::printf("%d\n", added);
        if (!note.empty()) CommandLine::Error(kProgram, note);
        return kExitSuccess;
    }
    if (*edit) {
        if (!ParseNumber(editNumber, INT_MIN, INT_MAX, number)) {
            return Usage("\"" + editNumber + "\" is not an event number");
        }
        EventChanges changes;
        if (!changes.Check(editTexts, now, error)) return Usage(error);
        // Tested after Check, so a malformed value gets its own message first. An edit without
        // options is refused rather than reported as done.
        if (changes.Empty()) return Usage("edit: nothing to change; give at least one option");
        const int rc = scheduleeditor::Edit(static_cast<int>(number), changes, now, note, error);
        if (rc != kExitSuccess) return Failed(rc, error);
        if (!note.empty()) CommandLine::Error(kProgram, note);
        return kExitSuccess;
    }
    // Gets the raw text, unlike the other commands that take an event, since the argument may be a
    // key name that is no number.
    if (*remove) return Remove(removeName);
    if (*run) {
        if (!ParseNumber(runNumber, INT_MIN, INT_MAX, number)) {
            return Usage("\"" + runNumber + "\" is not an event number");
        }
        const int rc = scheduleeditor::RunNow(static_cast<int>(number), now, error);
        if (rc != kExitSuccess) return Failed(rc, error);
        std::printf("Event %lld is due now.\n", number);
        return kExitSuccess;
    }
    if (*show) {
        if (!ParseNumber(showNumber, INT_MIN, INT_MAX, number)) {
            return Usage("\"" + showNumber + "\" is not an event number");
        }
        schedulereport::Format format;
        if (!ChosenFormat(showFormat, showJson, schedulereport::Format::kList, format)) {
            // ChosenFormat has already said why, so a call to Usage would report the conflict a
            // second time.
            return kExitUsage;
        }
        return Show(static_cast<int>(number), format, !showNoHeader);
    }
    if (*validate) return Validate();
    if (*exportCommand) return Export(exportFile);
    if (*importCommand) return Import(importFile, importReplace, now);
    if (*setting) {
        if (settingDelete && !settingSeconds.empty()) {
            return Usage("setting: give PERIOD or --delete, not both");
        }
        if (!settingSeconds.empty()) {
            std::string why;
            // "2m" gives 120. ParsePeriod delivers a long long, so a value such as 2147483648 has
            // to be refused here, before Setting narrows it to an int. The message is written here
            // instead of using `why`, because it also names --delete as the way to end the engine,
            // which 0 does not do.
            if (!programs::ParsePeriod(settingSeconds, number, why) || number > INT_MAX) {
                return Usage("setting: \"" + settingSeconds +
                             "\" is not a number of seconds or a period from 0 to 2147483647 "
                             "seconds, such as 60 or 2m (to end the engine, use --delete)");
            }
        }
        return Setting(settingSeconds, number, settingDelete);
    }
    schedulereport::Format format;
    // Reached by list and by a call without a command. In the second case `listFormat` is empty
    // and `listJson` false, so --json given before any command is what can change the format from
    // table.
    if (!ChosenFormat(listFormat, listJson || topJson, schedulereport::Format::kTable, format)) {
        return kExitUsage;
    }
    return List(format, !listNoHeader);
}

}  // namespace

int main(int argc, char** argv) { return CommandLine::Main(kProgram, argc, argv, &Run); }
