// A second process for the event-log tests: another program working on the same file.
//
//   eventlog_peer write <path> <tag> <count> <step>
//       Adds <step> records "<tag>-<n>" (n from 0, four digits) to a log and writes it, until
//       <count> records are added: every other step on a log made for it, the others on one
//       log that lives through all of them.
//   eventlog_peer hold <path> <ready-event> <release-event>
//       Opens <path> without sharing, sets the named event <ready-event>, waits (at most
//       60 s) for <release-event>, then closes the file.
//   eventlog_peer lock <path> <ready-event> <release-event>
//       The same with the file's lock (EventLogFileLock) instead of the file: a holder that
//       keeps the lock and never lets go until told.
//   eventlog_peer keep <path> <tag> <mode> <kept-folder> <report>
//       Adds records "<tag>-<n>" one at a time, each on a log of its own written by WriteSelf,
//       until it is killed; after each WriteSelf that returned (1 written, 0 kept pending)
//       appends "<n> <result>" to <report>, flushed. The pending files' second place and the
//       in-place rewrite's copy are in <kept-folder> (given without a trailing backslash,
//       which would escape the closing quote). <mode>: "inplace", the log's folder
//       takes no new file, so every write rewrites the file in place; "pending", every
//       final replace is refused, so every write keeps its record in a pending file; "merge",
//       every other replace is refused, so every other write merges a pending file. The disk
//       is made slow (a millisecond or two per write and flush), so that kills land inside
//       the steps of a write.
//
// The logs find the file through the registry, as every log does: the program redirects its
// HKEY_CURRENT_USER onto a scratch key of its own and deletes it at the end. Exit code 0 on
// success, 2 for bad arguments, 3 when setting up failed, 4 when a write reported failure.

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "EventLog.h"
#include "EventLogFileLock.h"
#include "EventLogPendingFiles.h"
#include "EventObject.h"
#include "FileReplacement.h"
#include "SharingRetry.h"
#include "afx/CFile.h"
#include "mendwell/Boundary.h"
#include "mendwell/ScopedHkcuOverride.h"
#include "registry/RegistryAccess.h"
#include "mendwell/UniqueHandle.h"

namespace {

// Runs `work` with HKEY_CURRENT_USER redirected onto a scratch key of the process's own whose
// "EventLog_Location" names `path`; `work`'s result, or 3 when setting up failed.
template <class Work>
int WithLocation(const char* path, Work work) {
    char scratchPath[64];
    wsprintfA(scratchPath, "Software\\MendwellEventLogPeer\\%lu", GetCurrentProcessId());
    mendwell::registry::UniqueKey scratch;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, scratchPath, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, scratch.put(), nullptr) != ERROR_SUCCESS) {
        return 3;
    }
    int result = 0;
    {
        mendwell::ScopedHkcuOverride override(scratch.get());
        HKEY key = nullptr;
        if (!override.ok() ||
            RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarvel\\Mendwell\\Context_EventLog", 0,
                            nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
            return 3;
        }
        mendwell::registry::UniqueKey location(key);
        if (RegSetValueExA(location.get(), "EventLog_Location", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(path), lstrlenA(path) + 1) != ERROR_SUCCESS) {
            return 3;
        }
        result = work();
    }
    SHDeleteKeyA(HKEY_CURRENT_USER, scratchPath);
    return result;
}

int Write(const char* path, const char* tag, int count, int step) {
    return WithLocation(path, [&] {
        int result = 0;
        // Odd steps on a log that lives through all of them, even steps on a log made for
        // the step: both the long-lived and the short-lived kind write against the other
        // process's writes.
        EventLog lasting;
        for (int added = 0, stepNumber = 0; added < count && result == 0; ++stepNumber) {
            EventLog brief;
            EventLog& log = stepNumber % 2 ? lasting : brief;
            for (int i = 0; i < step && added < count; ++i, ++added) {
                char text[64];
                wsprintfA(text, "%s-%04d", tag, added);
                EventObject* record = new EventObject;
                record->SetEventObjectDescription(text);
                log.Add(*record);
            }
            if (log.WriteSelf() != 1) result = 4;
        }
        return result;
    });
}

std::string g_logFolder;
bool g_refuseMove = false;

HANDLE WINAPI CreateNothingNewInTheLogFolder(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                             DWORD disposition, DWORD flags, HANDLE templateFile) {
    const std::string path = name;
    const bool inLogFolder = path.compare(0, g_logFolder.size(), g_logFolder) == 0 &&
                             path.find('\\', g_logFolder.size()) == std::string::npos;
    if (inLogFolder && disposition != OPEN_EXISTING && GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI MoveSometimesRefused(HANDLE file, LPCSTR from, LPCSTR to) {
    if (g_refuseMove) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return FileReplacement::RenameOpenFile(file, from, to);
}

void WINAPI NoPause(DWORD) {}

// A slow disk: each write and flush takes a millisecond or two, so that kills land inside
// the steps of a write, not only between writes.
BOOL WINAPI SlowWrite(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    Sleep(1);
    return WriteFile(h, data, size, written, overlapped);
}
BOOL WINAPI SlowFlush(HANDLE h) {
    Sleep(1);
    return FlushFileBuffers(h);
}

int Keep(const char* path, const char* tag, const std::string& mode, const char* keptFolder, const char* report) {
    mendwell::UniqueFile out(CreateFileA(report, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return 3;
    EventLogPendingFiles::s_keptFolderOverride = std::string(keptFolder) + "\\";
    g_logFolder = path;
    g_logFolder.erase(g_logFolder.find_last_of('\\') + 1);
    CFileOsCalls calls = CFile::GetOsCalls();
    calls.writeFile = &SlowWrite;
    calls.flushFileBuffers = &SlowFlush;
    if (mode == "inplace") calls.createFile = &CreateNothingNewInTheLogFolder;
    const mendwell::ScopedTableOverride<CFileOsCalls> slow(&CFile::ExchangeOsCalls, calls);
    const bool refusing = mode == "pending" || mode == "merge";
    if (!refusing && mode != "inplace") return 2;
    const mendwell::ScopedOverride<FileReplacement::RenameFunction> move(
        FileReplacement::s_renameFile, refusing ? &MoveSometimesRefused : FileReplacement::s_renameFile.get());
    const mendwell::ScopedOverride<SharingRetry::PauseFunction> pause(
        SharingRetry::s_pause, refusing ? &NoPause : SharingRetry::s_pause.get());
    const std::string more(8000, 'x');  // records of some size: a rewrite takes a while
    return WithLocation(path, [&] {
    for (int n = 0;; ++n) {
        g_refuseMove = mode == "pending" || (mode == "merge" && n % 2 == 0);
        int result = -1;
        {
            EventLog log;  // reads `path`, as the scratch key says
            char text[64];
            wsprintfA(text, "%s-%04d", tag, n);
            EventObject* record = new EventObject;
            record->SetEventObjectDescription(text);
            record->SetMoreInfo(more.c_str());
            log.Add(*record);
            result = log.WriteSelf();
            char line[64];
            const int length = wsprintfA(line, "%d %d\r\n", n, result);
            DWORD written = 0;
            if (!WriteFile(out.get(), line, static_cast<DWORD>(length), &written, nullptr) ||
                !FlushFileBuffers(out.get())) {
                return 3;
            }
        }
    }
    });
}

int Hold(const char* path, const char* ready, const char* release, bool lockOnly) {
    mendwell::UniqueFile file;
    std::unique_ptr<EventLogFileLock> lock;
    if (lockOnly) {
        lock.reset(new EventLogFileLock(path, EventLogFileLock::kWriteWaitMs));
        if (!lock->Held()) return 3;
    } else {
        file.reset(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return 3;
    }
    mendwell::UniqueHandle readyEvent(OpenEventA(EVENT_MODIFY_STATE, FALSE, ready));
    mendwell::UniqueHandle releaseEvent(OpenEventA(SYNCHRONIZE, FALSE, release));
    if (!readyEvent || !releaseEvent) return 3;
    SetEvent(readyEvent.get());
    return WaitForSingleObject(releaseEvent.get(), 60000) == WAIT_OBJECT_0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    return mendwell::GuardResult<int>([&] {
        const std::string verb = argc > 1 ? argv[1] : "";
        if (verb == "write" && argc == 6) {
            return Write(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
        }
        if (verb == "hold" && argc == 5) return Hold(argv[2], argv[3], argv[4], false);
        if (verb == "lock" && argc == 5) return Hold(argv[2], argv[3], argv[4], true);
        if (verb == "keep" && argc == 7) return Keep(argv[2], argv[3], argv[4], argv[5], argv[6]);
        std::fprintf(stderr, "usage: eventlog_peer write <path> <tag> <count> <step> | hold|lock <path> <ready> <release>\n");
        return 2;
    }, 3);
}
