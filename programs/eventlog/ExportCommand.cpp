// export: the selected records written to a file as JSON or CSV, complete or not at all.

#include <windows.h>

#include <cstdio>

#include "AtomicFile.h"
#include "EventLogLocationCheck.h"
#include "ViewerCommands.h"
#include "mendwell/UniqueHandle.h"
#include "programs/ExitCode.h"

namespace viewer {

namespace {

// Whether `a` and `b` name one existing file (the same volume and file index), however each
// is spelled.
bool SameFile(const std::string& a, const std::string& b) {
    // Comparing file identities catches relative paths, short names and hard links, which a
    // comparison of the text would miss.
    BY_HANDLE_FILE_INFORMATION infoA = {}, infoB = {};
    for (auto [path, info] : {std::pair<const std::string*, BY_HANDLE_FILE_INFORMATION*>{&a, &infoA},
                              {&b, &infoB}}) {
        // Only attributes are asked for and all sharing is allowed, so a log that is being written
        // can still be examined. The backup flag lets a folder be opened as well.
        mendwell::UniqueFile file(CreateFileA(path->c_str(), FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                              nullptr));
        // An output that does not exist yet ends here with false, which is the usual case for an
        // export.
        if (!file || !GetFileInformationByHandle(file.get(), info)) return false;
    }
    return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

}  // namespace

int Export(const std::string& output, const std::string& pathGiven, const std::string& format,
           const Selection& selection) {
    const std::string path = pathGiven.empty() ? EventLogLocationCheck::FromRegistry().path : pathGiven;
    // Checked before the log is read, because the replacing write below would otherwise put the
    // export in the log's place.
    if (SameFile(output, path)) {
        return Failed(programs::kExitUsage,
                      output + " is the event-log file itself; export writes to another file");
    }
    Reading reading(path);
    // Only a file that cannot be opened ends the export; a malformed one goes on with the records
    // before the fault.
    if (reading.outcome == EventFileReader::kCannotOpen) {
        return Failed(programs::kExitNotFound, reading.reader.OpenError());
    }
    const bool damaged = reading.outcome == EventFileReader::kMalformed;
    int timeless = 0;
    // The entries refer to records held by `reading`, which must outlive them.
    const std::vector<recordformat::Selected> selected =
        selection.filter.Select(reading.records, selection.tail, selection.reverse, timeless);
    NoteTimeless(timeless);

    std::string bytes;
    // The fault is passed only to the JSON document; for CSV, damage shows in the final message
    // and exit code alone.
    if (format == "csv") {
        bytes = recordformat::Csv(selected);
    } else {
        recordformat::ReadFault fault;
        if (damaged) {
            const EventFileReader::Fault& read = reading.reader.LastFault();
            fault = {true, read.causeName, read.offset, read.wholeRecords};
        }
        // The file has the document's line ends as Windows writes text: CRLF.
        const std::string document =
            recordformat::JsonDocument(path, reading.records.GetCount(), fault, selected);
        // Assumes bare "\n" in the document: "a\nb" grows from 3 to 4 bytes, while an existing
        // CRLF would get a second '\r'.
        for (char c : document) {
            if (c == '\n') bytes += '\r';
            bytes += c;
        }
    }
    std::string error;
    if (!AtomicFile::Write(output, bytes, AtomicFile::kReplace, error)) {
        return Failed(programs::kExitFailure, error + "; nothing was exported");
    }
    PrintLine(output + ": " + std::to_string(selected.size()) + " records of " + path +
              " exported as " + format);
    // Tested after the write, so the user gets the readable records and still a failing exit code.
    if (damaged) {
        return Failed(programs::kExitFailure, path + " is not well formed: " +
                                                  Describe(reading.reader.LastFault()) +
                                                  "; the records before that point were exported");
    }
    return programs::kExitSuccess;
}

}  // namespace viewer
