// clear: the one command of the viewer that changes the log's file. Under the log's per-file
// lock, so that no log writes in between: the file's bytes are read; with --backup they are
// written to the backup file, flushed, and read back and compared; only then is the log's file
// emptied (cut to zero bytes, which is how the log stores an empty log). Any failure before
// the emptying leaves the log's file as it was.

#include <windows.h>

#include "afx/CException.h"

#include <algorithm>
#include <cstdio>

#include "AtomicFile.h"
#include "EventLog.h"
#include "EventLogFileLock.h"
#include "EventLogContentsHash.h"
#include "EventLogPendingFiles.h"
#include "EventLogPendingMark.h"
#include "EventLogLocationCheck.h"
#include "LogFileLockForClear.h"
#include "ViewerCommands.h"
#include "mendwell/UniqueHandle.h"
#include "programs/ExitCode.h"

namespace viewer {

namespace {

// How long a file that another program holds open is tried again.
const DWORD kBusyRetryMs = 10000;

// Opens `path` as CreateFile does, trying again while another program holds it in a way that
// refuses this access (a sharing violation), for at most kBusyRetryMs.
mendwell::UniqueFile OpenShared(const std::string& path, DWORD access) {
    const DWORD start = GetTickCount();
    for (;;) {
        mendwell::UniqueFile file(CreateFileA(path.c_str(), access,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) return file;
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) ||
            GetTickCount() - start >= kBusyRetryMs) {
            SetLastError(error);
            return file;
        }
        Sleep(20);
    }
}

struct ClearOutcome {
    int code = programs::kExitSuccess;
    std::string error;
    unsigned long long bytes = 0;
    int records = -1;  // of the backup; -1 when there is none or it is not well formed
};

bool ReadAll(HANDLE file, std::string& bytes) {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size)) return false;
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    size_t at = 0;
    while (at < bytes.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 20));
        if (!ReadFile(file, &bytes[at], want, &got, nullptr)) return false;
        if (got == 0) break;
        at += got;
    }
    bytes.resize(at);
    return true;
}

// What a pending file's mark names for a log file of `bytes`: their length and the hash of
// all of them (none for an empty file, as the log's writes tell it).
EventLogPendingMark::Named WholeHash(const std::string& bytes) {
    if (bytes.empty()) return EventLogPendingMark::Named{0, 0};
    EventLogContentsHash hash(true);
    hash.Add(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
    EventLogFileState::Contents contents;
    hash.Fill(contents);
    return EventLogPendingMark::Named{bytes.size(), contents.hash};
}

// Runs under the lock.
void ClearHeld(const std::string& path, const std::string& backup, ClearOutcome& outcome) {
    std::string bytes;
    {
        mendwell::UniqueFile file = OpenShared(path, GENERIC_READ);
        if (!file) {
            const DWORD error = GetLastError();
            outcome.code = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                               ? programs::kExitNotFound
                               : programs::kExitFailure;
            outcome.error = "cannot read " + path + ": " + AtomicFile::SystemMessage(error) +
                            "; nothing was changed";
            return;
        }
        if (!ReadAll(file.get(), bytes)) {
            outcome.code = programs::kExitFailure;
            outcome.error = "cannot read " + path + ": " + AtomicFile::SystemMessage(GetLastError()) +
                            "; nothing was changed";
            return;
        }
    }
    outcome.bytes = bytes.size();
    if (!backup.empty()) {
        std::string error;
        if (!AtomicFile::Write(backup, bytes, AtomicFile::kRefuse, error)) {
            outcome.code = programs::kExitFailure;
            outcome.error = error + "; the log was not cleared";
            return;
        }
        // What the disk gives back is what the log held.
        mendwell::UniqueFile written = OpenShared(backup, GENERIC_READ);
        std::string again;
        if (!written || !ReadAll(written.get(), again) || again != bytes) {
            outcome.code = programs::kExitFailure;
            outcome.error = "the backup " + backup + " does not read back as written; the log was "
                            "not cleared";
            return;
        }
    }
    // A pending file whose records the log holds already but that could not be removed (its
    // folder refuses removals) is marked as merged into the file as it is: it must stay so
    // for the emptied file, or the next write would bring its records back.
    const EventLogPendingMark::Named full = WholeHash(bytes);
    for (const EventLogPendingFiles::Entry& entry : EventLogPendingFiles::List(path.c_str())) {
        if (!EventLogPendingMark::Names(entry.path, full)) continue;
        if (!EventLogPendingMark::Add(entry.path, EventLogPendingMark::Named{0, 0})) {
            outcome.code = programs::kExitFailure;
            outcome.error = "cannot mark " + EventLogPendingFiles::MarkPath(entry.path) + ": " +
                            AtomicFile::SystemMessage(GetLastError()) + "; the log was not cleared";
            return;
        }
    }
    mendwell::UniqueFile file = OpenShared(path, GENERIC_WRITE);
    if (!file || !SetEndOfFile(file.get()) || !FlushFileBuffers(file.get())) {
        outcome.code = programs::kExitFailure;
        outcome.error = "cannot empty " + path + ": " + AtomicFile::SystemMessage(GetLastError()) +
                        (backup.empty() ? "" : "; the backup " + backup + " was written") +
                        "; the log was not cleared";
        return;
    }
    // A copy left by an interrupted in-place rewrite would be finished over the emptied file
    // by the next read or write: it belongs to the contents just cleared.
    const std::string copy = EventLogPendingFiles::RewriteCopyPath(path.c_str(), false);
    if (!copy.empty()) DeleteFileA(copy.c_str());
}

// Records that wait in pending files belong in the log before it is cleared (and in its
// backup): one write of the log merges them, as any log's next write would. Records kept
// pending while the clear runs arrive after it and stay.
void MergeWaitingRecords(const std::string& path) {
    if (EventLogPendingFiles::List(path.c_str()).empty()) return;
    try {
        EventLog log;
        if (EventLogFileLock::SameFile(static_cast<const char*>(log.EventLogLocation()), path.c_str()))
            log.WriteSelf();
    } catch (CException* e) {
        e->Delete();
    }
}

}  // namespace

int Clear(const std::string& backup) {
    const std::string path = EventLogLocationCheck::FromRegistry().path;
    if (!backup.empty() && GetFileAttributesA(backup.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return Failed(programs::kExitFailure,
                      backup + " already exists; name a new file for the backup. Nothing was "
                               "changed");
    }
    MergeWaitingRecords(path);
    ClearOutcome outcome;
    if (!RunUnderLogFileLock(path, [&] { ClearHeld(path, backup, outcome); })) {
        return Failed(programs::kExitFailure,
                      "another log kept " + path + " busy for too long; nothing was changed");
    }
    if (outcome.code != programs::kExitSuccess) return Failed(outcome.code, outcome.error);
    if (backup.empty()) {
        PrintLine(path + ": cleared (" + std::to_string(outcome.bytes) + " bytes)");
    } else {
        Reading kept(backup);
        std::string records = kept.outcome == EventFileReader::kRead
                                  ? std::to_string(kept.records.GetCount()) + " records"
                                  : "not well formed: " + Describe(kept.reader.LastFault());
        PrintLine(path + ": cleared (" + std::to_string(outcome.bytes) + " bytes); its contents are in " +
                  backup + " (" + records + ")");
    }
    return programs::kExitSuccess;
}

}  // namespace viewer
