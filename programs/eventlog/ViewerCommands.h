#pragma once

#include <string>

#include "EventFileReader.h"
#include "EventObject_List.h"
#include "LogFollower.h"
#include "RecordFilter.h"

// The viewer's commands, one function each (each in a source file of its own), and what they
// share. Every command returns the program's exit code (programs/ExitCode.h) and has said why
// on standard error when that is not 0.
namespace viewer {

extern const char kProgram[];

// What a reading command gives of the records it read.
struct Selection {
    RecordFilter filter;
    long long tail = -1;  // only the last N selected records; -1: all
    bool reverse = false;
};

// One reading of an event-log file through the log's own reader.
struct Reading {
    EventFileReader reader;
    EventObject_List records;
    EventFileReader::Outcome outcome = EventFileReader::kCannotOpen;

    explicit Reading(const std::string& path) { outcome = reader.Read(path, records); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
};

// Prints "mendwell-eventlog: <message>" on standard error and returns `code`.
int Failed(int code, const std::string& message);
// "endOfFile (...) at byte offset 266, after 1 whole records".
std::string Describe(const EventFileReader::Fault& fault);
// Writes one line of ANSI text (a path, a summary) on standard output, as ConsoleOutput does.
void PrintLine(const std::string& line);
// Says on standard error how many records were left out for want of a time.
void NoteTimeless(int timeless);

int Validate(const std::string& path);
// show [FILE]: `path` empty for the log's own file. format: text, json or csv. With a
// `bookmark` file, only the records written since the bookmark was saved are selected (all
// of them when there is no such file yet), and the bookmark is saved after they are printed.
int Show(const std::string& path, const std::string& format, const Selection& selection,
         bool follow, const std::string& bookmark);
// The --follow part of show: prints every record written after the reading that `follower`
// holds as it comes, saving `bookmark` (when given) after each, until Ctrl+C (exit 0) or until
// the output is gone or the bookmark cannot be saved (exit 1). `firstOutcome` is how the
// first reading went.
int Follow(const std::string& path, const std::string& format, const RecordFilter& filter,
           LogFollower& follower, EventFileReader::Outcome firstOutcome,
           const std::string& bookmark);
int Info(const std::string& path, bool json);
int Export(const std::string& output, const std::string& path, const std::string& format,
           const Selection& selection);
int Clear(const std::string& backup);

}  // namespace viewer
