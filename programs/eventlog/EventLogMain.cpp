// mendwell-eventlog.exe: shows and checks the event-log file, reading it exactly as the log
// does and never writing, renaming or moving it.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "EventFileReader.h"
#include "EventLogLocation.h"
#include "RecordFormat.h"
#include "afx/CTime.h"
#include "programs/CommandLine.h"
#include "programs/ExitCode.h"
#include "programs/HkcuRedirection.h"
#include "programs/ProgramVersion.h"
#include "programs/TimeText.h"
#include "mendwell/ProductKeys.h"

namespace {

using programs::CommandLine;
using programs::kExitFailure;
using programs::kExitNotFound;
using programs::kExitSuccess;
using programs::kExitUsage;

const char kProgram[] = "mendwell-eventlog";

const char kFooter[] =
    "Without FILE, show reads the file that HKEY_CURRENT_USER\\" MENDWELL_PRODUCT_KEY
    "Context_EventLog\\EventLog_Location names (C:\\EventLog.dat when it names none), as the "
    "log does. The file is only read, never changed, renamed or moved.\n"
    "WHEN is now, -2h (before now), or an ISO 8601 date and time such as 2027-01-31T08:00 "
    "(local) or 2027-01-31T08:00:00Z.\n"
    "Exit codes: 0 done (validate: well formed); 1 the file is not well formed; 2 the command "
    "line was refused; 3 the file is missing or cannot be opened.\n"
    "Testing aid: MENDWELL_HKCU_OVERRIDE=<key below HKEY_CURRENT_USER> makes that key stand "
    "in for HKEY_CURRENT_USER.\n";

int Failed(int code, const std::string& message) {
    CommandLine::Error(kProgram, message);
    return code;
}

std::string Describe(const EventFileReader::Fault& fault) {
    return fault.causeName + " (" + fault.message + ") at byte offset " +
           std::to_string(fault.offset) + ", after " + std::to_string(fault.wholeRecords) +
           " whole records";
}

int Validate(const std::string& path) {
    EventObject_List records;
    EventFileReader reader;
    switch (reader.Read(path, records)) {
        case EventFileReader::kRead:
            std::printf("%s: well formed, %d records in %llu bytes\n", path.c_str(),
                        records.GetCount(), reader.FileLength());
            return kExitSuccess;
        case EventFileReader::kMalformed:
            return Failed(kExitFailure,
                          path + " is not well formed: " + Describe(reader.LastFault()));
        case EventFileReader::kCannotOpen:
        default:
            return Failed(kExitNotFound, reader.OpenError());
    }
}

int Show(std::string path, const std::string& format, const std::string& tailText,
         const std::string& sinceText) {
    long long tail = -1;
    if (!tailText.empty()) {
        if (tailText.find_first_not_of("0123456789") != std::string::npos ||
            tailText.size() > 10 || (tail = std::strtoll(tailText.c_str(), nullptr, 10)) > INT_MAX) {
            return Failed(kExitUsage, "--tail: \"" + tailText + "\" is not a number of records");
        }
    }
    bool hasSince = false;
    __time64_t since = 0;
    if (!sinceText.empty()) {
        std::string error;
        if (!programs::ParseWhen(sinceText, CTime::GetCurrentTime().GetTime(), since, error)) {
            return Failed(kExitUsage, "--since: " + error);
        }
        hasSince = true;
    }
    if (path.empty()) path = EventLogLocation();

    EventObject_List records;
    EventFileReader reader;
    switch (reader.Read(path, records)) {
        case EventFileReader::kRead:
            break;
        case EventFileReader::kMalformed:
            return Failed(kExitFailure, path + " is not well formed: " +
                                            Describe(reader.LastFault()) +
                                            "; nothing is shown (see validate)");
        case EventFileReader::kCannotOpen:
        default:
            return Failed(kExitNotFound, reader.OpenError());
    }

    std::vector<recordformat::Selected> selected;
    int number = 0;
    int timeless = 0;
    for (POSITION position = records.GetHeadPosition(); position;) {
        auto* record = static_cast<EventObject*>(records.GetNext(position));
        ++number;
        if (hasSince) {
            __time64_t time = 0;
            const CString& text = record->GetTimeDate();
            if (!programs::ParseRecordTimeDate(static_cast<const char*>(text), time)) {
                ++timeless;
                continue;
            }
            if (time < since) continue;
        }
        selected.push_back({number, record});
    }
    if (tail >= 0 && static_cast<size_t>(tail) < selected.size()) {
        selected.erase(selected.begin(), selected.end() - static_cast<std::ptrdiff_t>(tail));
    }
    if (timeless > 0) {
        std::fprintf(stderr, "%s: note: %d records whose time/date is not a time were left out\n",
                     kProgram, timeless);
    }
    if (format == "json") {
        recordformat::PrintJson(path, records.GetCount(), selected);
    } else if (format == "csv") {
        recordformat::PrintCsv(selected);
    } else {
        recordformat::PrintText(selected);
    }
    return kExitSuccess;
}

int Run(int argc, char** argv) {
    programs::HkcuRedirection redirection;
    std::string redirectionError;
    if (!redirection.Apply(redirectionError)) return Failed(kExitFailure, redirectionError);

    CLI::App app{"Shows and checks the Mendwell event-log file.", kProgram};
    app.footer(kFooter);
    app.require_subcommand(1, 1);
    programs::ProgramVersion::AddTo(app, kProgram);

    std::string showFile, format = "text", tail, since;
    auto* show = app.add_subcommand("show", "print every record, oldest first");
    show->add_option("FILE", showFile, "the event-log file (default: the log's own)");
    show->add_option("--format", format, "text (default), json or csv")
        ->check(CLI::IsMember({"text", "json", "csv"}));
    show->add_option("--tail", tail, "only the last N records")->type_name("N");
    show->add_option("--since", since, "only records made at WHEN or later")->type_name("WHEN");

    std::string validateFile;
    auto* validate = app.add_subcommand(
        "validate", "read FILE as the log would: exit 0 when it is well formed, else 1 with "
                    "the archive's cause and the byte offset where reading stopped");
    validate->add_option("FILE", validateFile, "the event-log file")->required();

    const int parsed = CommandLine::Parse(app, CommandLine::Arguments(argc, argv), kProgram);
    if (parsed >= 0) return parsed;
    if (*validate) return Validate(validateFile);
    return Show(showFile, format, tail, since);
}

}  // namespace

int main(int argc, char** argv) { return CommandLine::Main(kProgram, argc, argv, &Run); }
