/*
 * Carries out the schedule editor's changes on the scheduler key under HKEY_CURRENT_USER. Each
 * operation opens that key for itself and keeps nothing between calls, so the registry is the only
 * shared state. Edit and RunNow first go through ReadForChange, which finds the name of the key
 * that holds the event, and then write under that name; Add instead claims a new number from
 * FindFreeNumber. Event values are written by Event::WriteEvent through a Registry object that is
 * handed an open key, except in RunNow, which writes a single value itself.
 */
#include "ScheduleEditor.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "Registry.h"
#include "ScheduleEvent.h"
#include "SchedulerKeyReader.h"
#include "SchedulerKeys.h"
#include "afx/CTime.h"
#include "registry/RegistryAccess.h"
#include "programs/ExitCode.h"

namespace scheduleeditor {

namespace {

using programs::kExitFailure;
using programs::kExitNotFound;
using programs::kExitSuccess;

LONG OpenSchedulerKeyForWriting(mendwell::registry::UniqueKey& key) {
    return mendwell::registry::OpenKey(HKEY_CURRENT_USER, schedulerkeys::kSectionPath,
                                       KEY_READ | KEY_WRITE, key);
}

bool KeyExists(HKEY parent, const std::string& name) {
    mendwell::registry::UniqueKey key;
    return mendwell::registry::OpenKey(parent, name.c_str(), KEY_READ, key) == ERROR_SUCCESS;
}

std::string NoSuchEvent(int number) { return "there is no event " + std::to_string(number); }

}  // namespace

// Two ways to a number: probing names near the key count in a large schedule, and a full walk in a
// small one or when all probes are taken. The result is only a proposal, since another program can
// create the key before the caller does; Add settles that by creating it.
bool FindFreeNumber(HKEY scheduler, int& number) {
    DWORD count = 0;
    if (mendwell::registry::QueryCounts(scheduler, &count, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    // With 300 subkeys the first loop tries 236 to 364 and the second 428, 556, 812 and so on,
    // doubling the step until INT_MAX would be passed.
    if (count > kWalkedScheduleSize) {
        // Probing: N names leave at least one of 0..N free, and each gap below N - 64 puts at
        // most one name above N, so the lowest free number from N - 64 up is found within
        // N + 64 unless more than 64 numbers below N - 64 are free.
        const long long first = static_cast<long long>(count) - 64;
        for (long long candidate = first; candidate <= count + 64; ++candidate) {
            if (!KeyExists(scheduler, std::to_string(candidate))) {
                number = static_cast<int>(candidate);
                return true;
            }
        }
        for (long long step = 128; count + step <= INT_MAX; step *= 2) {
            const long long candidate = count + step;
            if (!KeyExists(scheduler, std::to_string(candidate))) {
                number = static_cast<int>(candidate);
                return true;
            }
        }
        // Every probe was taken (a schedule built to defeat it): walk after all.
    }
    std::vector<int> taken;
    char name[260];
    for (DWORD index = 0;; ++index) {
        // Reset on every turn because the call overwrites it with the length of the name it
        // returned.
        DWORD length = sizeof name;
        const LONG rc = mendwell::registry::EnumSubkey(scheduler, index, name, &length, nullptr);
        // A name too long for the buffer is passed over, since no number in the range of int needs
        // that many characters.
        if (rc == ERROR_MORE_DATA) continue;
        if (rc == ERROR_NO_MORE_ITEMS || (rc == ERROR_SUCCESS && name[0] == '\0')) break;
        if (rc != ERROR_SUCCESS) return false;
        // Names that are not event numbers come back negative and take up no number.
        const int value = SchedulerKeyReader::NumberOfKeyName(name);
        if (value >= 0) taken.push_back(value);
    }
    std::sort(taken.begin(), taken.end());
    long long candidate = 0;
    // The list is sorted, so the first gap is the answer. For 0, 1, 1, 3 the candidate goes 0, 1,
    // 2; the second 1 lies below it and changes nothing, and 3 lies above it and ends the loop
    // with 2.
    for (int value : taken) {
        if (value > candidate) break;
        if (value == candidate) ++candidate;
    }
    if (candidate > INT_MAX) return false;
    number = static_cast<int>(candidate);
    return true;
}

// The event is completed in memory before the registry is touched; only its number is filled in
// later, once a key has been won.
int Add(const EventChanges& changes, __time64_t now, int& number, std::string& note,
        std::string& error) {
    ScheduleEvent event(0);  // period 300, next run now
    event.lastrun(CTime(0));
    changes.ApplyTo(event);
    note = changes.PastNote(event, now);

    mendwell::registry::UniqueKey scheduler;
    LONG rc = mendwell::registry::CreateKey(HKEY_CURRENT_USER, schedulerkeys::kSectionPath,
                                            KEY_READ | KEY_WRITE, scheduler);
    if (rc != ERROR_SUCCESS) {
        error = "the scheduler key cannot be opened or created (error " + std::to_string(rc) + ")";
        return kExitFailure;
    }
    // Another editor may take the same number at the same moment: the one whose creation made
    // the key has it, the other looks again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int candidate = 0;
        if (!FindFreeNumber(scheduler.get(), candidate)) {
            error = "no free event number can be found in the scheduler key";
            return kExitFailure;
        }
        const std::string name = std::to_string(candidate);
        mendwell::registry::UniqueKey created;
        DWORD disposition = 0;
        rc = mendwell::registry::CreateKey(scheduler.get(), name.c_str(), KEY_READ | KEY_WRITE,
                                           created, &disposition);
        if (rc != ERROR_SUCCESS) {
            error = "the key of the new event " + name + " cannot be created (error " +
                    std::to_string(rc) + ")";
            return kExitFailure;
        }
        // The key was already there, so it belongs to someone else: nothing is written to it and
        // the search starts again with a fresh count.
        if (disposition != REG_CREATED_NEW_KEY) continue;
        event.uniqueID(candidate);
        Registry holder(nullptr, nullptr, nullptr);
        // release() gives the handle up to `holder`, so that `created` does not close it a second
        // time.
        holder.key(created.release());
        if (event.WriteEvent(holder)) {
            number = candidate;
            return kExitSuccess;
        }
        // The key this add made holds fewer than six good values: take it away again.
        mendwell::registry::CloseKey(holder.key());
        holder.key(nullptr);
        mendwell::registry::DeleteKey(scheduler.get(), name.c_str());
        error = "the new event could not be written to the registry";
        return kExitFailure;
    }
    error = "every free event number was taken by others while this add looked";
    return kExitFailure;
}

namespace {

// Writes the six values of `event` into the existing key `keyName`; false when it cannot be
// opened or a write fails.
bool WriteEventToKey(const std::string& keyName, Event& event) {
    mendwell::registry::UniqueKey scheduler;
    if (OpenSchedulerKeyForWriting(scheduler) != ERROR_SUCCESS) return false;
    mendwell::registry::UniqueKey key;
    if (mendwell::registry::OpenKey(scheduler.get(), keyName.c_str(), KEY_READ | KEY_WRITE, key) !=
        ERROR_SUCCESS) {
        return false;
    }
    Registry holder(nullptr, nullptr, nullptr);
    holder.key(key.release());
    return event.WriteEvent(holder) != 0;
}

// Reads event `number` for a change; on anything but kFound, `error` and the exit code.
int ReadForChange(int number, ScheduleEvent& event, std::string& keyName, std::string& error) {
    std::string reason;
    switch (SchedulerKeyReader::ReadEvent(number, event, reason, &keyName)) {
        case SchedulerKeyReader::kFound:
            return kExitSuccess;
        case SchedulerKeyReader::kNoSuchEvent:
            error = NoSuchEvent(number);
            return kExitNotFound;
        case SchedulerKeyReader::kCannotRead:
            error = "event " + std::to_string(number) + " (key \"" + keyName +
                    "\") cannot be read as it stands (" + reason + "); remove it and add it again";
            return kExitFailure;
        case SchedulerKeyReader::kRegistryError:
        default:
            error = reason;
            return kExitFailure;
    }
}

}  // namespace

int Edit(int number, const EventChanges& changes, __time64_t now, std::string& note,
         std::string& error) {
    // `old` stays untouched as the copy to put back; the changes go to `updated`. A failed write
    // may have replaced some of the six values, so all of the old ones are written again.
    ScheduleEvent old;
    std::string keyName;
    const int found = ReadForChange(number, old, keyName, error);
    if (found != kExitSuccess) return found;
    ScheduleEvent updated(old);
    changes.ApplyTo(updated);
    note = changes.PastNote(updated, now);
    if (WriteEventToKey(keyName, updated)) return kExitSuccess;
    const bool restored = WriteEventToKey(keyName, old);
    error = "event " + std::to_string(number) + " could not be written to the registry" +
            (restored ? "; its old values are back" : ", nor could its old values be restored");
    return kExitFailure;
}

// The event is read although none of its values are used: this refuses a missing or unreadable one
// and yields the key name. Only one value is then written, so changes made by others to the
// remaining values survive.
int RunNow(int number, __time64_t now, std::string& error) {
    ScheduleEvent event;
    std::string keyName;
    const int found = ReadForChange(number, event, keyName, error);
    if (found != kExitSuccess) return found;
    mendwell::registry::UniqueKey scheduler;
    mendwell::registry::UniqueKey key;
    LONG rc = OpenSchedulerKeyForWriting(scheduler);
    if (rc == ERROR_SUCCESS) {
        // The right to set values is enough here, as nothing is read through this handle.
        rc = mendwell::registry::OpenKey(scheduler.get(), keyName.c_str(), KEY_SET_VALUE, key);
    }
    if (rc == ERROR_SUCCESS) {
        // The stored form of a date: the low 32 bits, least significant byte first.
        const std::uint32_t low = static_cast<std::uint32_t>(now);
        const BYTE bytes[4] = {static_cast<BYTE>(low), static_cast<BYTE>(low >> 8),
                               static_cast<BYTE>(low >> 16), static_cast<BYTE>(low >> 24)};
        rc = mendwell::registry::Write(key.get(), "Next Schedule Date", REG_BINARY, bytes,
                                       sizeof bytes);
    }
    if (rc != ERROR_SUCCESS) {
        error = "event " + std::to_string(number) + " could not be made due (error " +
                std::to_string(rc) + ")";
        return kExitFailure;
    }
    return kExitSuccess;
}

// Takes the name of a key instead of an event number, so a key whose name is no number can be
// removed too. A missing scheduler key is reported just like a missing event key.
int RemoveKey(const std::string& keyName, std::string& error) {
    mendwell::registry::UniqueKey scheduler;
    const LONG opened = OpenSchedulerKeyForWriting(scheduler);
    if (opened == ERROR_FILE_NOT_FOUND || (opened == ERROR_SUCCESS &&
                                           !KeyExists(scheduler.get(), keyName))) {
        error = "there is no key \"" + keyName + "\"";
        return kExitNotFound;
    }
    if (opened != ERROR_SUCCESS) {
        error = SchedulerKeyReader::SchedulerKeyRefused(opened);
        return kExitFailure;
    }
    const LONG rc = mendwell::registry::DeleteKey(scheduler.get(), keyName.c_str());
    if (rc != ERROR_SUCCESS) {
        error = "the key \"" + keyName + "\" cannot be deleted (error " + std::to_string(rc) + ")";
        return kExitFailure;
    }
    return kExitSuccess;
}

int WriteSetting(int seconds, std::string& error) {
    Registry scheduler(schedulerkeys::kSection, HKEY_CURRENT_USER, schedulerkeys::kBasePath);
    const DWORD value = static_cast<DWORD>(seconds);
    // A null key means that the scheduler key is not open; the test comes first so that SetValue
    // is not tried without one.
    if (scheduler.key() &&
        scheduler.SetValue(schedulerkeys::kSetting, REG_DWORD,
                           reinterpret_cast<const unsigned char*>(&value), sizeof value)) {
        return kExitSuccess;
    }
    error = "\"Setting\" could not be written to the registry";
    return kExitFailure;
}

// Having nothing to delete is a success, whether the scheduler key or only the value is missing;
// `existed` turns true only after a real deletion.
int DeleteSetting(bool& existed, std::string& error) {
    existed = false;
    mendwell::registry::UniqueKey scheduler;
    const LONG opened = OpenSchedulerKeyForWriting(scheduler);
    if (opened == ERROR_FILE_NOT_FOUND) return kExitSuccess;
    if (opened != ERROR_SUCCESS) {
        error = SchedulerKeyReader::SchedulerKeyRefused(opened);
        return kExitFailure;
    }
    const LONG rc = mendwell::registry::DeleteValue(scheduler.get(), schedulerkeys::kSetting);
    if (rc == ERROR_FILE_NOT_FOUND) return kExitSuccess;
    if (rc != ERROR_SUCCESS) {
        error = "\"Setting\" cannot be deleted (error " + std::to_string(rc) + ")";
        return kExitFailure;
    }
    existed = true;
    return kExitSuccess;
}

}  // namespace scheduleeditor
