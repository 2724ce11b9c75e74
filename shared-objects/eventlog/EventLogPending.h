#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "EventLogFileState.h"
#include "EventLogPendingFiles.h"
#include "EventObject_List.h"
#include "afx/CString.h"
#include "mendwell/Seam.h"

// Writes and reads the pending files of an event-log file (named and framed as
// EventLogPendingFiles says) with the log's own archive, and the marks of a merge. Internal
// to Quillet; one thread at a time per log.
class EventLogPending {
public:
    // Steps after which s_afterStep is called: a seam for tests that stop a log there (by
    // throwing), as a crash would.
    enum Step {
        kTemporaryWritten = 1,  // a new pending file is whole under its temporary name
        kNamed = 2,             // ... and has its final name: the records are kept
        kMarked = 3,            // a merge has marked the pending files it is about to merge
        kMerged = 4,            // ... has replaced the log file with the merged contents
        kRemoved = 5,           // ... has removed the merged pending files
    };
    typedef void (*StepFunction)(Step step);
    static mendwell::Seam<StepFunction> s_afterStep;  // null: nothing is called
    static void AfterStep(Step step) {
        if (const StepFunction after = s_afterStep.get()) after(step);
    }

    // Writes `records` (in order) to a new pending file of `log`, beside it where a file can
    // be made there, otherwise in the user's local application-data folder; the file is
    // flushed before it takes its final name. True when they are kept; false when neither
    // place takes them (nothing is left behind then). Raises nothing but the step seam's
    // exception.
    static bool Keep(const CString& log, const std::vector<EventObject*>& records, unsigned reason);

    // Appends the records of the pending file `entry` to `list`. False, with `list` as it
    // was, when the file cannot be read or is not whole (its length or hash differs from its
    // header) or its records cannot be parsed. Raises CMemoryException*.
    static bool Load(const EventLogPendingFiles::Entry& entry, EventObject_List& list);

    // A mark is a list of whole 32-byte entries, each naming contents the log file holds
    // once the pending file's records are in it. A pending file whose mark names the file as
    // it is was merged already; one whose mark names nothing the file is means nothing
    // (the merge that wrote it never replaced the file). A mark only ever gains entries in
    // place: an entry cut short by a crash is ignored, the ones before it still count.

    // Writes the first mark of `pendingPath`, replacing any mark left there: the log file is
    // about to hold `contents`. Flushed. Raises CFileException*.
    static void Mark(const std::string& pendingPath, const EventLogFileState::Contents& contents);
    // Adds `contents` to the mark of a pending file that was merged already but could not be
    // removed: the log file it names is about to hold `contents`, and the entries it had (the
    // file as it is) still count until it does. Flushed. Raises CFileException*.
    static void AddToMark(const std::string& pendingPath, const EventLogFileState::Contents& contents);
    // Whether the mark of `pendingPath` names `contents` (false when there is no mark, or no
    // whole entry of it does).
    static bool MarkNames(const std::string& pendingPath, const EventLogFileState::Contents& contents);
    // Removes a pending file and then its mark. True once the pending file is gone; its mark
    // is removed only then, so that a pending file that stays (a folder that refuses
    // removals, or a deletion that reports success and leaves the file) keeps saying that it
    // was merged.
    static bool Remove(const std::string& pendingPath);

    // The call that deletes pending files and marks; a seam for tests. Same contract as
    // DeleteFileA.
    typedef BOOL(WINAPI* DeleteFileFunction)(LPCSTR path);
    static mendwell::Seam<DeleteFileFunction> s_deleteFile;
};
