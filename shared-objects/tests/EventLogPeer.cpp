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
#include "mendwell/Boundary.h"
#include "mendwell/ScopedHkcuOverride.h"
#include "registry/RegistryAccess.h"
#include "mendwell/UniqueHandle.h"

namespace {

int Write(const char* path, const char* tag, int count, int step) {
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
    }
    SHDeleteKeyA(HKEY_CURRENT_USER, scratchPath);
    return result;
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
        std::fprintf(stderr, "usage: eventlog_peer write <path> <tag> <count> <step> | hold|lock <path> <ready> <release>\n");
        return 2;
    }, 3);
}
