#include "ScheduleEditor.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "Registry.h"
#include "ScheduleEvent.h"
#include "SchedulerKeyReader.h"
#include "SchedulerKeys.h"
#include "afx/CTime.h"
#include "mendwell/UniqueHKey.h"
#include "programs/ExitCode.h"

namespace scheduleeditor {

namespace {

using programs::kExitFailure;
using programs::kExitNotFound;
using programs::kExitSuccess;

LONG OpenSchedulerKeyForWriting(mendwell::UniqueHKey& key) {
    return RegOpenKeyExA(HKEY_CURRENT_USER, schedulerkeys::kSectionPath, 0,
                         KEY_READ | KEY_WRITE, key.put());
}

bool KeyExists(HKEY parent, const std::string& name) {
    mendwell::UniqueHKey key;
    return RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

std::string NoSuchEvent(int number) { return "there is no event " + std::to_string(number); }

}  // namespace

int Add(const EventChanges& changes, int& number, std::string& error) {
    ScheduleEvent event(0);  // period 300, next run now
    event.lastrun(CTime(0));
    changes.ApplyTo(event);

    const std::vector<std::string> before = SchedulerKeyReader::KeyNames();
    if (event.Write(schedulerkeys::kSection, 0)) {
        number = event.uniqueID();
        return kExitSuccess;
    }
    // A key that this write created holds fewer than six good values: take it away again.
    const std::string created = std::to_string(event.uniqueID());
    mendwell::UniqueHKey scheduler;
    if (std::find(before.begin(), before.end(), created) == before.end() &&
        OpenSchedulerKeyForWriting(scheduler) == ERROR_SUCCESS &&
        KeyExists(scheduler.get(), created)) {
        RegDeleteKeyA(scheduler.get(), created.c_str());
    }
    error = "the new event could not be written to the registry";
    return kExitFailure;
}

int Edit(int number, const EventChanges& changes, std::string& error) {
    ScheduleEvent old;
    std::string reason;
    switch (SchedulerKeyReader::ReadEvent(number, old, reason)) {
        case SchedulerKeyReader::kFound:
            break;
        case SchedulerKeyReader::kNoSuchEvent:
            error = NoSuchEvent(number);
            return kExitNotFound;
        case SchedulerKeyReader::kCannotRead:
            error = "event " + std::to_string(number) + " cannot be read as it stands (" +
                    reason + "); remove it and add it again";
            return kExitFailure;
        case SchedulerKeyReader::kRegistryError:
        default:
            error = reason;
            return kExitFailure;
    }
    ScheduleEvent updated(old);
    changes.ApplyTo(updated);
    if (updated.Write(schedulerkeys::kSection, 1)) return kExitSuccess;
    const bool restored = old.Write(schedulerkeys::kSection, 1) != 0;
    error = "event " + std::to_string(number) + " could not be written to the registry" +
            (restored ? "; its old values are back" : ", nor could its old values be restored");
    return kExitFailure;
}

int Remove(int number, std::string& error) {
    const std::string name = std::to_string(number);
    mendwell::UniqueHKey scheduler;
    const LONG opened = OpenSchedulerKeyForWriting(scheduler);
    if (opened == ERROR_FILE_NOT_FOUND || (opened == ERROR_SUCCESS &&
                                           !KeyExists(scheduler.get(), name))) {
        error = NoSuchEvent(number);
        return kExitNotFound;
    }
    if (opened != ERROR_SUCCESS) {
        error = "the scheduler key cannot be opened (error " + std::to_string(opened) + ")";
        return kExitFailure;
    }
    const LONG rc = RegDeleteKeyA(scheduler.get(), name.c_str());
    if (rc != ERROR_SUCCESS) {
        error = "the key of event " + name + " cannot be deleted (error " + std::to_string(rc) +
                ")";
        return kExitFailure;
    }
    return kExitSuccess;
}

int WriteSetting(int seconds, std::string& error) {
    Registry scheduler(schedulerkeys::kSection, HKEY_CURRENT_USER, schedulerkeys::kBasePath);
    const DWORD value = static_cast<DWORD>(seconds);
    if (scheduler.key() &&
        scheduler.SetValue(schedulerkeys::kSetting, REG_DWORD,
                           reinterpret_cast<const unsigned char*>(&value), sizeof value)) {
        return kExitSuccess;
    }
    error = "\"Setting\" could not be written to the registry";
    return kExitFailure;
}

int DeleteSetting(bool& existed, std::string& error) {
    existed = false;
    mendwell::UniqueHKey scheduler;
    const LONG opened = OpenSchedulerKeyForWriting(scheduler);
    if (opened == ERROR_FILE_NOT_FOUND) return kExitSuccess;
    if (opened != ERROR_SUCCESS) {
        error = "the scheduler key cannot be opened (error " + std::to_string(opened) + ")";
        return kExitFailure;
    }
    const LONG rc = RegDeleteValueA(scheduler.get(), schedulerkeys::kSetting);
    if (rc == ERROR_FILE_NOT_FOUND) return kExitSuccess;
    if (rc != ERROR_SUCCESS) {
        error = "\"Setting\" cannot be deleted (error " + std::to_string(rc) + ")";
        return kExitFailure;
    }
    existed = true;
    return kExitSuccess;
}

}  // namespace scheduleeditor
