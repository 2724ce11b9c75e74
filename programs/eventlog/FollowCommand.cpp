// show --follow: the records written after the first reading, as they come.
//
// The file is looked at every kPollMs: its size and last-write time first (which opens
// nothing), and it is read again when either changed, or at the latest every kRereadMs.
// Each reading is compared with the one before by LogFollower, which finds the records that
// are new across the log's replacing writes and trims; those that pass the filter are
// printed and flushed at once, so that a program reading the output gets each record as soon
// as it is seen.

#include <windows.h>

#include <cstdio>

#include "Bookmark.h"
#include "ConsoleOutput.h"
#include "LogFollower.h"
#include "ViewerCommands.h"
#include "mendwell/UniqueHandle.h"
#include "programs/ExitCode.h"

namespace viewer {

namespace {

const DWORD kPollMs = 100;
const DWORD kRereadMs = 2000;
// After a reading that found the file held by a writer: soon again, so that a busy log is
// still read often enough to keep up with it.
const DWORD kBusyMs = 5;

// Set by Ctrl+C, Ctrl+Break or the console's closing; the follower then ends.
HANDLE g_stop = nullptr;

BOOL WINAPI OnConsoleControl(DWORD kind) {
    switch (kind) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            if (g_stop) SetEvent(g_stop);
            return TRUE;
        default:
            return FALSE;
    }
}

// What can be seen of the file without opening it.
struct Look {
    bool exists = false;
    ULONGLONG size = 0;
    FILETIME written = {};
    bool operator==(const Look& other) const {
        return exists == other.exists && size == other.size &&
               CompareFileTime(&written, &other.written) == 0;
    }
};

Look LookAt(const std::string& path) {
    Look look;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        look.exists = true;
        look.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        look.written = data.ftLastWriteTime;
    }
    return look;
}

void Note(const std::string& message) {
    std::fprintf(stderr, "%s: note: %s\n", kProgram, message.c_str());
    std::fflush(stderr);
}

}  // namespace

int Follow(const std::string& path, const std::string& format, const RecordFilter& filter,
           LogFollower& follower, EventFileReader::Outcome firstOutcome,
           const std::string& bookmark) {
    mendwell::UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!stop) return Failed(programs::kExitFailure, "cannot follow: no event can be made");
    g_stop = stop.get();
    SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
    struct Unhook {
        ~Unhook() {
            SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
            g_stop = nullptr;
        }
    } unhook;

    const bool json = format == "json";
    const bool csv = format == "csv";
    ConsoleOutput output(json ? ConsoleOutput::kUtf8 : ConsoleOutput::kAnsi,
                         csv ? ConsoleOutput::kBinaryMode : ConsoleOutput::kTextMode);

    Look last = LookAt(path);
    DWORD lastRead = GetTickCount();
    bool reportedMissing = firstOutcome == EventFileReader::kCannotOpen;
    bool reportedDamage = firstOutcome == EventFileReader::kMalformed;
    std::string lastFault;

    DWORD wait = kPollMs;
    while (WaitForSingleObject(stop.get(), wait) == WAIT_TIMEOUT) {
        wait = kPollMs;
        const Look now = LookAt(path);
        if (now == last && GetTickCount() - lastRead < kRereadMs) continue;
        last = now;
        lastRead = GetTickCount();
        if (!now.exists) {
            if (!reportedMissing) Note(path + " does not exist now; waiting for it");
            reportedMissing = true;
            continue;
        }
        Reading reading(path);
        if (reading.outcome == EventFileReader::kCannotOpen) {
            // Held by a writer or another program at this moment: look again soon.
            last = Look();
            wait = kBusyMs;
            continue;
        }
        if (reading.outcome == EventFileReader::kMalformed) {
            // Reported when the same fault is found twice in a row, so that a reading that met
            // a write half done is not reported; nothing of a damaged reading is printed.
            const std::string fault = Describe(reading.reader.LastFault());
            if (fault == lastFault && !reportedDamage) {
                Note(path + " is not well formed: " + fault + "; waiting for a good version");
                reportedDamage = true;
            }
            lastFault = fault;
            last = Look();
            continue;
        }
        if (reportedMissing || reportedDamage) Note(path + " is readable again");
        reportedMissing = reportedDamage = false;
        lastFault.clear();

        const std::vector<std::string> before = follower.Keys();
        const size_t firstNew = follower.Next(reading.records);
        if (follower.Gap()) {
            Note(path + " no longer begins with records seen before (it was cleared or replaced, "
                        "or more was written than could be followed): all of its " +
                 std::to_string(reading.records.GetCount()) + " records are taken as new");
        }
        std::string out;
        size_t index = 0;
        for (POSITION at = reading.records.GetHeadPosition(); at; ++index) {
            auto* record = static_cast<EventObject*>(reading.records.GetNext(at));
            bool timeless = false;
            if (index < firstNew || !filter.Passes(*record, timeless)) continue;
            const recordformat::Selected selected{static_cast<int>(index) + 1, record};
            out += json ? recordformat::JsonLine(selected)
                        : csv ? recordformat::CsvRow(selected) : recordformat::TextBlock(selected);
        }
        if (!output.Write(out)) return Failed(programs::kExitFailure, "the output is gone");
        std::string error;
        if (!bookmark.empty() && follower.Keys() != before &&
            !Bookmark::Save(bookmark, follower.Keys(), error)) {
            return Failed(programs::kExitFailure, error);
        }
    }
    return programs::kExitSuccess;
}

}  // namespace viewer
