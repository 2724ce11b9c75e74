// info: what an administrator asks about the log's file before anything else.

#include <windows.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "ConsoleOutput.h"
#include "EventLog.h"
#include "EventLogLocationCheck.h"
#include "LocationOrigin.h"
#include "PendingRecords.h"
#include "ViewerCommands.h"
#include "programs/CodePageText.h"
#include "programs/ExitCode.h"
#include "programs/TimeText.h"

namespace viewer {

namespace {

// The earliest or latest record time found, with the record's number.
struct Moment {
    bool found = false;
    __time64_t time = 0;
    int record = 0;
};

// Both numbers come from the log's own constants, so the sentence stays right when either of them
// changes.
std::string TrimRule() {
    return "when a write would hold more than " + std::to_string(EventLog::kTrimThreshold) +
           " records, the newest " + std::to_string(EventObject_List::kTrimTarget) + " are kept";
}

// A moment that was not found becomes JSON null, so the "oldest" and "newest" keys are present
// even for a log without times.
nlohmann::ordered_json MomentJson(const Moment& moment) {
    if (!moment.found) return nullptr;
    return {{"time", programs::FormatIsoUtc(moment.time)}, {"record", moment.record}};
}

// The text form gives local time, where MomentJson gives UTC.
std::string MomentText(const Moment& moment) {
    if (!moment.found) return "none";
    return programs::FormatLocal(moment.time) + " (record " + std::to_string(moment.record) + ")";
}

}  // namespace

// Reads the file once, gathers the facts, builds the whole output and writes it in one call.
// Damage does not stop the report: the facts from the readable records are given first, and the
// failing exit code follows.
int Info(const std::string& pathGiven, bool json) {
    // An empty path stands for the location the registry gives; only then is the origin looked up,
    // as a path from the command line explains itself.
    const std::string path = pathGiven.empty() ? EventLogLocationCheck::FromRegistry().path : pathGiven;
    const LocationOrigin origin = pathGiven.empty()
                                      ? LocationOrigin::Of(path)
                                      : LocationOrigin{LocationOrigin::kCommandLine, "FILE"};
    // Asked apart from the reading, because two cases must be told apart: a file that is there but
    // cannot be opened ends the command with an error, while a missing file goes on as an empty
    // log of size 0.
    const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    Reading reading(path);
    if (reading.outcome == EventFileReader::kCannotOpen && exists) {
        return Failed(programs::kExitNotFound, reading.reader.OpenError());
    }
    const bool damaged = reading.outcome == EventFileReader::kMalformed;

    Moment oldest, newest;
    int timeless = 0;
    int number = 0;
    for (POSITION at = reading.records.GetHeadPosition(); at;) {
        auto* record = static_cast<EventObject*>(reading.records.GetNext(at));
        // Counted before the time is parsed, so a record without a time still takes its number. If
        // record 1 has no time and record 2 has one, the moment names record 2.
        ++number;
        __time64_t time = 0;
        if (!programs::ParseRecordTimeDate(static_cast<const char*>(record->GetTimeDate()), time)) {
            ++timeless;
            continue;
        }
        // The whole list is compared, so the records need not be in time order. On equal times the
        // first record stays the oldest and the last becomes the newest: times 10, 10, 20, 20 give
        // records 1 and 4.
        if (!oldest.found || time < oldest.time) oldest = {true, time, number};
        if (!newest.found || time >= newest.time) newest = {true, time, number};
    }
    const int pending = PendingRecordCount(path);
    const unsigned long long size = exists ? reading.reader.FileLength() : 0;
    const int count = reading.records.GetCount();

    std::string out;
    if (json) {
        // The path and the origin's detail are ANSI text and must be converted, since dump throws
        // on bytes that are not valid UTF-8.
        nlohmann::ordered_json document = {
            {"file", programs::AnsiToUtf8(path)},
            {"origin", origin.SourceName()},
            {"originDetail", programs::AnsiToUtf8(origin.detail)},
            {"exists", exists},
            {"size", size},
            {"recordCount", count},
            {"recordsWithoutTime", timeless},
            {"oldest", MomentJson(oldest)},
            {"newest", MomentJson(newest)},
            {"trim", {{"threshold", static_cast<int>(EventLog::kTrimThreshold)},
                      {"keep", static_cast<int>(EventObject_List::kTrimTarget)},
                      {"kept", "newest"}}},
            {"wellFormed", !damaged},
            {"pendingRecords", pending},
        };
        // The "fault" key is there only when "wellFormed" is false, so a reader has to test that
        // first.
        if (damaged) document["fault"] = programs::AnsiToUtf8(Describe(reading.reader.LastFault()));
        out = document.dump(2) + "\n";
    } else {
        out = "Location:      " + path + "\n";
        out += "From:          " + std::string(origin.SourceName()) + ": " + origin.detail + "\n";
        out += "Size:          " +
               (exists ? std::to_string(size) + " bytes" : std::string("no file yet (an empty log)")) +
               "\n";
        out += "Records:       " + std::to_string(count) + (damaged ? " (readable ones)" : "") + "\n";
        if (timeless > 0) out += "Without time:  " + std::to_string(timeless) + " records\n";
        out += "Oldest:        " + MomentText(oldest) + "\n";
        out += "Newest:        " + MomentText(newest) + "\n";
        out += "Trim:          " + TrimRule() + "\n";
        out += "Well formed:   " +
               (damaged ? "no: " + Describe(reading.reader.LastFault()) : std::string("yes")) + "\n";
        out += "Pending:       " +
               (pending > 0 ? std::to_string(pending) + " records wait to be written"
                            : std::string("none")) +
               "\n";
    }
    // The encoding must match how the string was built above: UTF-8 for JSON, the ANSI code page
    // for text.
    ConsoleOutput output(json ? ConsoleOutput::kUtf8 : ConsoleOutput::kAnsi, ConsoleOutput::kTextMode);
    if (!output.Write(out)) return Failed(programs::kExitFailure, "cannot write the output");
    // Checked after the write, so a failed write is the error reported when both apply.
    if (damaged) {
        return Failed(programs::kExitFailure,
                      path + " is not well formed: " + Describe(reading.reader.LastFault()));
    }
    return programs::kExitSuccess;
}

}  // namespace viewer
