// mendwell-eventlog.exe: shows, checks, follows and exports the event-log file, reading it as
// the log does; `clear` is the one command that changes it.

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ViewerCommands.h"
#include "afx/CTime.h"
#include "programs/CommandLine.h"
#include "programs/ExitCode.h"
#include "programs/HkcuRedirection.h"
#include "programs/ProgramVersion.h"
#include "programs/TimeText.h"
#include "mendwell/ProductKeys.h"

namespace {

using programs::CommandLine;
using programs::kExitUsage;
using viewer::Failed;

// The key macro is joined to its neighbours by literal concatenation, so it must expand to a
// string literal. The exit codes listed here have to stay in step with what the commands return.
const char kFooter[] =
    "Without FILE, the commands use the file that HKEY_CURRENT_USER\\" MENDWELL_PRODUCT_KEY
    "Context_EventLog\\EventLog_Location names (C:\\EventLog.dat when it names none), as the "
    "log does. Only clear changes the file; the other commands only read it.\n"
    "WHEN is now, -2h (before now), or an ISO 8601 date and time such as 2027-01-31T08:00 "
    "(local) or 2027-01-31T08:00:00Z.\n"
    "Exit codes: 0 done (validate: well formed); 1 the file is not well formed (show and "
    "export give the records before the fault) or the work could not be done; 2 the command "
    "line was refused; 3 the file is missing or cannot be opened.\n"
    "Testing aid: MENDWELL_HKCU_OVERRIDE=<key below HKEY_CURRENT_USER> makes that key stand "
    "in for HKEY_CURRENT_USER.\n";

// The selection options as the command line gives them, checked by ToSelection.
struct SelectionText {
    // Kept as text, not as numbers, so that ToSelection can refuse a bad value with its own
    // message and kExitUsage.
    std::vector<std::string> types;
    std::string grep, since, until, tail;
    bool reverse = false;
};

// Shared by show and export. The options keep references to the fields of `text`, which must
// therefore stay alive until the command line has been parsed.
void AddSelectionOptions(CLI::App* command, SelectionText& text) {
    // Each --type takes one argument, so a FILE that follows is not swallowed as another type; the
    // delimiter then splits it and TakeAll keeps the repeats. "--type 1,2 --type 3" gives "1", "2"
    // and "3".
    command->add_option("--type", text.types, "only records of event type N (repeat or N,M,...)")
        ->type_name("N")
        ->delimiter(',')
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command->add_option("--grep", text.grep,
                        "only records whose description or more info holds TEXT (any case)")
        ->type_name("TEXT");
    command->add_option("--since", text.since, "only records made at WHEN or later")
        ->type_name("WHEN");
    command->add_option("--until", text.until, "only records made at WHEN or earlier")
        ->type_name("WHEN");
    command->add_option("--tail", text.tail, "only the last N of the records selected")
        ->type_name("N");
    command->add_flag("--reverse", text.reverse, "newest first");
}

// An int as the command line writes it: optional '-', digits, within 32 bits.
bool ParseInt(const std::string& text, int& value) {
    // The longest 32-bit value, "-2147483648", has 11 characters. The limit also keeps strtoll
    // from overflowing below, at the price of refusing longer forms padded with zeros.
    if (text.empty() || text.size() > 11) return false;
    const size_t digits = text[0] == '-' ? 1 : 0;
    // A lone "-" is refused because no digit follows it. "+5" and " 5" are refused too, although
    // strtoll would take them.
    if (digits == text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos) {
        return false;
    }
    // Eleven digits can still exceed 32 bits: "99999999999" fits a long long and is turned away by
    // the range test, before the cast could cut it down.
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    if (number < INT_MIN || number > INT_MAX) return false;
    value = static_cast<int>(number);
    return true;
}

// false, after saying why, when a value is refused.
bool ToSelection(const SelectionText& text, viewer::Selection& selection) {
    // Checking stops at the first refused value and leaves `selection` partly filled, so a caller
    // must not use it after false.
    for (const std::string& type : text.types) {
        int value = 0;
        if (!ParseInt(type, value)) {
            Failed(kExitUsage, "--type: \"" + type + "\" is not an event type (a 32-bit number)");
            return false;
        }
        selection.filter.types.push_back(value);
    }
    selection.filter.grep = text.grep;
    // Read once, so that both limits are measured from the same moment: "--since -2h --until now"
    // spans exactly two hours, however long the parsing takes.
    const __time64_t now = CTime::GetCurrentTime().GetTime();
    std::string error;
    // Empty text counts as not given, so hasSince stays unset and no lower limit is asked for. The
    // same holds for --until and --tail.
    if (!text.since.empty()) {
        if (!programs::ParseWhen(text.since, now, selection.filter.since, error)) {
            Failed(kExitUsage, "--since: " + error);
            return false;
        }
        selection.filter.hasSince = true;
    }
    if (!text.until.empty()) {
        if (!programs::ParseWhen(text.until, now, selection.filter.until, error)) {
            Failed(kExitUsage, "--until: " + error);
            return false;
        }
        selection.filter.hasUntil = true;
    }
    if (!text.tail.empty()) {
        // The order matters: strtoll runs only on text of at most 10 digits, which cannot overflow
        // 64 bits, and its result is stored before the range test. "2147483647" is accepted,
        // "2147483648" is refused, and "-5" fails on its minus sign.
        if (text.tail.find_first_not_of("0123456789") != std::string::npos || text.tail.size() > 10 ||
            (selection.tail = std::strtoll(text.tail.c_str(), nullptr, 10)) > INT_MAX) {
            Failed(kExitUsage, "--tail: \"" + text.tail + "\" is not a number of records");
            return false;
        }
    }
    selection.reverse = text.reverse;
    return true;
}

int Run(int argc, char** argv) {
    programs::HkcuRedirection redirection;
    std::string redirectionError;
    if (!redirection.Apply(redirectionError)) return Failed(programs::kExitFailure, redirectionError);

    CLI::App app{"Shows, checks, follows, exports and clears the Mendwell event-log file.",
                 viewer::kProgram};
    app.footer(kFooter);
    // Exactly one command must be given. The end of Run relies on this: once validate, info, clear
    // and export are ruled out, show is what remains.
    app.require_subcommand(1, 1);
    programs::ProgramVersion::AddTo(app, viewer::kProgram);

    // The variables bound to options must live until parsing is over. Their initial values are the
    // defaults, so "text" here has to agree with the help below.
    std::string showFile, showFormat = "text";
    SelectionText showSelection;
    bool follow = false;
    auto* show = app.add_subcommand("show", "print the records, oldest first");
    show->add_option("FILE", showFile, "the event-log file (default: the log's own)");
    show->add_option("--format", showFormat, "text (default), json or csv")
        ->check(CLI::IsMember({"text", "json", "csv"}));
    AddSelectionOptions(show, showSelection);
    std::string bookmark;
    show->add_option("--bookmark", bookmark,
                     "only the records written since the last run with this FILE (all on the "
                     "first), then save where this run stopped in FILE")
        ->type_name("FILE");
    show->add_flag("--follow", follow,
                   "then wait and print each new record as it is written, until Ctrl+C (json: "
                   "one object per line)");

    std::string validateFile;
    auto* validate = app.add_subcommand(
        "validate", "read FILE as the log would: exit 0 when it is well formed, else 1 with "
                    "the archive's cause and the byte offset where reading stopped");
    // Required, unlike FILE of show and info: validate does not fall back to the log's own file.
    validate->add_option("FILE", validateFile, "the event-log file")->required();

    std::string infoFile;
    bool infoJson = false;
    auto* info = app.add_subcommand(
        "info", "where the file is and why, its size, records, oldest and newest time, the "
                "trim rule, whether it is well formed, pending records");
    info->add_option("FILE", infoFile, "the event-log file (default: the log's own)");
    info->add_flag("--json", infoJson, "as a JSON object");

    std::string exportFile, exportLog, exportFormat = "json";
    SelectionText exportSelection;
    auto* exporting = app.add_subcommand(
        "export", "write the selected records to OUTPUT (complete or not at all; an existing "
                  "OUTPUT is replaced)");
    exporting->add_option("OUTPUT", exportFile, "the file to write")->required();
    // The log is a named option here because the positional argument is the file to write.
    exporting->add_option("--log", exportLog, "the event-log file (default: the log's own)")
        ->type_name("FILE");
    exporting->add_option("--format", exportFormat, "json (default) or csv")
        ->check(CLI::IsMember({"json", "csv"}));
    AddSelectionOptions(exporting, exportSelection);

    std::string backupFile;
    auto* clear = app.add_subcommand(
        "clear", "empty the log's own file, under the log's lock; with --backup its contents "
                 "are first written to FILE and flushed");
    clear->add_option("--backup", backupFile, "a new file for the log's contents")
        ->type_name("FILE");

    // A result of 0 or more is an exit code and ends the program here; a negative one means that a
    // command is to be run.
    const int parsed = CommandLine::Parse(app, CommandLine::Arguments(argc, argv), viewer::kProgram);
    if (parsed >= 0) return parsed;
    // A subcommand tests as true when it was given on the command line.
    if (*validate) return viewer::Validate(validateFile);
    if (*info) return viewer::Info(infoFile, infoJson);
    if (*clear) {
        // An empty name would look the same to Clear as no --backup at all, and the log would be
        // emptied without the copy the user asked for. The count tells the two cases apart.
        if (clear->count("--backup") && backupFile.empty()) {
            return Failed(kExitUsage, "--backup: the file name is empty");
        }
        return viewer::Clear(backupFile);
    }
    // Filled from the options of whichever command was given; show and export each have their own
    // SelectionText.
    viewer::Selection selection;
    if (*exporting) {
        if (!ToSelection(exportSelection, selection)) return kExitUsage;
        return viewer::Export(exportFile, exportLog, exportFormat, selection);
    }
    if (!ToSelection(showSelection, selection)) return kExitUsage;
    if (follow && selection.reverse) {
        return Failed(kExitUsage, "--reverse cannot be used with --follow (new records come last)");
    }
    // As with clear, an empty name must not pass for an option that was left out.
    if (show->count("--bookmark") && bookmark.empty()) {
        return Failed(kExitUsage, "--bookmark: the file name is empty");
    }
    return viewer::Show(showFile, showFormat, selection, follow, bookmark);
}

}  // namespace

int main(int argc, char** argv) { return CommandLine::Main(viewer::kProgram, argc, argv, &Run); }
