// show and validate: the records of one reading of the file, on standard output.

#include <windows.h>

#include <cstdio>
#include <memory>

#include "Bookmark.h"
#include "ConsoleOutput.h"
#include "EventLogLocationCheck.h"
#include "ViewerCommands.h"
#include "programs/CommandLine.h"
#include "programs/ExitCode.h"

namespace viewer {

namespace {

// Longest time, in milliseconds, that a follower retries a file which exists but cannot be opened.
// Show sleeps 5 ms between tries, so this allows roughly 2000 readings at the very most.
const DWORD kBusyFirstReadingMs = 10000;

}  // namespace

// A const at namespace scope would be private to this source file; the extern declaration in
// ViewerCommands.h is what lets the other commands link to it, so that header must stay included
// above.
const char kProgram[] = "mendwell-eventlog";

int Failed(int code, const std::string& message) {
    programs::CommandLine::Error(kProgram, message);
    return code;
}

std::string Describe(const EventFileReader::Fault& fault) {
    return fault.causeName + " (" + fault.message + ") at byte offset " +
           std::to_string(fault.offset) + ", after " + std::to_string(fault.wholeRecords) +
           " whole records";
}

void PrintLine(const std::string& line) {
    ConsoleOutput output(ConsoleOutput::kAnsi, ConsoleOutput::kTextMode);
    output.Write(line + "\n");
}

// Goes to standard error so that JSON or CSV on standard output stays parseable; a count of zero
// prints nothing.
void NoteTimeless(int timeless) {
    if (timeless > 0) {
        std::fprintf(stderr, "%s: note: %d records whose time/date is not a time were left out\n",
                     kProgram, timeless);
    }
}

// Damage gives kExitFailure, while a file that cannot be opened gives kExitNotFound, even when it
// exists but is held by another program.
int Validate(const std::string& path) {
    Reading reading(path);
    switch (reading.outcome) {
        case EventFileReader::kRead:
            PrintLine(path + ": well formed, " + std::to_string(reading.records.GetCount()) +
                      " records in " + std::to_string(reading.reader.FileLength()) + " bytes");
            return programs::kExitSuccess;
        case EventFileReader::kMalformed:
            return Failed(programs::kExitFailure,
                          path + " is not well formed: " + Describe(reading.reader.LastFault()));
        case EventFileReader::kCannotOpen:
        default:
            return Failed(programs::kExitNotFound, reading.reader.OpenError());
    }
}

// Works in a fixed order: load the bookmark, read the file, find the new records, select, print,
// save the bookmark, and only then report damage or go on to Follow.
int Show(const std::string& pathGiven, const std::string& format, const Selection& selection,
         bool follow, const std::string& bookmark) {
    const std::string path = pathGiven.empty() ? EventLogLocationCheck::FromRegistry().path : pathGiven;
    std::vector<std::string> bookmarked;
    Bookmark::Outcome mark = Bookmark::kAbsent;
    if (!bookmark.empty()) {
        std::string error;
        // A refused bookmark ends the command before anything is read or printed. An absent one is
        // no error: `mark` stays different from kLoaded and the whole reading counts as new.
        mark = Bookmark::Load(bookmark, bookmarked, error);
        if (mark == Bookmark::kRefused) return Failed(programs::kExitFailure, error);
    }
    // Held by pointer because a Reading can be neither copied nor assigned; each retry below needs
    // a newly built one.
    std::unique_ptr<Reading> first(new Reading(path));
    if (follow) {
        // A follower is meant to run for long: a file that a writer holds at this moment is
        // read again for a while instead of ending the follower.
        const DWORD start = GetTickCount();
        // Retries only while the file exists; a missing one is left for Follow to wait for. The
        // unsigned subtraction survives the wrap of GetTickCount: from 4294967290 to 4 it gives 10
        // ms.
        while (first->outcome == EventFileReader::kCannotOpen &&
               GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
               GetTickCount() - start < kBusyFirstReadingMs) {
            Sleep(5);
            first.reset(new Reading(path));
        }
    }
    Reading& reading = *first;
    if (reading.outcome == EventFileReader::kCannotOpen) {
        const bool missing = GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
        // A follower may start before the log has made its file; anything else is refused.
        if (!follow || !missing) return Failed(programs::kExitNotFound, reading.reader.OpenError());
        std::fprintf(stderr, "%s: note: %s does not exist yet; waiting for it\n", kProgram,
                     path.c_str());
    }
    const bool damaged = reading.outcome == EventFileReader::kMalformed;

    // What is new: all of the reading, or what was written since the bookmark.
    LogFollower follower;
    // Stays 0, so that nothing is skipped, unless a loaded bookmark is compared with a file that
    // could be read.
    size_t firstNew = 0;
    if (mark == Bookmark::kLoaded) {
        follower.StartKeys(bookmarked);
        // While the file cannot be opened there is nothing to compare, so the follower is left
        // with the bookmark's keys and Next is not given the empty list.
        if (reading.outcome != EventFileReader::kCannotOpen) {
            firstNew = follower.Next(reading.records);
            if (follower.Gap()) {
                std::fprintf(stderr,
                             "%s: note: %s no longer begins with records of the bookmark (it was "
                             "cleared or replaced, or more was written than a trim keeps): all "
                             "of its %d records are taken as new\n",
                             kProgram, path.c_str(), reading.records.GetCount());
            }
        }
    } else {
        // Even without a bookmark the follower must take in this reading, because Follow prints
        // just what comes after it and Bookmark::Save stores its keys.
        follower.Start(reading.records);
    }
    int timeless = 0;
    const std::vector<recordformat::Selected> selected = selection.filter.Select(
        reading.records, selection.tail, selection.reverse, timeless, firstNew);
    NoteTimeless(timeless);

    std::string out;
    ConsoleOutput::Encoding encoding = ConsoleOutput::kAnsi;
    ConsoleOutput::Mode mode = ConsoleOutput::kTextMode;
    if (format == "json") {
        encoding = ConsoleOutput::kUtf8;
        // A follower's output has no end, so each record becomes a JSON line of its own; a single
        // reading gives one closed document.
        if (follow) {
            for (const auto& record : selected) out += recordformat::JsonLine(record);
        } else {
            recordformat::ReadFault fault;
            // The fault goes into the document too, so a program that reads only standard output
            // learns that the list is cut short. The count passed below is of all records read,
            // not of those selected.
            if (damaged) {
                const EventFileReader::Fault& read = reading.reader.LastFault();
                fault.present = true;
                fault.cause = read.causeName;
                fault.offset = read.offset;
                fault.wholeRecords = read.wholeRecords;
            }
            out = recordformat::JsonDocument(path, reading.records.GetCount(), fault, selected);
        }
    } else if (format == "csv") {
        mode = ConsoleOutput::kBinaryMode;
        out = recordformat::Csv(selected);
    } else if (follow) {
        for (const auto& record : selected) out += recordformat::TextBlock(record);
    } else {
        out = recordformat::Text(selected);
    }
    {
        // The block destroys this ConsoleOutput before the bookmark is saved and before Follow
        // starts to write.
        ConsoleOutput output(encoding, mode);
        if (!output.Write(out)) return Failed(programs::kExitFailure, "cannot write the output");
    }
    // Saved only once the records are out: a failure in between gives them again next time.
    std::string error;
    if (!bookmark.empty() && !Bookmark::Save(bookmark, follower.Keys(), error)) {
        return Failed(programs::kExitFailure, error);
    }
    if (damaged) {
        // The records before the fault were shown; say where reading stopped.
        const std::string message = path + " is not well formed: " +
                                    Describe(reading.reader.LastFault()) +
                                    "; the records before that point are shown";
        // Without --follow a damaged file ends in kExitFailure although its records were printed
        // and the bookmark saved.
        if (!follow) return Failed(programs::kExitFailure, message);
        std::fprintf(stderr, "%s: %s; following it\n", kProgram, message.c_str());
    }
    // Only the filter is handed on: `tail` and `reverse` shape the first reading and have no
    // effect on records that arrive later.
    if (follow) return Follow(path, format, selection.filter, follower, reading.outcome, bookmark);
    return programs::kExitSuccess;
}

}  // namespace viewer
